// Reading and writing the two largest control texts, a busy daemon status and
// a 200-machine topology, against nlohmann::json as the baseline.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "ipc/json/text_reader.hpp"
#include "ipc/json/writer.hpp"
#include "ipc/records/daemon_status.hpp"
#include "ipc/records/topology_file.hpp"

namespace {

using namespace velkaro::ipc;
using namespace velkaro::ipc::records;

MonitorInfo monitor(int i) {
  return {
      "mon-" + std::to_string(i), "Display " + std::to_string(i), -1920 + 1920 * i, 0, 1920, 1080,
      i % 2 ? 1.25 : 1.0};
}

// 8 peers with 2 displays each: 16 displays.
DaemonStatus busy_status() {
  DaemonStatus s;
  s.is_running = true;
  s.version = "0.9.6";
  s.is_server = true;
  s.resumable_role = ResumableRole::kServer;
  s.machine_name = "workstation";
  s.listening_port = 24900;
  s.share_clipboard = true;
  s.copy_limit_mb = 512;
  s.input_enabled = true;
  for (int p = 0; p < 8; ++p) {
    ConnectedPeer peer{"machine-" + std::to_string(1000 + p),
                       "laptop-" + std::to_string(p),
                       "192.168.1." + std::to_string(10 + p),
                       {monitor(2 * p), monitor(2 * p + 1)},
                       true,
                       "482913",
                       "TLS 1.3 (TLS_AES_256_GCM_SHA384)",
                       true};
    s.connected_peers.push_back(peer);
  }
  s.discovered_servers.push_back({"server-1", "office", "192.168.1.2", 24900});
  s.local_monitors = {monitor(0), monitor(1)};
  s.pointer_apps.push_back({"C:\\Program Files\\Game\\game.exe", "Game"});
  s.shortcuts = ShortcutsInfo{{41, {"ctrl", "alt"}, "Ctrl+Alt+Esc"}, {71, {"ctrl"}, "Ctrl+Scroll"}};
  return s;
}

TopologyData big_topology() {
  TopologyData t;
  for (int m = 0; m < 200; ++m) {
    TopologyMachine machine{m == 0 ? "local" : "machine-" + std::to_string(m),
                            "Machine " + std::to_string(m),
                            m == 0,
                            m % 3 ? "connected" : "disconnected",
                            m % 2 == 0,
                            {}};
    for (int d = 0; d < 2; ++d) {
      machine.monitors.push_back(
          {"mon-" + std::to_string(m * 2 + d), "Display", machine.id, m * 3840 + d * 1920, 0, 1920,
           1080, 1.0, d == 0, d == 0 ? std::optional<std::string>("\\\\.\\DISPLAY1") : std::nullopt,
           false});
    }
    t.machines.push_back(std::move(machine));
    if (m > 0) {
      t.connections.push_back(
          {"mon-" + std::to_string(m * 2 - 1), "right", "mon-" + std::to_string(m * 2), "left"});
    }
  }
  return t;
}

std::string status_text() {
  std::string out;
  velkaro::ipc::json::Writer w(out);
  write_daemon_status(w, "response", "status", busy_status());
  return out;
}

std::string topology_text() {
  std::string out;
  write_topology_pretty(big_topology(), out);
  return out;
}

void BM_StatusRead(benchmark::State& state) {
  const std::string text = status_text();
  for (auto _ : state) {
    auto tree = json::parse_json(text);
    auto status = read_daemon_status(*tree);
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_StatusRead);

void BM_StatusReadNlohmann(benchmark::State& state) {
  const std::string text = status_text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_StatusReadNlohmann);

void BM_StatusWrite(benchmark::State& state) {
  const DaemonStatus status = busy_status();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    json::Writer w(out);
    write_daemon_status(w, "response", "status", status);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_StatusWrite);

void BM_StatusWriteNlohmann(benchmark::State& state) {
  const auto j = nlohmann::ordered_json::parse(status_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = j.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_StatusWriteNlohmann);

void BM_TopologyRead(benchmark::State& state) {
  const std::string text = topology_text();
  for (auto _ : state) {
    auto topology = parse_topology_json(text);
    benchmark::DoNotOptimize(topology);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_TopologyRead);

void BM_TopologyReadNlohmann(benchmark::State& state) {
  const std::string text = topology_text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_TopologyReadNlohmann);

void BM_TopologyWrite(benchmark::State& state) {
  const TopologyData topology = big_topology();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    write_topology_pretty(topology, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TopologyWrite);

void BM_TopologyWriteNlohmann(benchmark::State& state) {
  const auto j = nlohmann::ordered_json::parse(topology_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = j.dump(2);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TopologyWriteNlohmann);

}  // namespace
