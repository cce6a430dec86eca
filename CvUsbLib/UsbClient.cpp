#include "UsbClient.h"

#include "DeviceAllowList.h"
#include "LibusbClient.h"
#include "SimulatedClient.h"

#include <cstdlib>

namespace cvusb
{

std::unique_ptr<UsbClient> makeUsbClient(cvp::HWND window)
{
    const char *scene = std::getenv("CVUSB_SIMULATOR");
    if (scene != nullptr && *scene != '\0') return std::make_unique<SimulatedClient>(window, scene);
    return std::make_unique<LibusbClient>(window, allowListFromEnvironment());
}

} // namespace cvusb
