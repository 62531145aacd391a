// Fetching a 256 MiB file over loopback TLS, three ways in one run:
//   PlainTls   the same bytes written from memory by a plain loop, the baseline;
//   ServeLoop  a Request answered by the serve loop from a file on disk;
//   Relay      the same, with the server joining the fetcher's connection to
//              the owner's, which serves it.
// Each reports its throughput and how much the process's resident memory grew
// while it ran (rss_growth_MiB, the highest sample), which stays near the two
// 256 KiB buffers of a serving connection and one per relay direction
// whatever the file's size. Each runs five times, the runs of the three
// shuffled among each other (Google Benchmark's random interleaving, on
// unless the command line says otherwise), so that a slow spell of the
// machine does not fall on one of them alone. At the end it prints
// "serve/stream {ratio}" and "relay/stream {ratio}": the middle run's rate
// against PlainTls's middle run.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../support/rss_peak.hpp"
#include "../support/tls_pair.hpp"
#include "daemon/files/local_offers.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/transfer/relay_fetch.hpp"
#include "daemon/transfer/serve_offers.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace net = velkaro::daemon::network;
namespace security = velkaro::daemon::security;
namespace transfer = velkaro::daemon::transfer;
namespace files = velkaro::daemon::files;
namespace proto = velkaro::core::protocol;
using asio::ip::tcp;
namespace vb = velkaro::bench;

constexpr std::uint64_t kFileSize = 256ull << 20;

// Bytes per second of each run of each benchmark, for the ratios printed at
// the end.
std::map<std::string, std::vector<double>>& rates() {
  static std::map<std::string, std::vector<double>> r;
  return r;
}

struct Setting {
  velkaro::runtime::Runtime rt{4};
  std::shared_ptr<const security::LocalIdentity> server_id = vb::make_identity("server");
  std::shared_ptr<const security::LocalIdentity> client_id = vb::make_identity("client");
  std::filesystem::path file;
  std::shared_ptr<files::OfferQueue> offers = std::make_shared<files::OfferQueue>();
  std::uint64_t offer = 0;

  Setting() {
    file = std::filesystem::temp_directory_path() /
           ("velkaro-serve-bench-" + std::to_string(::getpid()));
    vb::write_pattern(file, kFileSize);
    std::lock_guard lock(offers->mu);
    offer = *files::add_offer(*offers, {{file}});
  }
  ~Setting() {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }

  vb::TlsEnds pair() { return vb::tls_pair(rt, *server_id, *client_id); }
};

Setting& setting() {
  static Setting s;
  return s;
}

// The fetcher's side: one Request for the whole file, its Ready, its bytes.
asio::awaitable<std::uint64_t> fetch_whole(net::TlsStream& s, std::uint64_t offer) {
  const proto::DataMessage request{proto::DataRequest{offer, 0, 0, kFileSize}};
  if (!co_await net::send_data_message(s, request)) co_return 0;
  auto answer = co_await net::read_data_message(s);
  if (!answer || !*answer || !std::holds_alternative<proto::DataReady>(**answer)) co_return 0;
  co_return co_await vb::read_and_drop(s, std::get<proto::DataReady>(**answer).length);
}

void report(benchmark::State& state, const char* name, vb::Clock::time_point start,
            vb::RssPeak& rss) {
  const auto took = vb::Clock::now() - start;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  state.counters["rss_growth_MiB"] = rss.stop();
  rates()[name].push_back(static_cast<double>(state.iterations() * kFileSize) / vb::seconds(took));
}

void PlainTls(benchmark::State& state) {
  auto& s = setting();
  auto p = s.pair();
  vb::RssPeak rss;
  const auto start = vb::Clock::now();
  for (auto _ : state) {
    auto wrote = asio::co_spawn(p.server->get_executor(),
                                vb::write_from_memory(*p.server, kFileSize), asio::use_future);
    auto read = asio::co_spawn(p.client->get_executor(), vb::read_and_drop(*p.client, kFileSize),
                               asio::use_future);
    wrote.get();
    if (read.get() != kFileSize) state.SkipWithError("the copy came short");
  }
  report(state, "PlainTls", start, rss);
}

void ServeLoop(benchmark::State& state) {
  auto& s = setting();
  auto p = s.pair();
  auto served =
      asio::co_spawn(p.server->get_executor(), transfer::serve_offer_requests(*p.server, s.offers),
                     asio::use_future);
  vb::RssPeak rss;
  const auto start = vb::Clock::now();
  for (auto _ : state) {
    auto got =
        asio::co_spawn(p.client->get_executor(), fetch_whole(*p.client, s.offer), asio::use_future);
    if (got.get() != kFileSize) state.SkipWithError("the file came short");
  }
  report(state, "ServeLoop", start, rss);
  p.client->lowest_layer().close();
  (void)served.get();
}

void Relay(benchmark::State& state) {
  auto& s = setting();
  auto fetcher = s.pair();  // client: the fetching machine; server: the server
  auto owner = s.pair();    // server: the server's end; client: the owning machine
  auto joined =
      asio::co_spawn(fetcher.server->get_executor(),
                     transfer::join_streams(*fetcher.server, *owner.server), asio::use_future);
  auto served =
      asio::co_spawn(owner.client->get_executor(),
                     transfer::serve_offer_requests(*owner.client, s.offers), asio::use_future);
  vb::RssPeak rss;
  const auto start = vb::Clock::now();
  for (auto _ : state) {
    auto got = asio::co_spawn(fetcher.client->get_executor(), fetch_whole(*fetcher.client, s.offer),
                              asio::use_future);
    if (got.get() != kFileSize) state.SkipWithError("the file came short");
  }
  report(state, "Relay", start, rss);
  // The fetcher's end reaches the owner through the join; the owner's close
  // then ends the other direction.
  fetcher.client->lowest_layer().shutdown(tcp::socket::shutdown_send);
  (void)served.get();
  owner.client->lowest_layer().close();
  (void)joined.get();
}

}  // namespace

BENCHMARK(PlainTls)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(ServeLoop)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(Relay)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

double middle(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  const bool interleaving_given = std::any_of(args.begin(), args.end(), [](const char* a) {
    return std::string_view(a).starts_with("--benchmark_enable_random_interleaving");
  });
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!interleaving_given) args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& r = rates();
  const auto plain = r.find("PlainTls");
  if (plain == r.end() || plain->second.empty()) return 0;
  const double stream = middle(plain->second);
  if (stream <= 0) return 0;
  for (const auto& [name, label] : {std::pair{"ServeLoop", "serve"}, std::pair{"Relay", "relay"}}) {
    if (const auto found = r.find(name); found != r.end() && !found->second.empty()) {
      std::printf("%s/stream %.2f\n", label, middle(found->second) / stream);
    }
  }
  return 0;
}
