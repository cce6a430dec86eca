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

} // namespace cvp
