#pragma once
// The operator's side of the importer: a file dialog, the file read and parsed, and a message
// box when the file is refused.

#include "TxtTable.h"

#include <cstddef>
#include <optional>

namespace letxt
{

/// Lets the operator choose a text table and reads it. nullopt when there is no Qt application
/// on the calling thread, the operator cancels, or the file is refused (after saying why).
std::optional<TxtTable> ChooseTxtTable(std::size_t maxPairs);

} // namespace letxt
