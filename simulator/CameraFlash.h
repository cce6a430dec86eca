#pragma once
// The non-volatile memory of a simulated camera: what it stored to flash (identity block, CCD
// phases) and its EEPROM. It outlives the firmware object, so a camera unplugged and plugged
// in again, or re-created from the same scene, remembers what was stored.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cvsim
{

/// Bytes 2..44 of the identity block: flag byte, module number, serial number and user serial
/// number, 14 bytes each.
using IdentityBytes = std::array<uint8_t, 43>;
/// SHP, SHD, DOUT, RG, H1, H3.
using CcdPhases = std::array<uint8_t, 6>;

inline constexpr size_t kEepromBytes = 0x10000;

class CameraFlash
{
public:
    CameraFlash() : eeprom_(kEepromBytes, 0xFF) {}

    /// The flash of the device named `key`, created blank on first use; an empty key gives a
    /// flash of its own to every caller.
    static std::shared_ptr<CameraFlash> forDevice(const std::string &key);

    std::optional<IdentityBytes> identity() const;
    void storeIdentity(const IdentityBytes &identity);
    std::optional<CcdPhases> phases() const;
    void storePhases(const CcdPhases &phases);

    /// EEPROM addresses wrap at 64 KiB.
    std::vector<uint8_t> readEeprom(uint16_t address, size_t count) const;
    void writeEeprom(uint16_t address, const uint8_t *data, size_t count);
    /// A worn EEPROM cell: it holds `value` from now on and ignores every write. The camera
    /// does not notice; only reading the cell back does.
    void setStuckByte(uint16_t address, uint8_t value);

private:
    mutable std::mutex mutex_; // a flash may be shared by firmwares on different buses
    std::optional<IdentityBytes> identity_;
    std::optional<CcdPhases> phases_;
    std::vector<uint8_t> eeprom_;
    std::map<uint16_t, uint8_t> stuck_; ///< worn cells and what they hold
};

} // namespace cvsim
