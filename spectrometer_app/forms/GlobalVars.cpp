/*
 * Defines the shared globals declared in the header with their starting values: no device choice
 * made, engine neither initialised nor started, no camera, and every form and frame pointer null.
 */
#include "GlobalVars.h"

namespace nox
{

std::string AppPath;
std::string AppDataPath;
uint8_t StartupStatus = StartupNoChoice;
bool DevicesInitialised = false;
bool EngineStarted = false;
std::array<TDevice, MaxListedDevices> DeviceList;
std::unique_ptr<TCamera> CurrentCamera;
TSpectroRequests SpectroRequests;
TSpectroCtrlFrame *SpectroCtrlFrame = nullptr;
std::array<TFrmSpectroDisplay *, MaxDisplayForms> SpectroDisplayForms{};
int32_t DisplayFormCount = 0;
TDataSourceTable DataSourceTable;
TDeviceCtrlFrame *DeviceCtrlFrame = nullptr;
TSliceSetupFrame *SliceSetupFrame = nullptr;

} // namespace nox
