#include "daemon/clipboard/clipboard_read_state.hpp"

#include <limits>

namespace velkaro::daemon::clipboard {

ClipboardReadSettings clipboard_read_settings(const settings::DaemonSettings& settings) {
  constexpr std::uint64_t kMiB = 1'048'576;
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  ClipboardReadSettings out;
  out.copy_limit =
      settings.copy_limit_mb >= (std::uint64_t{1} << 44) ? kLargest : settings.copy_limit_mb * kMiB;
  out.share_files = settings.share_files;
  out.image_files = settings.image_files;
  return out;
}

}  // namespace velkaro::daemon::clipboard
