#include "daemon/seams.hpp"

namespace velkaro::daemon {

asio::awaitable<Result<void>> run_server_listener(SharedState, std::uint16_t, EventSender,
                                                  StatusSnapshot) {
  co_return fail(kNotAvailable);
}
asio::awaitable<Result<void>> client_round(std::string, SharedState, EventSender, StatusSnapshot,
                                           std::uint16_t) {
  co_return fail(kNotAvailable);
}

}  // namespace velkaro::daemon
