#include "daemon/service/server_data_connection.hpp"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <utility>

#include "core/ids.hpp"
#include "daemon/files/local_offers.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/service_log.hpp"
#include "daemon/transfer/relay_fetch.hpp"
#include "daemon/transfer/serve_offers.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::service {
namespace {

namespace proto = core::protocol;

void close_stream(network::TlsStream& stream) {
  std::error_code ignored;
  stream.lowest_layer().close(ignored);
}

asio::awaitable<bool> has_input_connection(const clipboard::ClipboardShare* share,
                                           MachineId machine, const std::string& fingerprint) {
  if (!share || !share->clients) co_return false;
  auto table = co_await share->clients->lock();
  const auto entry = table->find(machine);
  co_return entry != table->end() && entry->second.fingerprint == fingerprint;
}

bool offers_here(files::OfferQueue* offers, std::uint64_t offer) {
  if (!offers) return false;
  std::lock_guard lock(offers->mu);
  return files::has_offer(*offers, offer);
}

// A fetch: this machine's own copy is served here, another machine's is
// relayed from it.
asio::awaitable<Result<void>> fetch(DataConnectionInputs& in,
                                    std::shared_ptr<files::OfferQueue> offers,
                                    std::uint64_t offer) {
  if (offers_here(offers.get(), offer)) {
    co_return co_await transfer::serve_offer_requests(*in.stream, std::move(offers));
  }
  const auto owner = in.share ? clipboard::offer_owner(*in.share, offer) : std::nullopt;
  if (!owner) co_return fail(std::string(transfer::kNoLongerOffered));
  auto served = co_await transfer::relay_fetch(in.share, *owner, offer, *in.clock);
  if (!served) co_return std::unexpected(std::move(served.error()));
  auto owner_stream = std::move(*served);
  auto joined = co_await transfer::join_streams(*in.stream, *owner_stream);
  close_stream(*owner_stream);
  co_return joined;
}

}  // namespace

asio::awaitable<void> serve_data_connection(DataConnectionInputs in) {
  const MachineId machine = in.open.machine_id;
  if (machine == core::kLocalMachine) {
    const auto text = fmt::format(
        "Refused a data connection from {}: it names machine 0, which stands for this machine",
        in.address);
    service_log().warn("{}", text);
    close_stream(*in.stream);
    co_await push_daemon_log(in.state, in.events, "warn", "Network", text);
    co_return;
  }
  std::shared_ptr<files::OfferQueue> offers;
  {
    auto guard = co_await in.state->read();
    offers = guard->offers;
  }
  Result<void> outcome;
  if (!co_await has_input_connection(in.share.get(), machine, in.fingerprint)) {
    outcome = fail(std::string(kNoInputConnection));
  } else if (const auto* serve = std::get_if<proto::DataServe>(&in.open.purpose)) {
    // Handed over or dropped, without a word either way.
    transfer::hand_over_serve(*in.share, serve->token, machine, std::move(in.stream));
    co_return;
  } else {
    outcome =
        co_await fetch(in, std::move(offers), std::get<proto::DataFetch>(in.open.purpose).offer);
  }
  if (in.stream) close_stream(*in.stream);
  if (!outcome)
    service_log().debug("Data connection from {}: {}", in.address, outcome.error().text());
}

}  // namespace velkaro::daemon::service
