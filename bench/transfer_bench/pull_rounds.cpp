// transfer_bench --pull: pulling copies through the pull task over loopback
// TLS, in one run:
//   stream      a plain TLS 1.3 stream of 1 GiB written in 256 KiB pieces and
//               read into a 256 KiB buffer, the baseline;
//   pull        one reader thread reading every file of a copy start to end
//               through pull_range_blocking, served by the serve loop from
//               files on tmpfs (/dev/shm, else the temporary folder): one
//               1 GiB file, and 1,024 files of 1 MiB, each in 1 MiB and in
//               64 KiB pieces.
//   fetch       the same files fetched straight from the serve loop, 32
//               Requests ahead, into one 256 KiB buffer: what the serving
//               end gives without the pull task;
// They alternate, three rounds of each, so that a busy spell of the machine
// weighs on all; each round gives a ratio of the pull's bytes per second to
// the baseline's, and the middle one is printed as "pull/stream <shape>
// <piece> <ratio>", followed by the pull's ratio to the fetch and the best
// rates, and the most the resident memory grew while a pull ran.
//
// The files live in memory, so the figure leaves out the disk, as a copy
// whose files are in the page cache does; the serve loop reads them on the
// blocking pool while it sends the block before.

#include "pull_rounds.hpp"

#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/rss_peak.hpp"
#include "../support/tls_pair.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/files/local_offers.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/transfer/pull_task.hpp"
#include "daemon/transfer/serve_offers.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace net = velkaro::daemon::network;
namespace security = velkaro::daemon::security;
namespace transfer = velkaro::daemon::transfer;
namespace files = velkaro::daemon::files;
namespace proto = velkaro::core::protocol;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace vb = velkaro::bench;

constexpr std::uint64_t kStreamSize = 1ull << 30;

asio::awaitable<void> serve(std::shared_ptr<net::TlsStream> s,
                            std::shared_ptr<files::OfferQueue> offers) {
  (void)co_await transfer::serve_offer_requests(*s, std::move(offers));
}

struct Bench {
  velkaro::runtime::Runtime rt{4};
  std::shared_ptr<const security::LocalIdentity> server_id = vb::make_identity("server");
  std::shared_ptr<const security::LocalIdentity> client_id = vb::make_identity("client");
  std::filesystem::path dir;
  velkaro::daemon::SharedState state;
  velkaro::daemon::EventSender events =
      velkaro::runtime::broadcast_channel<velkaro::ipc::messages::IpcEvent>(64);

