#include "cvplatform/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace cvp
{

namespace
{

std::mutex handlerMutex; // protects installedHandler
MessageBoxHandler installedHandler;

} // namespace

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler)
{
    const std::lock_guard lock(handlerMutex);
    return std::exchange(installedHandler, std::move(handler));
}

void showMessage(const std::string &text)
{
    MessageBoxHandler handler;
    {
        const std::lock_guard lock(handlerMutex);
        handler = installedHandler;
    }
    // Called outside the lock: a handler may install another one.
    if (handler) {
        handler(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

} // namespace cvp
