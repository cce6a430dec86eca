/*
 * Turns one section of a scene file into a CameraScene and a BusIdentity, and maps a module number
 * to its sensor. KeyReader looks up each key in the section, and small parsers turn the text into
 * the type the value is used in. A value a parser refuses falls back to the default and is noted
 * in the findings. Real numbers are also bounded to the range the detector model renders. The
 * sensor found from the module number sets the row limit that Slices is checked against.
 */
#include "CameraScene.h"

#include <cvplatform/IniFile.h>
#include <cvplatform/Locale.h>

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
    // The cast to unsigned char keeps std::tolower defined for bytes above 127, as in UTF-8 text.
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
    // getline drops a trailing empty part: "a,b," gives two parts and an empty text gives none,
    // but ",a" gives an empty first part.
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

std::string trimmed(const std::string &text)
{
    // Only spaces and tabs are trimmed; an all-blank text becomes empty.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// A decimal or 0x-hexadecimal integer that fits the type it is used in, or nothing.
template <class T> std::optional<T> parseNumber(const std::string &text)
{
    const std::string digits = trimmed(text);
    // The size check keeps a bare "0x" decimal, where from_chars stops after the 0 and the text is
    // refused.
    const bool hex =
        digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const char *begin = digits.data() + (hex ? 2 : 0);
    const char *end = digits.data() + digits.size();
    T value{};
    auto [ptr, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
    // Empty text, a number too large for T and trailing characters are all refused, e.g. "300" as
    // uint8_t or "12 ms"; "0x1F" gives 31.
    if (begin == end || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

/// "a.b.c": three numbers 0..255, or nothing.
std::optional<std::array<uint8_t, 3>> parseVersion(const std::string &text)
{
    auto parts = split(text, '.');
    // E.g. "1.0.7" gives {1, 0, 7}, while "1.0" or "1.0.256" gives nothing.
    if (parts.size() != 3) return std::nullopt;
    std::array<uint8_t, 3> version{};
    for (size_t i = 0; i < 3; ++i) {
        auto number = parseNumber<uint8_t>(parts[i]);
        if (!number) return std::nullopt;
        version[i] = *number;
    }
    return version;
}

/// "first-last,first-last,...": rows of a sensor of `rows` rows; every band must lie on the
/// sensor, else the whole key is refused.
std::optional<std::vector<std::pair<int, int>>> parseSlices(const std::string &text, int rows)
{
    std::vector<std::pair<int, int>> bands;
    // An empty value is refused rather than read as no bands, so the default is kept and noted.
    if (text.empty()) return std::nullopt;
    for (const auto &part : split(text, ',')) {
        auto dash = part.find('-');
        if (dash == std::string::npos) return std::nullopt;
        auto first = parseNumber<int>(part.substr(0, dash));
        auto last = parseNumber<int>(part.substr(dash + 1));
        // On a 1040-row sensor "0-9,100-119" is kept, while "5-3" or "0-1040" refuses the whole
        // key.
        if (!first || !last || *first < 0 || *last < *first || *last >= rows) return std::nullopt;
        bands.emplace_back(*first, *last);
    }
    return bands;
}

std::optional<std::array<double, 4>> parseCoefficients(const std::string &text)
{
    auto parts = split(text, ',');
    if (parts.size() != 4) return std::nullopt;
    std::array<double, 4> coeffs{};
    for (size_t i = 0; i < 4; ++i) {
        const auto value = cvp::parseReal(parts[i], '.');
        if (!value) return std::nullopt;
        coeffs[i] = *value;
    }
    return coeffs;
}

std::optional<SceneSource> parseSource(const std::string &text)
{
    static const std::pair<const char *, SceneSource> names[] = {
        {"pattern", SceneSource::Pattern}, {"dark", SceneSource::Dark}, {"flat", SceneSource::Flat},
        {"hgar", SceneSource::HgAr},       {"lamp", SceneSource::Lamp},
    };
    // The comparison is exact after lowering the case, so "HgAr" and "HGAR" both select HgAr.
    auto name = lowerCase(text);
    for (const auto &[key, source] : names)
        if (name == key) return source;
    return std::nullopt;
}

std::optional<bool> parseSwitch(const std::string &text)
{
    // Only the exact texts "0" and "1" are accepted; any other text keeps the default.
    if (text == "0") return false;
    if (text == "1") return true;
    return std::nullopt;
}

std::optional<SpectralResponse> parseResponse(const std::string &text)
{
    const auto name = lowerCase(text);
    if (name == "flat") return SpectralResponse::Flat;
    if (name == "bell") return SpectralResponse::Bell;
    return std::nullopt;
}

/// Reads the keys of one section and notes every value it cannot use as written.
class KeyReader
{
public:
    // Holds references to the file and the section name, so it must not outlive the call that
    // creates it.
    KeyReader(const cvp::IniFile &scene, const std::string &section, SceneFindings *findings)
        : scene_(scene), section_(section), findings_(findings)
    {
    }

    std::optional<std::string> text(const char *key) const { return scene_.value(section_, key); }

    /// The value `parse` makes of the key; the fallback, noted, when it makes nothing.
    template <class T, class Parse> T read(const char *key, const T &fallback, Parse parse) const
    {
        const auto raw = text(key);
        // A missing key keeps the fallback without a note; only a present key that parse refuses
        // is noted.
        if (!raw) return fallback;
        const std::optional<T> value = parse(*raw);
        if (!value) note(key, *raw, "not usable; the default is used");
        return value.value_or(fallback);
    }

    /// A finite real in lo..hi; one outside is bounded to the range and noted.
    double real(const char *key, double fallback, double lo, double hi) const
    {
        const double value =
            read(key, fallback, [](const std::string &t) { return cvp::parseReal(t, '.'); });
        // E.g. Nonlinearity=1.5 parses, is bounded to 1 and noted as outside 0..1.
        const double bounded = std::clamp(value, lo, hi);
        if (bounded != value)
            note(key, *text(key),
                 "outside " + cvp::formatGeneral(lo, '.') + ".." + cvp::formatGeneral(hi, '.') +
                     "; " + cvp::formatGeneral(bounded, '.') + " is used");
        return bounded;
    }

    /// The identity texts of the camera hold at most 13 characters.
    std::string identity(const char *key, const std::string &fallback) const
    {
        // Longer texts are cut to 13 characters without a note, the length an identity field
        // holds.
        return scene_.readString(section_, key, fallback).substr(0, 13);
    }

    void note(const char *key, const std::string &value, const std::string &what) const
    {
        if (findings_)
            findings_->push_back("[" + section_ + "] " + key + "=" + value + ": " + what);
    }

private:
    const cvp::IniFile &scene_;
    const std::string &section_;
    SceneFindings *findings_;
};

/// Detector numbers bounded to what the model renders: counts stay within the 12-bit scale
/// and a signal never overflows a double at any exposure the camera can be set to.
constexpr double kMaxCountsPerMs = 1e6;

} // namespace

BusIdentity readBusIdentity(const cvp::IniFile &scene, const std::string &section,
                            SceneFindings *findings)
{
    const KeyReader keys(scene, section, findings);
    BusIdentity id;
    id.vendorId = keys.read("VendorID", id.vendorId, parseNumber<uint16_t>);
    id.productId = keys.read("ProductID", id.productId, parseNumber<uint16_t>);
    // The manufacturer string is taken as written, with no check and no note.
    id.manufacturer = scene.readString(section, "Manufacturer", id.manufacturer);
    id.serialNumber = keys.identity("SerialNo", id.serialNumber);
    return id;
}

CameraScene readCameraScene(const cvp::IniFile &scene, const std::string &section,
                            SceneFindings *findings)
{
    const KeyReader keys(scene, section, findings);
    CameraScene cam;
    cam.moduleNo = keys.identity("ModuleNo", cam.moduleNo);
    cam.serialNo = keys.identity("SerialNo", cam.serialNo);
    cam.userSerialNo = keys.identity("UserSerialNo", cam.userSerialNo);

    // FirmwareVersion holds the controller version, then the DSP version, separated by a comma; a
    // missing entry keeps its default, and entries after the second are ignored.
    const auto versions = split(keys.text("FirmwareVersion").value_or(""), ',');
    const auto version = [&](size_t i, const std::array<uint8_t, 3> &fallback) {
        if (i >= versions.size()) return fallback;
        const auto parsed = parseVersion(versions[i]);
        if (!parsed) keys.note("FirmwareVersion", versions[i], "not usable; the default is used");
        return parsed.value_or(fallback);
    };
    cam.controllerVersion = version(0, cam.controllerVersion);
    cam.dspVersion = version(1, cam.dspVersion);
    cam.replyLatencyUs = keys.read("ReplyLatency", cam.replyLatencyUs, parseNumber<uint32_t>);
    cam.zeroLengthPacket = keys.read("ZeroLengthPacket", cam.zeroLengthPacket, parseSwitch);

    cam.source = keys.read("Source", cam.source, parseSource);
    DetectorModel &d = cam.detector;
    d.darkLevel = keys.real("DarkLevel", d.darkLevel, 0.0, kFullScale);
    d.readNoise = keys.real("ReadNoise", d.readNoise, 0.0, kFullScale);
    d.gain = keys.real("Gain", d.gain, 0.0, kMaxCountsPerMs);
    d.nonlinearity = keys.real("Nonlinearity", d.nonlinearity, 0.0, 1.0);
    d.seed = keys.read("Seed", d.seed, parseNumber<uint32_t>);
    d.response = keys.read("Response", d.response, parseResponse);
    cam.lampTemperature = keys.real("LampTemperature", cam.lampTemperature, 500.0, 20000.0);
    // The module number is read first, so Slices is checked against the rows of this section's own
    // sensor.
    const int rows = sensorForModule(cam.moduleNo).rows;
    cam.slices = keys.read("Slices", cam.slices,
                           [rows](const std::string &t) { return parseSlices(t, rows); });
    cam.wavelengthCoeffs = keys.read("WavelengthCoeffs", cam.wavelengthCoeffs, parseCoefficients);

    // The flash key ties the flash to file path, section name without regard to case, module
    // number and serial number; changing any of them gives the camera a different flash, blank on
    // its first use.
    cam.flashKey =
        scene.path() + '\n' + lowerCase(section) + '\n' + cam.moduleNo + '\n' + cam.serialNo;
    return cam;
}

SensorInfo sensorForModule(const std::string &moduleNo)
{
    SensorInfo sensor;
    // Tags are found anywhere in the module number and checked in this order: KV31 before MV31,
    // and RT before RW for KV31 but RW before RT for MV31.
    if (contains(moduleNo, "KV31")) {
        sensor.type = contains(moduleNo, "RT") ? 3 : contains(moduleNo, "RW") ? 7 : 5;
    } else if (contains(moduleNo, "MV31")) {
        sensor.type = contains(moduleNo, "RW") ? 6 : contains(moduleNo, "RT") ? 2 : 4;
    } else {
        static const std::pair<const char *, uint8_t> wide[] = {
            {"MV42", 8}, {"KV42", 9}, {"MV64", 10}, {"KV64", 11}};
        // The loop does not stop at a match, so when several tags occur the one later in the list
        // wins.
        for (const auto &[tag, type] : wide)
            if (contains(moduleNo, tag)) sensor.type = type;
    }
    // E.g. "CV-KV31RT" is type 3: 1280 x 960, colour since the type is odd, 24 buffered frames;
    // the default "CV-MV31PL" is type 4: 1392 x 1040, monochrome, 8 frames.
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
    // The buffer size follows RT anywhere in the number, independent of the type, so "CV-MV42RT"
    // also holds 24 frames.
    sensor.bufferFrames = contains(moduleNo, "RT") ? 24 : 8;
    return sensor;
}

} // namespace cvsim
