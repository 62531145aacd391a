#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>

#include "content_commands.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "daemon/clipboard/read_local_clipboard.hpp"
#include "daemon/settings/settings_types.hpp"

namespace velkaro::tools::clip_probe {

namespace {

int share_usage() {
  std::fprintf(stderr, "usage: clip-probe share [--limit-mb N] [--no-files] [--save FILE]\n");
  return 2;
}

}  // namespace

bool share_once(core::platform::SystemClipboard& clipboard,
                daemon::clipboard::ClipboardReadState& state,
                const daemon::clipboard::ClipboardReadSettings& settings,
                const std::string& save_to) {
  auto outcome = daemon::clipboard::read_local_clipboard(clipboard, state, settings);
  if (!outcome) {
    std::printf("REFUSED %s\n", outcome.error().chain_text().c_str());
  } else if (!*outcome) {
    std::printf("NOTHING\n");
  } else {
    const auto& sent = **outcome;
    std::printf("CONTENT %s\n", sent.summary.c_str());
    auto content = core::protocol::decode_clipboard_content(sent.bytes);
    if (content && content->offer) {
      std::printf("OFFER %llu\n", static_cast<unsigned long long>(*content->offer));
    }
    if (!save_to.empty()) {
      std::ofstream out(save_to, std::ios::binary);
      out.write(reinterpret_cast<const char*>(sent.bytes.data()),
                static_cast<std::streamsize>(sent.bytes.size()));
      if (!out.flush()) {
        std::fprintf(stderr, "clip-probe: cannot write %s\n", save_to.c_str());
        return false;
      }
    }
  }
  std::fflush(stdout);
  return true;
}

int run_share(Args args) {
  daemon::settings::DaemonSettings defaults;
  std::string save_to;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-files") {
      defaults.share_files = false;
    } else if (args[i] == "--limit-mb" && i + 1 < args.size()) {
      const auto text = args[++i];
      const auto [end, ec] =
          std::from_chars(text.data(), text.data() + text.size(), defaults.copy_limit_mb);
      if (ec != std::errc() || end != text.data() + text.size()) return share_usage();
    } else if (args[i] == "--save" && i + 1 < args.size()) {
      save_to = std::string(args[++i]);
    } else {
      return share_usage();
    }
  }
  auto clipboard = core::platform::platform_system_clipboard();
  if (!clipboard) {
    std::fprintf(stderr, "clip-probe: %s\n", clipboard.error().chain_text().c_str());
    return 1;
  }
  daemon::clipboard::ClipboardReadState state;
  state.offers = std::make_shared<daemon::files::OfferQueue>();
  return share_once(**clipboard, state, daemon::clipboard::clipboard_read_settings(defaults),
                    save_to)
             ? 0
             : 1;
}

}  // namespace velkaro::tools::clip_probe
