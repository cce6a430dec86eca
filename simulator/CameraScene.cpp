#include "CameraScene.h"

#include <cvplatform/IniFile.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <sstream>

namespace cvsim
{

namespace
{

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const std::string &text, const char *tag)
{
    return text.find(tag) != std::string::npos;
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

std::optional<long> parseInteger(const std::string &text)
{
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    long value = 0;
    const char *begin = text.data() + first;
    const char *end = text.data() + last + 1;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

/// "a.b.c": three numbers 0..255, or nothing.
std::optional<std::array<uint8_t, 3>> parseVersion(const std::string &text)
{
    auto parts = split(text, '.');
    if (parts.size() != 3) return std::nullopt;
    std::array<uint8_t, 3> version{};
    for (size_t i = 0; i < 3; ++i) {
        auto number = parseInteger(parts[i]);
        if (!number || *number < 0 || *number > 255) return std::nullopt;
        version[i] = static_cast<uint8_t>(*number);
    }
    return version;
}

/// "first-last,first-last,...": every band must parse, else the whole key is refused.
std::optional<std::vector<std::pair<int, int>>> parseSlices(const std::string &text)
{
    std::vector<std::pair<int, int>> bands;
    if (text.empty()) return std::nullopt;
    for (const auto &part : split(text, ',')) {
        auto dash = part.find('-');
        if (dash == std::string::npos) return std::nullopt;
        auto first = parseInteger(part.substr(0, dash));
        auto last = parseInteger(part.substr(dash + 1));
        if (!first || !last || *first < 0 || *last < *first) return std::nullopt;
        bands.emplace_back(static_cast<int>(*first), static_cast<int>(*last));
    }
    return bands;
}

std::optional<std::array<double, 4>> parseCoefficients(const std::string &text)
{
    auto parts = split(text, ',');
    if (parts.size() != 4) return std::nullopt;
    std::array<double, 4> coeffs{};
    for (size_t i = 0; i < 4; ++i) {
        std::istringstream in(parts[i]);
        in.imbue(std::locale::classic());
        if (!(in >> coeffs[i]) || !(in >> std::ws).eof()) return std::nullopt;
    }
    return coeffs;
}

std::optional<SceneSource> parseSource(const std::string &text)
{
    static const std::pair<const char *, SceneSource> names[] = {
        {"pattern", SceneSource::Pattern}, {"dark", SceneSource::Dark}, {"flat", SceneSource::Flat},
        {"hgar", SceneSource::HgAr},       {"lamp", SceneSource::Lamp},
    };
    auto name = lowerCase(text);
    for (const auto &[key, source] : names)
        if (name == key) return source;
    return std::nullopt;
}

/// The identity texts of the camera hold at most 13 characters.
std::string identityText(const cvp::IniFile &scene, const std::string &section, const char *key,
                         const std::string &fallback)
{
    return scene.readString(section, key, fallback).substr(0, 13);
}

} // namespace

CameraScene readCameraScene(const cvp::IniFile &scene, const std::string &section)
{
    CameraScene cam;
    cam.moduleNo = identityText(scene, section, "ModuleNo", cam.moduleNo);
    cam.serialNo = identityText(scene, section, "SerialNo", cam.serialNo);
    cam.userSerialNo = identityText(scene, section, "UserSerialNo", cam.userSerialNo);

    auto versions = split(scene.readString(section, "FirmwareVersion", ""), ',');
    if (!versions.empty())
        cam.controllerVersion = parseVersion(versions[0]).value_or(cam.controllerVersion);
    if (versions.size() > 1) cam.dspVersion = parseVersion(versions[1]).value_or(cam.dspVersion);

    cam.source = parseSource(scene.readString(section, "Source", "")).value_or(cam.source);
    auto real = [&](const char *key, double fallback) {
        return scene.readReal(section, key, fallback, '.');
    };
    cam.detector.darkLevel = std::clamp(real("DarkLevel", cam.detector.darkLevel), 0.0, 4095.0);
    cam.detector.readNoise = std::max(0.0, real("ReadNoise", cam.detector.readNoise));
    cam.detector.gain = std::max(0.0, real("Gain", cam.detector.gain));
    cam.detector.nonlinearity = std::clamp(real("Nonlinearity", 0.0), 0.0, 1.0);
    cam.detector.seed = static_cast<uint32_t>(scene.readInteger(section, "Seed", 1));
    cam.lampTemperature = std::clamp(real("LampTemperature", cam.lampTemperature), 500.0, 20000.0);
    cam.slices = parseSlices(scene.readString(section, "Slices", "")).value_or(cam.slices);
    cam.wavelengthCoeffs = parseCoefficients(scene.readString(section, "WavelengthCoeffs", ""))
                               .value_or(cam.wavelengthCoeffs);

    cam.flashKey =
        scene.path() + '\n' + lowerCase(section) + '\n' + cam.moduleNo + '\n' + cam.serialNo;
    return cam;
}

SensorInfo sensorForModule(const std::string &moduleNo)
{
    SensorInfo sensor;
    if (contains(moduleNo, "KV31")) {
        sensor.type = contains(moduleNo, "RT") ? 3 : contains(moduleNo, "RW") ? 7 : 5;
    } else if (contains(moduleNo, "MV31")) {
        sensor.type = contains(moduleNo, "RW") ? 6 : contains(moduleNo, "RT") ? 2 : 4;
    } else {
        static const std::pair<const char *, uint8_t> wide[] = {
            {"MV42", 8}, {"KV42", 9}, {"MV64", 10}, {"KV64", 11}};
        for (const auto &[tag, type] : wide)
            if (contains(moduleNo, tag)) sensor.type = type;
    }
    switch (sensor.type) {
    case 2:
    case 3:
        sensor.columns = 1280, sensor.rows = 960;
        break;
    case 8:
    case 9:
        sensor.columns = 1616, sensor.rows = 1232;
        break;
    case 10:
    case 11:
        sensor.columns = 2448, sensor.rows = 2048;
        break;
    default:
        break; // 4 to 7 keep 1392 x 1040
    }
    sensor.colour = (sensor.type % 2) == 1;
    sensor.rotated = sensor.type == 6 || sensor.type == 7;
    sensor.bufferFrames = contains(moduleNo, "RT") ? 24 : 8;
    return sensor;
}

} // namespace cvsim
