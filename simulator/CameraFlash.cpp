/*
 * Keeps each camera's non-volatile store across firmware objects. A process-wide registry hands
 * every caller with the same key the same CameraFlash. Each flash guards its identity block, CCD
 * phases and EEPROM with its own mutex. EEPROM addresses wrap at 64 KiB, and cells set stuck keep
 * their value through every write.
 */
#include "CameraFlash.h"

#include <map>

namespace cvsim
{

std::shared_ptr<CameraFlash> CameraFlash::forDevice(const std::string &key)
{
    if (key.empty()) return std::make_shared<CameraFlash>();
    static std::mutex registryMutex;
    // Never destroyed: the scene watcher may plug a camera in while the process ends.
    static auto *registry = new std::map<std::string, std::shared_ptr<CameraFlash>>;
    std::lock_guard lock(registryMutex);
    // operator[] inserts an empty pointer for a new key, which then gets a blank flash; every
    // later call with that key returns the same object.
    auto &flash = (*registry)[key];
    if (!flash) flash = std::make_shared<CameraFlash>();
    return flash;
}

std::optional<IdentityBytes> CameraFlash::identity() const
{
    std::lock_guard lock(mutex_);
    return identity_;
}

void CameraFlash::storeIdentity(const IdentityBytes &identity)
{
    std::lock_guard lock(mutex_);
    identity_ = identity;
}

std::optional<CcdPhases> CameraFlash::phases() const
{
    std::lock_guard lock(mutex_);
    return phases_;
}

void CameraFlash::storePhases(const CcdPhases &phases)
{
    std::lock_guard lock(mutex_);
    phases_ = phases;
}

std::vector<uint8_t> CameraFlash::readEeprom(uint16_t address, size_t count) const
{
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> data(count);
    // The address wraps, so reading 4 bytes at 0xFFFE returns cells 0xFFFE, 0xFFFF, 0 and 1.
    for (size_t k = 0; k < count; ++k) data[k] = eeprom_[(address + k) % kEepromBytes];
    return data;
}

void CameraFlash::writeEeprom(uint16_t address, const uint8_t *data, size_t count)
{
    std::lock_guard lock(mutex_);
    for (size_t k = 0; k < count; ++k) {
        const auto at = static_cast<uint16_t>((address + k) % kEepromBytes);
        if (!stuck_.contains(at)) eeprom_[at] = data[k];
    }
}

void CameraFlash::setStuckByte(uint16_t address, uint8_t value)
{
    std::lock_guard lock(mutex_);
    // The cell takes the stuck value at once too, so the next read already shows it.
    stuck_[address] = value;
    eeprom_[address] = value;
}

} // namespace cvsim
