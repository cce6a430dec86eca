#include "Firmware.h"

namespace cvsim
{

namespace
{

/// Stands in until the camera firmware is written: accepts every command, answers none.
class SilentFirmware final : public Firmware
{
public:
    void onCommand(std::span<const uint8_t>, DeviceIo &) override {}
    void onClock(DeviceIo &) override {}
};

} // namespace

std::unique_ptr<Firmware> makeCameraFirmware(const cvp::IniFile &, const std::string &)
{
    return std::make_unique<SilentFirmware>();
}

} // namespace cvsim
