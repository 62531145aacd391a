#pragma once
// Sizes as the user reads them: "512 bytes", "3 KB", "1.2 MB", "4.0 GB".

#include <cstdint>
#include <string>

namespace velkaro::daemon::files {

// Below 1 KiB in bytes, below 1 MiB in whole KB (rounded down), then MB or GB
// with one decimal, rounded to the nearest and halfway cases to the even
// digit. The same text on every build.
std::string format_size(std::uint64_t bytes);

}  // namespace velkaro::daemon::files
