// clip-probe write: puts text, HTML, a PNG or files and prints the sequence
// number that follows. An X11 selection lives only as long as its owner, so
// there the probe stays and serves until another program takes the
// clipboard (RELEASED) or --seconds N pass.

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "core/platform/png_codec.hpp"
#include "probe_output.hpp"

namespace velkaro::tools::clip_probe {
namespace {

int write_usage() {
  std::cerr << "usage: clip-probe write --text T | --html H [--text T] | --png FILE | "
               "--files P... [--seconds N]\n";
  return 2;
}

struct WriteArgs {
  std::optional<std::string> text, html, png;
  std::vector<std::filesystem::path> files;
  bool has_files = false;
  std::optional<long> seconds;
};

std::optional<WriteArgs> parse(Args args) {
  WriteArgs w;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--files") {
      w.has_files = true;
      while (i + 1 < args.size() && !args[i + 1].starts_with("--"))
        w.files.push_back(path_of_text(args[++i]));
      continue;
    }
    if (!has_value) return std::nullopt;
    const std::string value(args[++i]);
    if (a == "--text") {
      w.text = value;
    } else if (a == "--html") {
      w.html = value;
    } else if (a == "--png") {
      w.png = value;
    } else if (a == "--seconds") {
      long n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc{} || end != value.data() + value.size() || n < 0) return std::nullopt;
      w.seconds = n;
    } else {
      return std::nullopt;
    }
  }
  const int kinds = (w.html || w.text ? 1 : 0) + (w.png ? 1 : 0) + (w.has_files ? 1 : 0);
  if (kinds != 1) return std::nullopt;
  return w;
}

Result<void> put(core::platform::SystemClipboard& clipboard, const WriteArgs& w) {
  if (w.has_files) return clipboard.put_files(w.files);
  if (w.html) return clipboard.put_html(*w.html, w.text);
  if (w.text) return clipboard.put_text(*w.text);
  std::ifstream in(path_of_text(*w.png), std::ios::binary);
  if (!in) return fail("cannot read " + *w.png);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
  auto image = core::platform::decode_png_image(png);
  if (!image) return fail(std::move(image).error());
  return clipboard.put_image(*image, png);
}

}  // namespace

int run_write(Args args) {
  const auto w = parse(args);
  if (!w) return write_usage();
  auto clipboard = open_clipboard();
  if (!clipboard) return 1;
  if (auto done = put(*clipboard, *w); !done) {
    std::cerr << "clip-probe: " << done.error().chain_text() << "\n";
    return 1;
  }
  const std::uint32_t ours = clipboard->sequence_number();
  print_sequence(ours);
#ifndef _WIN32
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(w->seconds.value_or(0));
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (w->seconds && std::chrono::steady_clock::now() >= until) break;
    if (ours != 0 && clipboard->sequence_number() != ours) {
      std::cout << "RELEASED" << std::endl;
      break;
    }
  }
#endif
  return 0;
}

}  // namespace velkaro::tools::clip_probe
