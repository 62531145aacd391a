// How fast a copy of files is fetched whole, against what the same kind of
// connection carries at best. In one run on loopback, with the daemon's TLS
// contexts:
//   stream  a plain TLS 1.3 stream of 1 GiB written in 256 KiB pieces from
//           memory and read into a 256 KiB buffer: the baseline;
//   copy    the serving code answering receive_copy_files, which writes the
//           copy into the cache folder: one file of 1 GiB, and 1,024 files
//           of 1 MiB.
// Source and cache are on tmpfs (/dev/shm). Each shape runs five rounds of
// a stream followed by a copy, so that both see the machine as it was in
// that round; the ratio printed is the middle one of the rounds' ratios,
// with the lowest and highest beside it. Prints
//   stream tls {shape} {MB/s} MB/s      the best stream of the shape's rounds
//   copy {shape} {MB/s} MB/s            the best copy
//   copy/stream {shape} {ratio} (rounds {lowest} to {highest})
//   rss growth {shape} {MiB}    the most the resident memory grew in a round
//   pool round trip {kind} p50 {us} us p99 {us} us
//                               an empty file job's hand-over to the blocking
//                               pool and back, which a block of a copy pays
//                               when its connection's file lane has run dry
//                               (pool_round_trip.cpp)
// With --pull it measures the pull task instead (pull_rounds.cpp); other
// arguments are ignored (scripts/bench passes those of the Google
// benchmarks to every program).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "../support/rss_peak.hpp"
#include "../support/tls_pair.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "daemon/clipboard/clipboard_copy_destination.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/files/local_offers.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/transfer/receive_copy_files.hpp"
#include "daemon/transfer/serve_offers.hpp"
#include "pool_round_trip.hpp"
#include "pull_rounds.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"

namespace {

namespace fs = std::filesystem;
namespace net = velkaro::daemon::network;
namespace security = velkaro::daemon::security;
namespace transfer = velkaro::daemon::transfer;
namespace clipboard = velkaro::daemon::clipboard;
namespace files = velkaro::daemon::files;
namespace proto = velkaro::core::protocol;
namespace platform = velkaro::core::platform;
namespace event = velkaro::ipc::messages::event;
using asio::ip::tcp;
using velkaro::Result;
using Clock = std::chrono::steady_clock;
namespace vb = velkaro::bench;

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kMiB = 1ull << 20;
constexpr int kRounds = 5;

// A clipboard that takes the file list and keeps nothing.
class NullClipboard final : public platform::SystemClipboard {
 public:
  std::uint32_t sequence_number() override { return 0; }
  Result<std::optional<std::vector<fs::path>>> read_files() override { return std::nullopt; }
  Result<std::optional<std::string>> read_text() override { return std::nullopt; }
  Result<std::optional<std::string>> read_html() override { return std::nullopt; }
  Result<std::optional<platform::DecodedImage>> read_image() override { return std::nullopt; }
  Result<void> clear() override { return {}; }
  Result<void> put_files(std::span<const fs::path>) override { return {}; }
  Result<void> put_text(std::string_view) override { return {}; }
  Result<void> put_html(std::string_view, std::optional<std::string_view>) override { return {}; }
  Result<void> put_image(const platform::DecodedImage&, std::span<const std::uint8_t>) override {
    return {};
  }
};

struct Bench {
  velkaro::runtime::Runtime rt{4};
  std::shared_ptr<const security::LocalIdentity> server_id = vb::make_identity("server");
  std::shared_ptr<const security::LocalIdentity> client_id = vb::make_identity("client");
  fs::path root;

