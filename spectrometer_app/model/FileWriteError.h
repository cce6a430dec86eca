#pragma once
// What the operator is told of a file the program, or the engine for it, could not write.

#include <string>

namespace nox
{

/// "Cannot write the file <path>", with why as `error` (errno as cvp::writeFileAtomically left
/// it) tells: nothing more for 0, and for ENOTRECOVERABLE that the file is damaged.
std::string CannotWriteFileText(const std::string &path, int error);

} // namespace nox
