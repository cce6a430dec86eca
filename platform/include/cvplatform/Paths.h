#pragma once
// Files the system writes go through a temporary file in the same folder and a rename,
// so a failure never leaves half a file.

#include <optional>
#include <string>
#include <string_view>

namespace cvp
{

/// Writes `contents` to `path` atomically (temporary file, fsync, rename); false and the
/// old file untouched on failure. A symbolic link is followed: its target is replaced and
/// the link stays. The replacement keeps the old file's permissions, and its owner and
/// group where the system allows. Temporary files of that name left by a writer that died
/// are removed first.
bool writeFileAtomically(const std::string &path, std::string_view contents);

/// Reads a whole file; false when it cannot be read.
bool readFile(const std::string &path, std::string &contents);

/// The data root shared by the program and the spectrometer engine, with a trailing '/':
/// $CV_DATA_DIR when set and not empty, else $XDG_DATA_HOME/corvane/AppData/ (XDG_DATA_HOME
/// unset or not absolute: ~/.local/share). Only this function reads the environment for it;
/// the folder is not created here.
std::string dataRoot();

/// ModuleNo + "_" + SerialNo: the name of a device's data folder and of the root element of
/// its calibration files. Both strings come from the device, and a host can rewrite the user
/// serial number, so the name is taken only when it is a plain ASCII XML name (a letter or '_'
/// first, then letters, digits, '_', '-', '.'), which can neither leave the data folder nor
/// break the files; nullopt otherwise. The one rule for every library that builds such names.
std::optional<std::string> deviceFolderName(std::string_view moduleNo, std::string_view serialNo);

} // namespace cvp
