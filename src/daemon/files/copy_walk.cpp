#include "daemon/files/copy_walk.hpp"

#include <algorithm>
#include <utility>

#include "daemon/files/format_size.hpp"
#include "daemon/files/local_entry.hpp"
#include "daemon/files/sip_hasher.hpp"

namespace velkaro::daemon::files {

namespace {

std::unexpected<CopyWalkError> refuse(std::string text) {
  return std::unexpected(CopyWalkError{true, Error(std::move(text))});
}
std::unexpected<CopyWalkError> failed(Error error) {
  return std::unexpected(CopyWalkError{false, std::move(error)});
}

void hash_path(SipHasher13& hasher, const std::filesystem::path& path) {
  const auto& native = path.native();
  hasher.write_u64(native.size());
  hasher.write(std::span(reinterpret_cast<const std::uint8_t*>(native.data()),
                         native.size() * sizeof(native[0])));
}

}  // namespace

std::expected<CopyWalk, CopyWalkError> walk_copied_files(
    std::span<const std::filesystem::path> paths, std::uint64_t copy_limit) {
  std::vector<CopiedEntry> stack;
  stack.reserve(paths.size());
  for (const auto& path : paths) {
    auto name = path_to_text(path);
    if (!name) return failed(std::move(name.error()));
    stack.push_back(CopiedEntry{std::move(*name), path, std::nullopt});
  }
  CopyWalk walk;
  SipHasher13 fingerprint;
  while (!stack.empty()) {
    CopiedEntry entry = std::move(stack.back());
    stack.pop_back();
    const auto info = local_entry_info(entry.local_path);
    if (!info) {
      return failed(
          Error(info.error()).context(path_display_text(entry.local_path) + " cannot be read"));
    }
    // Links are not followed; pipes, sockets and devices have nothing to copy
    // (reading one would block or never end).
    if (info->kind == LocalEntryKind::kLink || info->kind == LocalEntryKind::kOther) continue;
    if (info->kind == LocalEntryKind::kFolder) {
      auto inside = list_folder(entry.local_path);
      if (!inside) return failed(std::move(inside.error()));
      for (auto& child : *inside) {
        auto name = path_to_text(child);
        if (!name) return failed(std::move(name.error()));
        stack.push_back(CopiedEntry{entry.name + "/" + *name, std::move(child), std::nullopt});
      }
    } else {
      // A sum past 2^64 is over every limit.
      const bool overflow = walk.total > UINT64_MAX - info->size;
      walk.total = overflow ? UINT64_MAX : walk.total + info->size;
      if (overflow || walk.total > copy_limit) {
        return refuse("the copied files are over the " + format_size(copy_limit) + " limit");
      }
      hash_path(fingerprint, entry.local_path);
      fingerprint.write_u64(info->size);
      fingerprint.write_u64(static_cast<std::uint64_t>(info->last_write));
      entry.size = info->size;
    }
    walk.entries.push_back(std::move(entry));
    if (walk.entries.size() > kMaxCopyEntries) return refuse(kTooManyEntries);
  }
  std::stable_sort(walk.entries.begin(), walk.entries.end(),
                   [](const CopiedEntry& a, const CopiedEntry& b) { return a.name < b.name; });
  walk.fingerprint = fingerprint.finish();
  return walk;
}

}  // namespace velkaro::daemon::files
