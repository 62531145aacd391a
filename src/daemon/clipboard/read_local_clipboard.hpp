#pragma once
// Turning the local clipboard into a content to send to the other machines:
// the encoded content with its summary, nothing (unchanged, empty, or what
// this machine put there itself), or the reason why it stays here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/clipboard.hpp"
#include "daemon/clipboard/clipboard_read_state.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::clipboard {

// Copies of files up to this many bytes travel inside the content; larger
// ones are offered and fetched when pasted.
inline constexpr std::uint64_t kInlineCopyLimit = 4'194'304;
// The largest encoded content that is sent.
inline constexpr std::size_t kMaxContentBytes = 33'554'432;
// The refusal of a copy of files while files are not shared; the notice of
// a copy that stays here names the machine instead.
inline constexpr const char* kFilesTurnedOff = "files are turned off on this machine";

struct ClipboardToSend {
  std::vector<std::uint8_t> bytes;  // an encoded ClipboardContent
  std::string summary;
};

// Reads `clipboard` once with `state` (which it updates) and `settings`.
// Files win over everything; then text and HTML, unless the text is missing,
// blank or a lone URL and the HTML shows only images, when an image on the
// clipboard goes instead. Blocks: run it on the blocking pool with the
// task's state mutex held.
Result<std::optional<ClipboardToSend>> read_local_clipboard(
    core::platform::SystemClipboard& clipboard, ClipboardReadState& state,
    const ClipboardReadSettings& settings);

}  // namespace velkaro::daemon::clipboard
