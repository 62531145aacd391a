#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "daemon/network/frame_io.hpp"
#include "daemon/network/peer_link.hpp"
#include "runtime/logging.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/select.hpp"

namespace velkaro::daemon::network {
namespace {

spdlog::logger& link_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::network::link");
  return *logger;
}

bool record(runtime::WatchSender<std::uint8_t>& end, LinkEndReason reason) {
  return end.send_if_modified([reason](std::uint8_t& v) {
    if (v != detail::kLinkOpen) return false;
    v = static_cast<std::uint8_t>(reason);
    return true;
  });
}

// The write runs as a task of its own that reports its end, so that the
// writer can select between it, the time limit and the end state.
asio::awaitable<void> write_and_report(std::shared_ptr<LinkStream> stream,
                                       std::vector<std::uint8_t> frame,
                                       runtime::OneshotSender<Result<void>> done) {
  auto written = co_await stream->write_all(frame);
  done.send(std::move(written));
}

struct WriterState {
  std::shared_ptr<LinkStream> stream;
  runtime::Receiver<LinkItem> input;
  runtime::Receiver<LinkItem> bulk;
  std::shared_ptr<runtime::WatchSender<std::uint8_t>> end;
  runtime::Clock* clock;
};

asio::awaitable<void> link_task(std::shared_ptr<WriterState> w) {
  auto watcher = w->end->subscribe();
  for (;;) {
    if (w->end->borrow() != detail::kLinkOpen) break;
    auto ended = runtime::on_changed(watcher);
    auto input = runtime::on_receive(w->input);
    auto bulk = runtime::on_receive(w->bulk);
    std::optional<LinkItem> item;
    if (!w->bulk.finished()) {
      const std::size_t which =
          co_await runtime::select(runtime::SelectOrder::kFixed, ended, input, bulk);
      if (which == 0) continue;
      if (which == 1) {
        if (!input.value) {
          record(*w->end, LinkEndReason::ServerEndedConnection);
          break;
        }
        item = std::move(input.value);
      } else {
        if (!bulk.value) continue;  // the bulk queue ended; input alone from now on
        item = std::move(bulk.value);
      }
    } else {
      const std::size_t which =
          co_await runtime::select(runtime::SelectOrder::kFixed, ended, input);
      if (which == 0) continue;
      if (!input.value) {
        record(*w->end, LinkEndReason::ServerEndedConnection);
        break;
      }
      item = std::move(input.value);
    }
    if (!*item) {  // the close marker
      record(*w->end, LinkEndReason::ServerEndedConnection);
      break;
    }
    auto [done_tx, done_rx] = runtime::oneshot<Result<void>>();
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, write_and_report(w->stream, frame_bytes(**item), std::move(done_tx)),
                   asio::detached);
    auto ended_now = runtime::on_changed(watcher);
    auto finished = runtime::on_reply(done_rx);
    auto too_late = runtime::after(*w->clock, kLinkWriteLimit);
    const std::size_t which =
        co_await runtime::select(runtime::SelectOrder::kFixed, ended_now, finished, too_late);
    if (which == 0) {
      w->stream->cancel();
      break;
    }
    if (which == 2) {
      w->stream->cancel();
      record(*w->end, LinkEndReason::ClientTookNoData);
      break;
    }
    if (!finished.value || !*finished.value) {
      link_log().debug("Writing to a client failed: {}",
                       finished.value ? finished.value->error().text() : "the write was abandoned");
      record(*w->end, LinkEndReason::ConnectionClosed);
      break;
    }
  }
  // Closing the receivers refuses further frames; the stream goes with `w`.
  w->input.close();
  w->bulk.close();
}

}  // namespace

PeerLink spawn_link(asio::any_io_executor ex, std::unique_ptr<LinkStream> stream,
                    runtime::Clock& clock) {
  auto [input_tx, input_rx] = runtime::bounded_queue<LinkItem>(kInputQueueCapacity);
  auto [bulk_tx, bulk_rx] = runtime::bounded_queue<LinkItem>(kBulkQueueCapacity);
  auto end = std::make_shared<runtime::WatchSender<std::uint8_t>>(detail::kLinkOpen);
  auto heard = std::make_shared<detail::LastHeard>();
  heard->at = clock.now();

  auto writer = std::make_shared<WriterState>();
  writer->stream = std::move(stream);
  writer->input = std::move(input_rx);
  writer->bulk = std::move(bulk_rx);
  writer->end = end;
  writer->clock = &clock;
  asio::co_spawn(ex, link_task(std::move(writer)), [](std::exception_ptr e) {
    if (e) link_log().error("The writer of a client link failed");
  });

  auto shared = std::make_shared<detail::LinkShared>();
  shared->input = std::move(input_tx);
  shared->bulk = std::move(bulk_tx);
  shared->end = std::move(end);
  shared->heard = std::move(heard);
  shared->clock = &clock;
  return PeerLink(std::move(shared));
}

}  // namespace velkaro::daemon::network
