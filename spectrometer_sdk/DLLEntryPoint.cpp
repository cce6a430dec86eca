// Load and unload of libCV_VELDA_SDK.so.

#include "UnitGlobalVar.h"

#include <cstdio>
#include <cstdlib>

namespace
{

/// The data folder and the manager. A library that cannot make its data folder stops the
/// process that loads it, as a failing load does.
__attribute__((constructor)) void DLLEntryPointAttach()
{
    if (!cvvelda::LibraryAttach()) {
        std::fputs("Cannot Create App Para Directory\n", stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

__attribute__((destructor)) void DLLEntryPointDetach()
{
    cvvelda::LibraryDetach();
}

} // namespace
