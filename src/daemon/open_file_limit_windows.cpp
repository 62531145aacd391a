#include "daemon/open_file_limit.hpp"

namespace velkaro::daemon {

// Windows has no limit of open files to raise.
Result<std::uint64_t> raise_open_file_limit() { return std::uint64_t{0}; }

}  // namespace velkaro::daemon
