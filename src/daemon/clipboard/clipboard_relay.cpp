#include "daemon/clipboard/clipboard_relay.hpp"

#include <utility>

namespace velkaro::daemon::clipboard {

std::optional<ClipboardDelivery> set_latest_clipboard(ClipboardRelay& relay, core::MachineId from,
                                                      SharedContent content) {
  relay.generation = relay.latest ? relay.generation + 1 : 1;
  relay.latest = std::move(content);
  relay.delivered.insert_or_assign(from, relay.generation);
  if (relay.active == from) return std::nullopt;
  return take_clipboard_for(relay, relay.active);
}

std::optional<ClipboardDelivery> take_clipboard_for(ClipboardRelay& relay, core::MachineId m) {
  if (!relay.latest) return std::nullopt;
  const auto had = relay.delivered.find(m);
  if (had != relay.delivered.end() && had->second == relay.generation) return std::nullopt;
  relay.delivered.insert_or_assign(m, relay.generation);
  return ClipboardDelivery{relay.latest, m, relay.generation};
}

}  // namespace velkaro::daemon::clipboard
