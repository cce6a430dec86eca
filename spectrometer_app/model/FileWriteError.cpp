/*
 * Builds the operator's message for a file that could not be written, with the errno reason
 * appended or a note that the file is damaged.
 */
#include "FileWriteError.h"

#include <cerrno>
#include <system_error>

namespace nox
{

std::string CannotWriteFileText(const std::string &path, int error)
{
    std::string text = "Cannot write the file " + path;
    if (error == ENOTRECOVERABLE)
        text += ", and its old contents could not be put back: the file is damaged";
    else if (error != 0)
        text += ": " + std::generic_category().message(error);
    return text;
}

} // namespace nox
