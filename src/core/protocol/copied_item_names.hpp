#pragma once

// Naming the files and folders of a local copy, under Windows path rules on
// every platform, so that each build names and refuses the same paths.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace velkaro::core::protocol {

// The last component of a local path (UTF-16, as the clipboard gives it) as
// UTF-8, or nothing when the path ends in its drive, share, root or "..", or
// when that name holds an unpaired surrogate.
std::optional<std::string> shareable_name(std::u16string_view path);

struct CopiedItemName {
  std::string name;
  std::u16string local_path;
  friend bool operator==(const CopiedItemName&, const CopiedItemName&) = default;
};

// One name per path, in order; fails with "{path} has no name that can be
// shared" for the first path without one, and then names nothing.
Result<std::vector<CopiedItemName>> name_copied_items(std::span<const std::u16string> paths);

// UTF-16 to UTF-8 with every unpaired surrogate shown as U+FFFD.
std::string utf8_lossy(std::u16string_view text);

}  // namespace velkaro::core::protocol
