// page-files-gen: writes the C++ source that embeds the web page's files.
//
//   page-files-gen --dist FOLDER --out FILE.cpp [--depfile FILE.d]
//
// Every regular file under FOLDER becomes one entry, keyed by its path from
// the folder beginning with "/", compressed as one brotli stream at quality
// 11. The keys go into a perfect-hash table (ui/config/page_file_slot.hpp).
// The depfile names every file read, so the source is made again whenever
// the page changes.
//
// Runs on the build machine. Exit status 0, or 1 with a line on stderr.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ui/config/page_file_slot.hpp"

namespace {

namespace fs = std::filesystem;
using velkaro::ui::config::page_file_slot;

struct PageInput {
  std::string key;
  fs::path path;
  std::string bytes;
  std::string compressed;
};

[[noreturn]] void die(const std::string& text) {
  std::cerr << "page-files-gen: " << text << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) die("cannot read " + path.string());
  return bytes;
}

BrotliEncoderMode mode_for(std::string_view key) {
  if (key.ends_with(".woff") || key.ends_with(".woff2")) return BROTLI_MODE_FONT;
  if (key.ends_with(".html") || key.ends_with(".js") || key.ends_with(".css") ||
      key.ends_with(".svg") || key.ends_with(".json") || key.ends_with(".txt")) {
    return BROTLI_MODE_TEXT;
  }
  return BROTLI_MODE_GENERIC;
}

std::string compress(const PageInput& input) {
  std::string out(BrotliEncoderMaxCompressedSize(input.bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode_for(input.key),
                             input.bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(input.bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    die("cannot compress " + input.path.string());
  }
  out.resize(size);
  return out;
}

std::vector<PageInput> read_page(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) die(dist.string() + " is not a folder");
  std::vector<PageInput> inputs;
  for (fs::recursive_directory_iterator it(dist, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string key = "/" + fs::relative(it->path(), dist).generic_string();
    inputs.push_back({std::move(key), it->path(), read_file(it->path()), {}});
  }
  if (ec) die("cannot list " + dist.string() + ": " + ec.message());
  std::sort(inputs.begin(), inputs.end(),
            [](const PageInput& a, const PageInput& b) { return a.key < b.key; });
  for (auto& input : inputs) input.compressed = compress(input);
  return inputs;
}

struct Slots {
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;
};

// The smallest power of two at least twice the key count, grown until a
// seed spreads every key to a slot of its own.
Slots perfect_slots(const std::vector<PageInput>& inputs) {
  if (inputs.empty()) return {};
  std::size_t count = 1;
  while (count < 2 * inputs.size()) count *= 2;
  for (;; count *= 2) {
    for (std::uint64_t seed = 0; seed < 100000; ++seed) {
      std::vector<std::int32_t> slots(count, -1);
      bool clash = false;
      for (std::size_t i = 0; i < inputs.size() && !clash; ++i) {
        auto& slot = slots[page_file_slot(inputs[i].key, seed, count)];
        clash = slot >= 0;
        slot = static_cast<std::int32_t>(i);
      }
      if (!clash) return {seed, std::move(slots)};
    }
  }
}

// A C++ string literal of arbitrary bytes: printable characters as they
// are, the rest as three-digit octal escapes, which cannot run on into the
// character after them.
void write_literal(std::ostream& out, std::string_view bytes) {
  constexpr std::size_t kPerLine = 96;
  std::size_t column = 0;
  out << "    \"";
  for (unsigned char c : bytes) {
    if (column >= kPerLine) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      ++column;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out << escape;
      column += 4;
    }
  }
  out << "\"";
}

std::string table_source(const std::vector<PageInput>& inputs) {
  const auto slots = perfect_slots(inputs);
  std::ostringstream out;
  out << "// Made by page-files-gen from the web page's build output; not edited by hand.\n"
         "#include \"ui/config/page_files.hpp\"\n\n"
         "namespace velkaro::ui::config {\n\n";
  if (inputs.empty()) {
    out << "const PageFileTable& embedded_page_files() {\n"
           "  static constexpr PageFileTable table{};\n"
           "  return table;\n"
           "}\n\n"
           "}  // namespace velkaro::ui::config\n";
    return out.str();
  }
  out << "namespace {\n\n";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    out << "// " << inputs[i].key << "\n"
        << "constexpr char kFile" << i << "[] =\n";
    write_literal(out, inputs[i].compressed);
    out << ";\n\n";
  }
  out << "constexpr PageFileEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    out << "    {\"" << inputs[i].key << "\", {kFile" << i << ", sizeof kFile" << i << " - 1}, "
        << inputs[i].bytes.size() << "u},\n";
  }
  out << "};\n\nconstexpr std::int32_t kSlots[] = {";
  for (std::size_t i = 0; i < slots.slots.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << slots.slots[i] << ",";
  }
  out << "\n};\n\n}  // namespace\n\n"
      << "const PageFileTable& embedded_page_files() {\n"
      << "  static constexpr PageFileTable table{kEntries, kSlots, " << slots.seed << "u};\n"
      << "  return table;\n"
      << "}\n\n"
      << "}  // namespace velkaro::ui::config\n";
  return out.str();
}

// Make's rule syntax: spaces and '#' escaped with a backslash, '$' doubled.
std::string depfile_path(const fs::path& path) {
  std::string escaped;
  for (char c : fs::absolute(path).generic_string()) {
    if (c == ' ' || c == '#' || c == '\\') escaped += '\\';
    if (c == '$') escaped += '$';
    escaped += c;
  }
  return escaped;
}

// Through a temporary file, so that a build that stops half way leaves no
// half-written source behind.
void write_file(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) die("cannot write " + temporary.string());
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) die("cannot write " + path.string() + ": " + ec.message());
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> dist;
  std::optional<fs::path> out;
  std::optional<fs::path> depfile;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--dist" && has_value) {
      dist = argv[++i];
    } else if (arg == "--out" && has_value) {
      out = argv[++i];
    } else if (arg == "--depfile" && has_value) {
      depfile = argv[++i];
    } else {
      die("unknown argument " + std::string(arg));
    }
  }
  if (!out || !dist) die("usage: page-files-gen --dist FOLDER --out FILE.cpp [--depfile FILE.d]");

  const auto inputs = read_page(*dist);
  write_file(*out, table_source(inputs));
  if (depfile) {
    std::string rule = depfile_path(*out) + ":";
    for (const auto& input : inputs) rule += " \\\n  " + depfile_path(input.path);
    write_file(*depfile, rule + "\n");
  }
  return 0;
}
