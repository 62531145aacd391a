#include "daemon/seams.hpp"

#include <unistd.h>

#include <array>

namespace velkaro::daemon {

Result<std::shared_ptr<const LocalIdentity>> load_or_create_identity(const std::string&) {
  return fail(kNotAvailable);
}

asio::awaitable<void> mdns_task(SharedState, EventSender, StatusSnapshot) { co_return; }

asio::awaitable<Result<void>> run_server_listener(SharedState, std::uint16_t, EventSender,
                                                  StatusSnapshot) {
  co_return fail(kNotAvailable);
}
asio::awaitable<Result<void>> client_round(std::string, SharedState, EventSender, StatusSnapshot,
                                           std::uint16_t) {
  co_return fail(kNotAvailable);
}

std::optional<std::string> host_name() {
  std::array<char, 256> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return std::nullopt;
  return std::string(buf.data());
}

}  // namespace velkaro::daemon
