#include "daemon/open_file_limit.hpp"

#ifndef _WIN32
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#endif

namespace velkaro::daemon {

Result<std::uint64_t> raise_open_file_limit() {
#ifdef _WIN32
  return std::uint64_t{0};
#else
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(std::strerror(errno));
  if (limit.rlim_cur == limit.rlim_max) return static_cast<std::uint64_t>(limit.rlim_cur);
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(std::strerror(errno));
  return static_cast<std::uint64_t>(limit.rlim_cur);
#endif
}

}  // namespace velkaro::daemon