  Bench() {
    const std::filesystem::path shm = "/dev/shm";
    const auto base =
        std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    dir = base / ("velkaro-pull-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "config");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    auto made = velkaro::daemon::new_daemon_state("bench");
    if (!made) throw std::runtime_error(made.error().text());
    state = velkaro::daemon::share_state(std::move(*made));
  }
  ~Bench() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Bytes per second of the plain stream.
  double stream_rate() {
    auto ends = rt.block_on(vb::connect_tls_ends(rt.executor(), *server_id, *client_id));
    return static_cast<double>(kStreamSize) / vb::seconds(vb::plain_stream_time(ends, kStreamSize));
  }

  // Writes `count` files of `size` bytes and returns the copy's content.
  proto::ClipboardContent make_copy(const std::string& shape, std::size_t count, std::uint64_t size,
                                    std::shared_ptr<files::OfferQueue>& offers) {
    proto::ClipboardContent content;
    std::vector<files::OfferedFile> offered;
    for (std::size_t f = 0; f < count; ++f) {
      const auto path = dir / shape / ("f" + std::to_string(f));
      vb::write_pattern(path, size);
      content.files.push_back({"f" + std::to_string(f), size, std::nullopt});
      offered.push_back({path});
    }
    offers = std::make_shared<files::OfferQueue>();
    std::lock_guard lock(offers->mu);
    content.offer = *files::add_offer(*offers, std::move(offered));
    return content;
  }

  transfer::DataConnector connector(std::shared_ptr<files::OfferQueue> offers) {
    return [offers, ex = rt.executor(), server = server_id,
            client =
                client_id]() -> asio::awaitable<velkaro::Result<std::unique_ptr<net::TlsStream>>> {
      auto ends = co_await vb::connect_tls_ends(ex, *server, *client);
      asio::co_spawn(ends.server->get_executor(), serve(ends.server, offers), asio::detached);
      co_return std::move(ends.client);
    };
  }

  // Bytes per second of fetching every file of the copy straight from the
  // serve loop, 32 Requests ahead, each answer read into one 256 KiB buffer:
  // what the serving end gives without a pull task in between.
  double fetch_rate(const proto::ClipboardContent& content,
                    std::shared_ptr<files::OfferQueue> offers) {
    auto ends = rt.block_on(vb::connect_tls_ends(rt.executor(), *server_id, *client_id));
    asio::co_spawn(ends.server->get_executor(), serve(ends.server, std::move(offers)),
                   asio::detached);
    const auto start = Clock::now();
    const auto total = asio::co_spawn(ends.client->get_executor(), fetch_all(*ends.client, content),
                                      asio::use_future)
                           .get();
    if (total != copy_size(content)) throw std::runtime_error("the fetch came short");
    return static_cast<double>(total) / vb::seconds_since(start);
  }

  static std::uint64_t copy_size(const proto::ClipboardContent& content) {
    std::uint64_t total = 0;
    for (const auto& f : content.files) total += *f.size;
    return total;
  }

  static asio::awaitable<bool> ask(net::TlsStream& s, const proto::ClipboardContent& content,
                                   std::uint32_t f) {
    const proto::DataMessage request{
        proto::DataRequest{*content.offer, f, 0, *content.files[f].size}};
    co_return static_cast<bool>(co_await net::send_data_message(s, request));
  }

  static asio::awaitable<std::uint64_t> fetch_all(net::TlsStream& s,
                                                  const proto::ClipboardContent& content) {
    const auto n = static_cast<std::uint32_t>(content.files.size());
    std::vector<std::uint8_t> buffer(vb::kStreamPiece);
    std::uint64_t total = 0;
    std::uint32_t asked = 0;
    for (; asked < std::min<std::uint32_t>(n, transfer::kPullWindow); ++asked) {
      if (!co_await ask(s, content, asked)) co_return total;
    }
    for (std::uint32_t f = 0; f < n; ++f) {
      if (asked < n && !co_await ask(s, content, asked++)) co_return total;
      auto answer = co_await net::read_data_message(s);
      if (!answer || !*answer || !std::holds_alternative<proto::DataReady>(**answer))
        co_return total;
      for (auto left = std::get<proto::DataReady>(**answer).length; left > 0;) {
        std::error_code ec;
        const auto got = co_await s.async_read_some(
            asio::buffer(buffer.data(), std::min<std::uint64_t>(left, buffer.size())),
            asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return total;
        left -= got;
        total += got;
      }
    }
    co_return total;
  }

  // Bytes per second of one reader pulling every file of the copy in order.
  double pull_rate(const proto::ClipboardContent& content,
                   std::shared_ptr<files::OfferQueue> offers, std::uint64_t piece) {
    auto requester =
        transfer::start_pull(rt.executor(), content, connector(std::move(offers)), events, state);
    if (!requester) throw std::runtime_error(requester.error().text());
    std::uint64_t total = 0;
    const auto start = Clock::now();
    for (std::uint32_t f = 0; f < content.files.size(); ++f) {
      for (std::uint64_t offset = 0;;) {
        auto got = transfer::pull_range_blocking(*requester, f, offset, piece);
        if (!got) throw std::runtime_error("a read failed: " + got.error().text());
        if (got->empty()) break;
        offset += got->size();
      }
      total += *content.files[f].size;
    }
    const double rate = static_cast<double>(total) / vb::seconds_since(start);
    return rate;
  }
};

}  // namespace

int run_pull_rounds() {
  try {
    Bench bench;
    struct Shape {
      std::string name;
      std::size_t count;
      std::uint64_t size;
    };
    const Shape shapes[] = {{"1GiB", 1, 1ull << 30}, {"1024x1MiB", 1024, 1ull << 20}};
    struct Piece {
      std::string name;
      std::uint64_t size;
    };
    const Piece pieces[] = {{"1MiB", 1ull << 20}, {"64KiB", 65'536}};
    for (const auto& shape : shapes) {
      std::shared_ptr<files::OfferQueue> offers;
      const auto content = bench.make_copy(shape.name, shape.count, shape.size, offers);
      for (const auto& piece : pieces) {
        std::vector<double> to_stream;
        std::vector<double> to_fetch;
        double stream = 0;
        double fetch = 0;
        double pull = 0;
        double growth = 0;
        for (int round = 0; round < 3; ++round) {
          const double s = bench.stream_rate();
          const double f = bench.fetch_rate(content, offers);
          velkaro::bench::RssPeak rss;
          const double p = bench.pull_rate(content, offers, piece.size);
          growth = std::max(growth, rss.stop());
          to_stream.push_back(p / s);
          to_fetch.push_back(p / f);
          stream = std::max(stream, s);
          fetch = std::max(fetch, f);
          pull = std::max(pull, p);
        }
        std::sort(to_stream.begin(), to_stream.end());
        std::sort(to_fetch.begin(), to_fetch.end());
        std::printf("pull/stream %s %s %.2f\n", shape.name.c_str(), piece.name.c_str(),
                    to_stream[1]);
        std::printf("  pull/fetch %.2f; up to %.0f MB/s stream, %.0f fetch, %.0f pull\n",
                    to_fetch[1], stream / 1e6, fetch / 1e6, pull / 1e6);
        std::printf("  rss growth %.1f MiB\n", growth);
        std::fflush(stdout);
      }
      std::filesystem::remove_all(bench.dir / shape.name);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transfer_bench --pull: %s\n", e.what());
    return 1;
  }
  return 0;
}
