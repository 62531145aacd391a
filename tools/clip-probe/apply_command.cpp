#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "content_commands.hpp"
#include "daemon/clipboard/apply_remote_content.hpp"
#include "daemon/settings/settings_types.hpp"
#include "runtime/atomic_file.hpp"

namespace velkaro::tools::clip_probe {

namespace {

int apply_usage() {
  std::fprintf(stderr, "usage: clip-probe apply FILE [--share-after] [--seconds N]\n");
  return 2;
}

}  // namespace

int run_apply(Args args) {
  if (args.empty() || args[0].starts_with("--")) return apply_usage();
  const std::string file(args[0]);
  bool share_after = false;
  unsigned seconds = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--share-after") {
      share_after = true;
    } else if (args[i] == "--seconds" && i + 1 < args.size()) {
      const auto text = args[++i];
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (ec != std::errc() || end != text.data() + text.size()) return apply_usage();
    } else {
      return apply_usage();
    }
  }
  auto bytes = runtime::read_file(file);
  if (!bytes) {
    std::fprintf(stderr, "clip-probe: %s\n", bytes.error().chain_text().c_str());
    return 1;
  }
  auto clipboard = core::platform::platform_system_clipboard();
  if (!clipboard) {
    std::fprintf(stderr, "clip-probe: %s\n", clipboard.error().chain_text().c_str());
    return 1;
  }
  daemon::clipboard::ClipboardReadState state;
  state.offers = std::make_shared<daemon::files::OfferQueue>();
  const auto settings =
      daemon::clipboard::clipboard_read_settings(daemon::settings::DaemonSettings{});
  const std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                              bytes->size());
  auto applied = daemon::clipboard::apply_remote_content(**clipboard, state, content, settings);
  if (!applied) {
    std::printf("ERROR %s\n", applied.error().chain_text().c_str());
    return 1;
  }
  std::printf("APPLIED %s\n", applied->c_str());
  std::fflush(stdout);
  if (share_after && !share_once(**clipboard, state, settings, {})) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}

}  // namespace velkaro::tools::clip_probe
