#pragma once
// Naming the calling thread, so that debuggers and the system's thread lists
// show what it does.

#include <string_view>

namespace velkaro::runtime {

// Gives the calling thread `name` (ASCII, at most 15 characters: longer names
// are cut where the system allows no more). Where the system cannot name
// threads nothing happens.
void name_this_thread(std::string_view name);

}  // namespace velkaro::runtime
