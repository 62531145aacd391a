#pragma once
// The copies of files this machine offers to the others: each copied list
// with its local paths under a random identifier that travels in the
// clipboard content, so that a machine pasting the copy can ask for file N of
// offer X over a data connection. Only the four newest offers are kept.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/result.hpp"

namespace velkaro::daemon::files {

// One entry of an offer, in the order of the content's file list: the local
// path of a file, or none for a folder (which has no contents to serve).
struct OfferedFile {
  std::optional<std::filesystem::path> path;
};

struct LocalOffer {
  std::vector<OfferedFile> files;
  std::uint64_t id = 0;
  // A hash of the copied entries made by the clipboard reader; offers without
  // one are never reused.
  std::optional<std::uint64_t> fingerprint;
};

inline constexpr std::size_t kMaxOffers = 4;

// The offers, newest first. The operations below work on the queue while the
// caller holds `mu`, taken for one call and released at once; it is never held
// across a wait.
struct OfferQueue {
  std::mutex mu;
  std::deque<LocalOffer> offers;
};

// Whether two paths name the same entry component by component: forward and
// backward slashes, repeated separators and "." components do not matter, a
// leading separator does, and each component compares by its exact text.
bool same_offered_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The identifier of the newest offer with fingerprint `fingerprint` and the
// same entries as `files`, moved to the front; else of a new offer of `files`.
// A new offer's identifier is random: when the system's random source fails,
// "Could not number the offer" with its cause, and the queue is unchanged.
Result<std::uint64_t> find_or_add_offer(OfferQueue& queue, std::vector<OfferedFile> files,
                                        std::uint64_t fingerprint);

// The identifier of a new offer of `files`, without a fingerprint; fails as
// find_or_add_offer does.
Result<std::uint64_t> add_offer(OfferQueue& queue, std::vector<OfferedFile> files);

// The path of entry `index` of offer `id`; none when the offer is gone, the
// index is past its list or the entry is a folder.
std::optional<std::filesystem::path> find_offered_file(const OfferQueue& queue, std::uint64_t id,
                                                       std::uint32_t index);

bool has_offer(const OfferQueue& queue, std::uint64_t id);

}  // namespace velkaro::daemon::files
