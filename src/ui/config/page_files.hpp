#pragma once

// The web page's files, compiled into the program: each file one brotli
// stream, found by its path from the page's root ("/index.html") through a
// perfect-hash table that the build generates from the page's build output.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ui::config {

struct PageFileEntry {
  std::string_view key;         // "/assets/index-CJw3e45C.js"
  std::string_view compressed;  // one brotli stream
  std::uint64_t size;           // the file's bytes once decompressed
};

// `slots` has a power-of-two size; each holds an index into `entries` or -1.
// A table without entries has no slots.
struct PageFileTable {
  std::span<const PageFileEntry> entries;
  std::span<const std::int32_t> slots;
  std::uint64_t seed = 0;
};

// The table that the build embedded: the page's files where the build tree
// builds the page, none elsewhere.
const PageFileTable& embedded_page_files();

// The entry with exactly this key, or none. Nothing is decoded or read from
// disk: a key that is not in the table is simply not found.
const PageFileEntry* find_page_file(const PageFileTable& table, std::string_view key);

// The content type that the window is told for a key, by its extension.
std::string_view page_content_type(std::string_view key);

struct PageFile {
  std::string bytes;
  std::string_view content_type;
};

// The decompressed file of exactly this key: none when there is no such
// key, an error (also logged) when its stream does not decode to the stored
// size.
Result<std::optional<PageFile>> page_file(const PageFileTable& table, std::string_view key);

}  // namespace velkaro::ui::config