  vb::TlsEnds pair() { return vb::tls_pair(rt, *server_id, *client_id); }
};

double stream_round(Bench& b) {
  auto p = b.pair();
  return vb::mb_per_s(kGiB, vb::plain_stream_time(p, kGiB));
}

// One offered copy: its content and the queue that serves it.
struct Shape {
  std::string name;
  proto::ClipboardContent content;
  std::shared_ptr<files::OfferQueue> offers = std::make_shared<files::OfferQueue>();
  std::uint64_t total = 0;
};

Shape one_file(const fs::path& source) {
  Shape s;
  s.name = "1x1GiB";
  s.total = kGiB;
  const auto path = source / "one.bin";
  vb::write_pattern(path, kGiB);
  s.content.files.push_back({"one.bin", kGiB, std::nullopt});
  std::lock_guard lock(s.offers->mu);
  s.content.offer = *files::add_offer(*s.offers, {{path}});
  return s;
}

Shape many_files(const fs::path& source) {
  Shape s;
  s.name = "1024x1MiB";
  s.total = 1024 * kMiB;
  std::vector<files::OfferedFile> offered{{std::nullopt}};
  s.content.files.push_back({"many", std::nullopt, std::nullopt});
  for (int i = 0; i < 1024; ++i) {
    const auto name = "f" + std::to_string(i);
    vb::write_pattern(source / "many" / name, kMiB);
    s.content.files.push_back({"many/" + name, kMiB, std::nullopt});
    offered.push_back({source / "many" / name});
  }
  std::lock_guard lock(s.offers->mu);
  s.content.offer = *files::add_offer(*s.offers, std::move(offered));
  return s;
}

struct CopyRound {
  double mb_per_s = 0;
  double rss_growth_mib = 0;  // while the copy ran
};

CopyRound copy_round(Bench& b, const Shape& shape, const fs::path& cache) {
  // Earlier copies are cleared outside the measured time.
  std::error_code ignored;
  fs::remove_all(cache, ignored);
  fs::create_directories(cache);

  auto made = velkaro::daemon::new_daemon_state("bench");
  if (!made) throw std::runtime_error("no daemon state");
  auto state = velkaro::daemon::share_state(std::move(*made));
  auto events = velkaro::runtime::broadcast_channel<velkaro::ipc::messages::IpcEvent>(4096);
  auto seen = events.subscribe();
  auto board = std::make_shared<NullClipboard>();
  transfer::CopyHandles handles{
      state, events,
      clipboard::clipboard_copy_destination(
          std::make_shared<clipboard::ClipboardTaskState>(),
          [board]() -> Result<std::shared_ptr<platform::SystemClipboard>> { return board; })};
  transfer::ReceiveSurroundings surroundings;
  surroundings.cache_dir = [cache]() -> Result<fs::path> { return cache; };

  auto p = b.pair();
  auto served =
      asio::co_spawn(p.server->get_executor(),
                     transfer::serve_offer_requests(*p.server, shape.offers), asio::use_future);
  auto client = std::make_shared<std::unique_ptr<net::TlsStream>>(std::move(p.client));
  transfer::DataConnector connector =
      [client]() -> asio::awaitable<Result<std::unique_ptr<net::TlsStream>>> {
    co_return std::move(*client);
  };
  auto copy = std::make_shared<const std::vector<std::uint8_t>>(
      proto::encode_clipboard_content(shape.content));

  vb::RssPeak rss;
  const auto start = Clock::now();
  auto task = velkaro::runtime::spawn_task(
      b.rt.executor(),
      transfer::receive_copy_files(copy, std::move(connector), handles, surroundings),
      "copy receive");
  b.rt.block_on(task.join());
  const auto took = Clock::now() - start;
  const double growth = rss.stop();
  (void)served.get();

  bool arrived = false;
  while (auto e = seen.try_receive()) {
    if (const auto* n = std::get_if<event::Notice>(&*e)) {
      arrived = n->title == "Copy ready to paste";
      if (!arrived) std::fprintf(stderr, "%s: %s\n", n->title.c_str(), n->body.c_str());
    }
  }
  if (!arrived) throw std::runtime_error("the copy did not arrive");
  return {vb::mb_per_s(shape.total, took), growth};
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--pull") return run_pull_rounds();
  }
  velkaro::runtime::set_log_filter(*velkaro::runtime::LogFilter::parse("warn"));
  Bench b;
  b.root = fs::path("/dev/shm") / ("velkaro-transfer-bench-" + std::to_string(::getpid()));
  const auto source = b.root / "source";
  const auto cache = b.root / "cache";
  ::setenv("XDG_CONFIG_HOME", (b.root / "config").c_str(), 1);
  int status = 0;
  try {
    print_pool_round_trip(b.rt);
    for (auto make : {one_file, many_files}) {
      auto shape = make(source);
      std::vector<double> ratios;
      double stream = 0;
      double best = 0;
      double growth = 0;
      for (int i = 0; i < kRounds; ++i) {
        const double round_stream = stream_round(b);
        const auto round = copy_round(b, shape, cache);
        ratios.push_back(round.mb_per_s / round_stream);
        stream = std::max(stream, round_stream);
        best = std::max(best, round.mb_per_s);
        growth = std::max(growth, round.rss_growth_mib);
      }
      std::sort(ratios.begin(), ratios.end());
      std::printf("stream tls %s %.0f MB/s\n", shape.name.c_str(), stream);
      std::printf("copy %s %.0f MB/s\n", shape.name.c_str(), best);
      std::printf("copy/stream %s %.2f (rounds %.2f to %.2f)\n", shape.name.c_str(),
                  ratios[ratios.size() / 2], ratios.front(), ratios.back());
      std::printf("rss growth %s %.1f MiB\n", shape.name.c_str(), growth);
      std::fflush(stdout);
      std::error_code ignored;
      fs::remove_all(source, ignored);
      fs::remove_all(cache, ignored);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transfer_bench: %s\n", e.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(b.root, ignored);
  return status;
}
