#pragma once

// Counts the program's calls of operator new, so that a benchmark can show
// that a step allocates nothing.

#include <cstdint>

namespace velkaro::bench {

std::uint64_t allocation_count();

}  // namespace velkaro::bench
