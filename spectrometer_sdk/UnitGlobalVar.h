#pragma once
// The library's globals: its data folder, the one device manager, and the table of result
// pointers handed to the spectrometer callback.

#include "CV_VELDA_SDK.h"
#include "datatypes.h"

#include <array>
#include <memory>
#include <string>

namespace cvvelda
{

class TCamerasCtrl;

/// The data folder with a trailing '/': the platform's data root.
extern std::string AppParaDir;
/// The device manager behind every export; null outside the library's life. Only the load
/// and unload handlers (and tests) make and end it, through SetCameraCtrl.
extern TCamerasCtrl *CameraCtrl;
/// Handed to the spectrometer callback: entry i-1 is slice i's result, null without it.
extern std::array<TOutputData *, MaxSliceCount> FramePtr;

/// Makes `ctrl` the device manager and frees the one before, once a frame in its hands on
/// another thread has left them; null leaves none.
void SetCameraCtrl(std::unique_ptr<TCamerasCtrl> ctrl);

/// Library load: the data folder (created when missing) and the manager. False when the
/// folder cannot be created.
bool LibraryAttach();
/// Library unload: ends what the manager started in the camera engine, as UnInitDevices does,
/// then frees the manager once no frame callback runs on another thread; frames that come
/// afterwards are dropped.
void LibraryDetach();
/// Called once the camera engine is in use. At process exit the camera engine ends in an exit
/// handler, before any library's unload handler runs; from this call on, the manager's use of
/// it ends in an exit handler that runs before the camera engine's.
void EndUseBeforeTheCameraEngine();

} // namespace cvvelda
