#pragma once
// Whether this machine takes a copy of files from another machine at all:
// files may be turned off, and the copy's listed sizes must stay within the
// copy limit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/protocol/peer_records.hpp"
#include "daemon/settings/settings_types.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

// The copy limit of the settings in bytes: copyLimitMb × 1 MiB, the largest
// u64 from 2^44 MB on.
std::uint64_t copy_limit_bytes(const settings::DaemonSettings& settings);

// The sum of the listed sizes (folders count 0); none when the sum does not
// fit in 64 bits, which a hostile or broken peer can announce and which is
// over any limit and any free space.
std::optional<std::uint64_t> listed_total(std::span<const core::protocol::ClipboardFile> files);

// "the copy takes <sum>, over the <limit> this machine accepts"
std::string over_copy_limit(std::optional<std::uint64_t> total, std::uint64_t limit);

// Fails with the decoder's error, "files are turned off on this machine"
// (whatever the sizes), "more than 10000 files and folders were copied", or
// the text of over_copy_limit. A sum equal to the limit passes.
Result<void> check_copy_allowed(std::span<const std::uint8_t> copy, std::uint64_t limit,
                                bool share_files);

}  // namespace velkaro::daemon::transfer
