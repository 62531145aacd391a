#include "daemon/clipboard/server_clipboard.hpp"

#include <utility>

namespace velkaro::daemon::clipboard {

std::shared_ptr<ClipboardShare> new_clipboard_share(network::ClientTable clients) {
  auto share = std::make_shared<ClipboardShare>();
  share->clients = std::move(clients);
  return share;
}

void remember_offer_owner(ClipboardShare& share, std::uint64_t offer, MachineId machine) {
  std::lock_guard lock(share.mu);
  if (share.offer_owners.size() > 63) share.offer_owners.clear();
  share.offer_owners.insert_or_assign(offer, machine);
}

std::optional<MachineId> offer_owner(ClipboardShare& share, std::uint64_t offer) {
  std::lock_guard lock(share.mu);
  const auto it = share.offer_owners.find(offer);
  if (it == share.offer_owners.end()) return std::nullopt;
  return it->second;
}

}  // namespace velkaro::daemon::clipboard
