#pragma once
// What a clipboard task remembers between reads and writes of the local
// clipboard, and the settings one read or apply works with.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "daemon/files/local_offers.hpp"
#include "daemon/settings/settings_types.hpp"

namespace velkaro::daemon::clipboard {

// A value copied from the daemon settings for one read or one apply.
struct ClipboardReadSettings {
  std::uint64_t copy_limit = 0;  // bytes
  bool share_files = true;
  bool image_files = true;
  friend bool operator==(const ClipboardReadSettings&, const ClipboardReadSettings&) = default;
};

// The limit is transfer::copy_limit_bytes of the settings.
ClipboardReadSettings clipboard_read_settings(const settings::DaemonSettings& settings);

// One per clipboard task, made fresh when the task starts. The read and the
// apply steps run with the task's mutex over it held.
struct ClipboardReadState {
  // The sequence number the last read saw or the last apply produced; none
  // when the system gave 0.
  std::optional<std::uint32_t> last_sequence;
  // The fingerprint of the last content read (also one refused for its size)
  // or applied.
  std::optional<std::uint64_t> last_fingerprint;
  // The file list this machine last put on the clipboard itself.
  std::vector<std::filesystem::path> placed_files;
  // The file list of the last refused read, kept only while the system gives
  // no sequence numbers, with the settings of that read.
  std::optional<std::vector<std::filesystem::path>> refused_files;
  ClipboardReadSettings refused_settings;
  // Where offers of large copies are registered.
  std::shared_ptr<files::OfferQueue> offers;
};

// A clipboard task's read state as the task shares it with its blocking jobs
// and with the copies it starts receiving: held under `mu` while a read or an
// apply runs.
struct ClipboardTaskState {
  std::mutex mu;
  ClipboardReadState read;
};

}  // namespace velkaro::daemon::clipboard
