#pragma once
// Modal message boxes shown by the libraries. A library has no window of its own here, so the
// program installs the handler that shows the text (the operator program a dialog, tests a
// recorder); without one the text goes to standard error.

#include <functional>
#include <string>

namespace cvp
{

using MessageBoxHandler = std::function<void(const std::string &text)>;

/// Installs the handler (an empty one restores standard error); answers the previous one.
/// Thread-safe.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

/// Shows `text` and returns once the handler has returned, as a modal box does.
/// Thread-safe; the handler runs on the calling thread.
void showMessage(const std::string &text);

} // namespace cvp
