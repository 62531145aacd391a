#include "daemon/transfer/copy_limits.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/protocol/clipboard_content.hpp"
#include "daemon/files/copy_walk.hpp"
#include "daemon/files/format_size.hpp"

namespace velkaro::daemon::transfer {

std::uint64_t copy_limit_bytes(const settings::DaemonSettings& settings) {
  constexpr std::uint64_t kMiB = 1'048'576;
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  return settings.copy_limit_mb >= (std::uint64_t{1} << 44) ? kLargest
                                                            : settings.copy_limit_mb * kMiB;
}

std::optional<std::uint64_t> listed_total(std::span<const core::protocol::ClipboardFile> files) {
  std::uint64_t total = 0;
  for (const auto& file : files) {
    if (!file.size) continue;
    if (*file.size > std::numeric_limits<std::uint64_t>::max() - total) return std::nullopt;
    total += *file.size;
  }
  return total;
}

std::string over_copy_limit(std::optional<std::uint64_t> total, std::uint64_t limit) {
  // A sum past 2^64 shows as the largest size there is.
  const auto shown = total.value_or(std::numeric_limits<std::uint64_t>::max());
  return fmt::format("the copy takes {}, over the {} this machine accepts",
                     files::format_size(shown), files::format_size(limit));
}

Result<void> check_copy_allowed(std::span<const std::uint8_t> copy, std::uint64_t limit,
                                bool share_files) {
  auto content = core::protocol::decode_clipboard_content(copy);
  if (!content) return fail(content.error().to_error());
  const auto total = listed_total(content->files);
  if (!share_files) return fail("files are turned off on this machine");
  if (content->files.size() > files::kMaxCopyEntries) return fail(files::kTooManyEntries);
  if (!total || *total > limit) return fail(over_copy_limit(total, limit));
  return {};
}

}  // namespace velkaro::daemon::transfer
