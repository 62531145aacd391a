#include "daemon/service/server_clipboard.hpp"

#include <utility>

#include "runtime/logging.hpp"

namespace velkaro::daemon::service {

namespace {

spdlog::logger& service_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::service");
  return *logger;
}

struct Describe {
  std::string operator()(const ActiveMachineChanged& e) const {
    return "input moved from machine " + std::to_string(e.previous) + " to " +
           std::to_string(e.current);
  }
  std::string operator()(const ReceivedFrom& e) const {
    return std::to_string(e.content.size()) + " clipboard bytes from machine " +
           std::to_string(e.machine);
  }
  std::string operator()(const MachineLeft& e) const {
    return "machine " + std::to_string(e.machine) + " left";
  }
  std::string operator()(const RelayNotice& e) const { return "a notice \"" + e.title + "\""; }
};

}  // namespace

std::shared_ptr<ClipboardShare> new_clipboard_share(ClientTable clients) {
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

asio::awaitable<void> server_clipboard_task(SharedState state, ClientTable clients,
                                            std::shared_ptr<ClipboardShare> share,
                                            ServerClipboardReceiver queue, EventSender events) {
  (void)state;
  (void)clients;
  (void)share;
  (void)events;
  while (auto item = co_await queue.receive()) {
    service_log().debug("Clipboard queue: {}", std::visit(Describe{}, *item));
  }
}

}  // namespace velkaro::daemon::service
