// Counts heap allocations made through operator new while counting is on.
#pragma once

#include <cstddef>

namespace tc::testing {
void StartCountingAllocations();
// Stops counting and returns the number of allocations since the start.
size_t StopCountingAllocations();
}  // namespace tc::testing
