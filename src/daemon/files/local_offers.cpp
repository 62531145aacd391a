#include "daemon/files/local_offers.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "daemon/security/random_number.hpp"

namespace velkaro::daemon::files {
namespace {

// The components of a path's text, split at either slash, without empty and
// "." components; a leading separator becomes a first component of its own.
std::vector<std::u8string> path_components(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  std::vector<std::u8string> parts;
  if (!text.empty() && (text.front() == u8'/' || text.front() == u8'\\')) parts.emplace_back(u8"/");
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(u8"/\\", start);
    if (end == std::u8string::npos) end = text.size();
    std::u8string part = text.substr(start, end - start);
    if (!part.empty() && part != u8".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

bool same_entry(const OfferedFile& a, const OfferedFile& b) {
  if (a.path.has_value() != b.path.has_value()) return false;
  return !a.path || same_offered_path(*a.path, *b.path);
}

bool same_entries(const std::vector<OfferedFile>& a, const std::vector<OfferedFile>& b) {
  return std::ranges::equal(a, b, same_entry);
}

Result<std::uint64_t> push_new_offer(OfferQueue& queue, std::vector<OfferedFile> files,
                                     std::optional<std::uint64_t> fingerprint) {
  const auto drawn = security::random_u64();
  if (!drawn) return fail(drawn.error().context("Could not number the offer"));
  const std::uint64_t id = *drawn;
  queue.offers.push_front(LocalOffer{std::move(files), id, fingerprint});
  while (queue.offers.size() > kMaxOffers) queue.offers.pop_back();
  return id;
}

}  // namespace

bool same_offered_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_components(a) == path_components(b);
}

Result<std::uint64_t> find_or_add_offer(OfferQueue& queue, std::vector<OfferedFile> files,
                                        std::uint64_t fingerprint) {
  const auto match = std::ranges::find_if(queue.offers, [&](const LocalOffer& offer) {
    return offer.fingerprint == fingerprint && same_entries(offer.files, files);
  });
  if (match == queue.offers.end()) return push_new_offer(queue, std::move(files), fingerprint);
  LocalOffer found = std::move(*match);
  queue.offers.erase(match);
  const std::uint64_t id = found.id;
  queue.offers.push_front(std::move(found));
  return id;
}

Result<std::uint64_t> add_offer(OfferQueue& queue, std::vector<OfferedFile> files) {
  return push_new_offer(queue, std::move(files), std::nullopt);
}

std::optional<std::filesystem::path> find_offered_file(const OfferQueue& queue, std::uint64_t id,
                                                       std::uint32_t index) {
  const auto offer =
      std::ranges::find_if(queue.offers, [&](const LocalOffer& o) { return o.id == id; });
  if (offer == queue.offers.end() || index >= offer->files.size()) return std::nullopt;
  return offer->files[index].path;
}

bool has_offer(const OfferQueue& queue, std::uint64_t id) {
  return std::ranges::any_of(queue.offers, [&](const LocalOffer& o) { return o.id == id; });
}

}  // namespace velkaro::daemon::files
