#include "daemon/clipboard/clipboard_read_state.hpp"

#include "daemon/transfer/copy_limits.hpp"

namespace velkaro::daemon::clipboard {

ClipboardReadSettings clipboard_read_settings(const settings::DaemonSettings& settings) {
  ClipboardReadSettings out;
  out.copy_limit = transfer::copy_limit_bytes(settings);
  out.share_files = settings.share_files;
  out.image_files = settings.image_files;
  return out;
}

}  // namespace velkaro::daemon::clipboard
