#pragma once
// clip-probe's commands over the daemon's clipboard exchange steps: `share`
// reads the real clipboard as a clipboard task would before sending it, and
// `apply` puts a saved content on it as a received one.

#include <string>

#include "commands.hpp"
#include "core/platform/clipboard.hpp"
#include "daemon/clipboard/clipboard_read_state.hpp"

namespace velkaro::tools::clip_probe {

// share [--limit-mb N] [--no-files] [--save FILE]: prints "CONTENT <summary>"
// (and "OFFER <id>" for an offered copy), "NOTHING" or "REFUSED <reason>".
int run_share(Args args);

// apply FILE [--share-after] [--seconds N]: prints "APPLIED <summary>" or
// "ERROR <text>"; with --share-after reads the clipboard again with the same
// read state and prints what `share` would; then keeps the clipboard (which
// X11 serves from this process) for N seconds.
int run_apply(Args args);

// One read with `state`, printed as `share` prints it; the bytes go to
// `save_to` when it is not empty. False when the file cannot be written.
bool share_once(core::platform::SystemClipboard& clipboard,
                daemon::clipboard::ClipboardReadState& state,
                const daemon::clipboard::ClipboardReadSettings& settings,
                const std::string& save_to);

}  // namespace velkaro::tools::clip_probe
