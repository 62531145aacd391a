#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "daemon/open_file_limit.hpp"

namespace velkaro::daemon {

Result<std::uint64_t> raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(std::strerror(errno));
  if (limit.rlim_cur == limit.rlim_max) return static_cast<std::uint64_t>(limit.rlim_cur);
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(std::strerror(errno));
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace velkaro::daemon
