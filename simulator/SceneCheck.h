#pragma once
// The scene check: what a scene file asks that the simulator does not do as written, so that
// a value the model cannot render is never a silent surprise in the frames.

#include "CameraScene.h"

#include <string>
#include <vector>

namespace cvp
{
class IniFile;
}

namespace cvsim
{

/// The scene's device sections in enumeration order: [Device1], [Device2], ... up to the
/// first one missing.
std::vector<std::string> deviceSections(const cvp::IniFile &scene);

/// One line per value that is refused (its default is used) or bounded to what the model
/// renders, and per device whose light is not finite (it sees no light); empty when the
/// simulator uses the scene as written.
SceneFindings checkScene(const cvp::IniFile &scene);

} // namespace cvsim
