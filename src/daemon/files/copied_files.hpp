#pragma once
// The clipboard reader's step from the walked entries of a copy to the
// files a clipboard content carries.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/peer_records.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::files {

// One entry of a walked copy: its name as the receiver sees it, its path
// here, and its size when it is a file.
struct CopiedEntry {
  std::string name;
  std::filesystem::path local_path;
  std::optional<std::uint64_t> size;
};

// The content of each copied file (folders get none); the first file that
// cannot be read fails the whole call.
Result<std::vector<core::protocol::ClipboardFile>> read_copied_files(
    std::vector<CopiedEntry> entries);

}  // namespace velkaro::daemon::files
