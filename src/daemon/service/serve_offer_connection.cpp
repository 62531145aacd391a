#include "daemon/service/serve_offer_connection.hpp"

#include "runtime/logging.hpp"

namespace velkaro::daemon::service {

asio::awaitable<void> serve_offer_connection(ServeOfferStart start) {
  runtime::make_module_logger("velkaro_daemon::service")
      ->debug("Serving files to the server: offer {} is not served in this build", start.offer);
  co_return;
}

}  // namespace velkaro::daemon::service
