#pragma once
// What one simulated camera is made of, as its scene section describes it: the identity it
// leaves the factory with, its firmware versions, the sensor behind it and the light that falls
// on that sensor. Every key has a default, so an empty section is a working camera.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cvp
{
class IniFile;
}

namespace cvsim
{

/// Full-scale count of the sensor's converter (12 bits).
inline constexpr int kFullScale = 4095;

/// What the sensor sees.
enum class SceneSource { Pattern, Dark, Flat, HgAr, Lamp };

/// How the detector's sensitivity varies with wavelength.
enum class SpectralResponse {
    Flat, ///< the same at every wavelength
    Bell, ///< a broad bell over the visible range (`detectorResponse`)
};

/// Detector model: counts (12-bit) = DarkLevel + Gain x light x response x exposure in ms x
/// analog gain factor, bent by Nonlinearity, plus Gaussian read noise, clipped to 0..4095
/// (simulator/README.md gives the formula).
struct DetectorModel {
    double darkLevel = 64.0;
    double readNoise = 2.0;
    /// Counts per millisecond of exposure at full light and the default analog gain.
    double gain = 20.0;
    /// Fraction of the signal lost at full scale; the loss grows linearly with the signal.
    double nonlinearity = 0.0;
    uint32_t seed = 1;
    SpectralResponse response = SpectralResponse::Flat;
};

struct CameraScene {
    std::string moduleNo = "CV-MV31PL";
    std::string serialNo = "SN-000001";
    std::string userSerialNo = "NOX-000001";
    /// USB controller firmware and DSP application versions, three numbers each.
    std::array<uint8_t, 3> controllerVersion{1, 0, 7};
    std::array<uint8_t, 3> dspVersion{2, 1, 0};
    /// Simulated microseconds the camera takes to answer a command: its reply, or the frames
    /// it was asked for, leave at the first clock step that long after the command. 0 answers
    /// at once.
    int64_t replyLatencyUs = 0;
    /// The camera ends the transfer of the frames a request asked for with a zero-length
    /// packet (frames are a whole number of packets), as many USB devices end such transfers.
    bool zeroLengthPacket = false;

    SceneSource source = SceneSource::Pattern;
    DetectorModel detector;
    double lampTemperature = 2856.0;
    /// Bands of sensor rows (first, last; inclusive) that carry the spectrum; empty: all rows.
    std::vector<std::pair<int, int>> slices;
    /// Wavelength in nm of sensor column x: a0 + a1 x + a2 x^2 + a3 x^3.
    std::array<double, 4> wavelengthCoeffs{340.0, 0.36, 0.0, 0.0};

    /// Names the device's flash across re-creations of its firmware (unplug, replug, a scene
    /// re-read); empty keeps the flash private to one firmware object.
    std::string flashKey;
};

/// What a scene asks that the simulator cannot do as written, one line per value.
using SceneFindings = std::vector<std::string>;

/// Reads section `section` of a scene file. Missing keys keep their defaults; an unreadable
/// value keeps its default and a number outside what the model renders is bounded to it,
/// each noted in `findings` when given. Every value is checked in the type it is used in;
/// `Slices` against the rows of the module number's sensor.
CameraScene readCameraScene(const cvp::IniFile &scene, const std::string &section,
                            SceneFindings *findings = nullptr);

/// How a device of the scene shows itself on the bus.
struct BusIdentity {
    uint16_t vendorId = 0x04B4;
    uint16_t productId = 0x0528;
    /// The manufacturer string, UTF-8 as in the scene file.
    std::string manufacturer = "Corvane Imaging";
    /// The serial-number string: the unit's serial number, as its identity block has it.
    std::string serialNumber = CameraScene{}.serialNo;
};

BusIdentity readBusIdentity(const cvp::IniFile &scene, const std::string &section,
                            SceneFindings *findings = nullptr);

/// Sensor behind a module number, by the camera SDK's tag rule (the rule that decides how the
/// host reads the frames), and the frames its on-board memory holds.
struct SensorInfo {
    uint8_t type = 4;
    int columns = 1392;
    int rows = 1040;
    bool colour = false;
    /// The sensor is mounted turned by 180 degrees: frames leave last pixel first.
    bool rotated = false;
    int bufferFrames = 8;
};

SensorInfo sensorForModule(const std::string &moduleNo);

} // namespace cvsim
