// clip-probe read: the sequence number and every format found, once or
// again and again.

#include <charconv>
#include <chrono>
#include <iostream>
#include <thread>

#include "commands.hpp"
#include "probe_output.hpp"

namespace velkaro::tools::clip_probe {
namespace {

bool parse_count(std::string_view text, long& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out >= 0;
}

// A read that failed is reported on stderr and counts as absent.
template <typename T>
std::optional<T> value_of(const char* what, Result<std::optional<T>> r) {
  if (!r) {
    std::cerr << what << ": " << r.error().chain_text() << "\n";
    return std::nullopt;
  }
  return std::move(*r);
}

void print_clipboard(core::platform::SystemClipboard& clipboard) {
  print_sequence(clipboard.sequence_number());
  if (auto files = value_of("files", clipboard.read_files()))
    for (const auto& f : *files) std::cout << "FILE " << escape_line(f.string()) << "\n";
  if (auto text = value_of("text", clipboard.read_text()))
    std::cout << "TEXT " << escape_line(*text) << "\n";
  if (auto html = value_of("html", clipboard.read_html()))
    std::cout << "HTML " << escape_line(*html) << "\n";
  if (auto image = value_of("image", clipboard.read_image()))
    std::cout << "IMAGE " << image->width << "x" << image->height << " "
              << sha256_hex(image->pixels) << "\n";
  std::cout << std::flush;
}

}  // namespace

int run_read(Args args) {
  long repeat = 1, every_ms = 500;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--repeat" && has_value && parse_count(args[i + 1], repeat)) {
      ++i;
    } else if (args[i] == "--every" && has_value && parse_count(args[i + 1], every_ms)) {
      ++i;
    } else {
      std::cerr << "usage: clip-probe read [--repeat N --every MS]\n";
      return 2;
    }
  }
  auto clipboard = open_clipboard();
  if (!clipboard) return 1;
  for (long round = 0; round < repeat; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
    print_clipboard(*clipboard);
  }
  return 0;
}

}  // namespace velkaro::tools::clip_probe
