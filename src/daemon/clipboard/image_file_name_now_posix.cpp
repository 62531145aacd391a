#include <ctime>

#include "daemon/clipboard/apply_remote_content.hpp"

namespace velkaro::daemon::clipboard {

std::string image_file_name_now() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  return image_file_name(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

}  // namespace velkaro::daemon::clipboard
