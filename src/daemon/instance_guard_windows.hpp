#pragma once
// The Windows guard's end of leftover processes, for its tests.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velkaro::daemon {

// Ends every other process of this user in this Windows session whose image
// name is one of `image_names` (ASCII case ignored) and that was created
// before `created_before` (a FILETIME count: 100 ns units since 1601, UTC; by
// default this process's own creation time), waiting up to 3 s for each; the
// guard passes the daemon's two names.
void end_leftover_processes(const std::vector<std::string_view>& image_names,
                            std::optional<std::uint64_t> created_before = std::nullopt);

}  // namespace velkaro::daemon
