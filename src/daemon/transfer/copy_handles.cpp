#include "daemon/transfer/copy_handles.hpp"

namespace velkaro::daemon::transfer {

Result<std::shared_ptr<core::platform::SystemClipboard>> open_copy_clipboard(
    const CopyHandles& handles) {
  if (handles.system_clipboard) return handles.system_clipboard();
  static const auto* platform =
      new clipboard::ClipboardSource(clipboard::platform_clipboard_source());
  return (*platform)();
}

}  // namespace velkaro::daemon::transfer
