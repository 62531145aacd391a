#include <windows.h>

#include "daemon/clipboard/apply_remote_content.hpp"

namespace velkaro::daemon::clipboard {

std::string image_file_name_now() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  return image_file_name(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

}  // namespace velkaro::daemon::clipboard
