#pragma once
// Files the system writes go through a temporary file in the same folder and a rename,
// so a failure never leaves half a file.

#include <string>
#include <string_view>

namespace cvp
{

/// Writes `contents` to `path` atomically (temporary file, fsync, rename); false and the
/// old file untouched on failure.
bool writeFileAtomically(const std::string &path, std::string_view contents);

/// Reads a whole file; false when it cannot be read.
bool readFile(const std::string &path, std::string &contents);

/// The data root shared by the program and the spectrometer engine, with a trailing '/':
/// $CV_DATA_DIR when set and not empty, else $XDG_DATA_HOME/corvane/AppData/ (XDG_DATA_HOME
/// unset or not absolute: ~/.local/share). Only this function reads the environment for it;
/// the folder is not created here.
std::string dataRoot();

} // namespace cvp
