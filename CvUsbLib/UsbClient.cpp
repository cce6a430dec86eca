/*
 * Holds the backend-independent identity check and the factory that picks the simulated or libusb
 * backend from CVUSB_SIMULATOR.
 */
#include "UsbClient.h"

#include "DeviceAllowList.h"
#include "LibusbClient.h"
#include "SimulatedClient.h"

#include <cstdlib>

namespace cvusb
{

bool UsbClient::isUnit(const DeviceIdentity *unit)
{
    DeviceIdentity shown;
    // A null `unit` accepts any device; otherwise the identity must be readable and equal in every
    // field.
    return unit == nullptr || (identity(shown) && shown == *unit);
}

std::unique_ptr<UsbClient> makeUsbClient(cvp::HWND window)
{
    const char *scene = std::getenv("CVUSB_SIMULATOR");
    // An empty CVUSB_SIMULATOR counts as unset, so libusb is used.
    if (scene != nullptr && *scene != '\0') return std::make_unique<SimulatedClient>(window, scene);
    return std::make_unique<LibusbClient>(window, allowListFromEnvironment());
}

} // namespace cvusb
