#include "daemon/transfer/serve_offer_connection.hpp"

#include <utility>

#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/service_log.hpp"
#include "daemon/transfer/serve_offers.hpp"

namespace velkaro::daemon::transfer {
namespace {

asio::awaitable<Result<void>> serve(network::DataTarget target,
                                    std::shared_ptr<files::OfferQueue> offers, std::uint64_t token,
                                    runtime::Clock& clock) {
  const core::protocol::DataPurpose opening{core::protocol::DataServe{token}};
  auto connected = co_await network::connect_data_channel(std::move(target), opening, clock);
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  auto& stream = **connected;
  auto served = co_await network::on_connection_strand(
      stream, serve_offer_requests(stream, std::move(offers)));
  co_await network::on_connection_strand(stream, network::close_stream(stream));
  co_return served;
}

}  // namespace

asio::awaitable<void> serve_offer_connection(network::DataTarget target,
                                             std::shared_ptr<files::OfferQueue> offers,
                                             std::uint64_t token, runtime::Clock& clock) {
  auto served = co_await serve(std::move(target), std::move(offers), token, clock);
  if (!served) service_log().debug("Serving files to the server: {}", served.error().chain_text());
}

}  // namespace velkaro::daemon::transfer
