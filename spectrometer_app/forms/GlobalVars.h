#pragma once
// The program's state shared by its forms and by the engine's callbacks, which carry no
// context of their own. Touched on the GUI thread only.

#include "DataSources.h"
#include "ObjectCamera.h"
#include "SpectroResults.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace nox
{

class TFrmSpectroDisplay;
class TSpectroCtrlFrame;
class TDeviceCtrlFrame;
class TSliceSetupFrame;

/// Outcome of the device dialog.
enum : uint8_t {
    StartupDeviceAdded = 0,
    StartupDeviceRefused = 1,
    StartupNoChoice = 2,
};

/// Devices the dialog lists at most: the engine's device limit.
inline constexpr int32_t MaxListedDevices = 8;

extern std::string AppPath;     // the program's folder, trailing '/'
extern std::string AppDataPath; // the data root shared with the engine, trailing '/'
extern uint8_t StartupStatus;
extern bool DevicesInitialised; // the engine's enumeration found a device
extern bool EngineStarted;      // the engine's start answered 1
extern std::array<TDevice, MaxListedDevices> DeviceList;
extern std::unique_ptr<TCamera> CurrentCamera; // lives until the process ends
extern TSpectroRequests SpectroRequests;
extern TSpectroCtrlFrame *SpectroCtrlFrame; // the spectrometer page, from the main window's start
/// Slot n - 1 holds display form n; null is a free slot.
extern std::array<TFrmSpectroDisplay *, MaxDisplayForms> SpectroDisplayForms;
extern int32_t DisplayFormCount;
/// Entry n - 1 holds the sources of display form n.
extern TDataSourceTable DataSourceTable;
// The main form's frames, from its show to its close; null otherwise.
extern TDeviceCtrlFrame *DeviceCtrlFrame;
extern TSliceSetupFrame *SliceSetupFrame;

} // namespace nox
