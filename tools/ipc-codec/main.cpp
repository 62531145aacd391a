// ipc-codec: pushes text from stdin through the control protocol's reader and
// writer and prints "OK <compact JSON>" or "ERR <error text>".
//
//   ipc-codec json              any JSON text through the value tree and back
//   ipc-codec record NAME       stdin read as record NAME and written back
//   ipc-codec topo-read FILE    the saved topology file read, written compact
//   ipc-codec topo-write        stdin read as a topology, printed as the file
//   ipc-codec msg               each stdin line read as a control message and
//                               written back, one OK/ERR line each
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "ipc/json/record.hpp"
#include "ipc/json/text_reader.hpp"
#include "ipc/json/writer.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "ipc/records/app_records.hpp"
#include "ipc/records/daemon_status.hpp"
#include "ipc/records/log_entry.hpp"
#include "ipc/records/peer_records.hpp"
#include "ipc/records/shortcut_records.hpp"
#include "ipc/records/topology_file.hpp"
#include "ipc/records/topology_records.hpp"

namespace {

using namespace velkaro;
using namespace velkaro::ipc;

std::string read_all(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int report(const Result<std::string>& r) {
  if (r) {
    std::cout << "OK " << *r << '\n';
    return 0;
  }
  std::cout << "ERR " << r.error().text() << '\n';
  return 1;
}

template <typename R>
Result<std::string> round_trip(std::string_view text) {
  auto tree = json::parse_json(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto record = json::read_record<R>(*tree);
  if (!record) return std::unexpected(std::move(record.error()));
  std::string out;
  json::Writer w(out);
  json::write_record(w, *record);
  return out;
}

Result<std::string> record_mode(std::string_view name, std::string_view text) {
  using namespace velkaro::ipc::records;
  if (name == "DaemonStatus") return round_trip<DaemonStatus>(text);
  if (name == "AppInfo") return round_trip<AppInfo>(text);
  if (name == "FinderExtension") return round_trip<FinderExtension>(text);
  if (name == "ConnectedPeer") return round_trip<ConnectedPeer>(text);
  if (name == "MonitorInfo") return round_trip<MonitorInfo>(text);
  if (name == "PendingRequest") return round_trip<PendingRequest>(text);
  if (name == "DiscoveredServer") return round_trip<DiscoveredServer>(text);
  if (name == "DaemonLogEntry") return round_trip<DaemonLogEntry>(text);
  if (name == "TopologyData") return round_trip<TopologyData>(text);
  if (name == "TopologyMachine") return round_trip<TopologyMachine>(text);
  if (name == "TopologyMonitor") return round_trip<TopologyMonitor>(text);
  if (name == "TopologyConnection") return round_trip<TopologyConnection>(text);
  if (name == "ShortcutInfo") return round_trip<ShortcutInfo>(text);
  if (name == "ShortcutsInfo") return round_trip<ShortcutsInfo>(text);
  return fail("unknown record " + std::string(name));
}

// Every line through the message reader and writer; fails when any line did.
int message_mode(std::istream& in) {
  int status = 0;
  std::string line;
  while (std::getline(in, line)) {
    auto message = messages::read_ipc_message(line);
    if (message) {
      std::cout << "OK " << messages::write_ipc_message(*message) << '\n';
    } else {
      std::cout << "ERR " << message.error().text() << '\n';
      status = 1;
    }
  }
  return status;
}

int usage() {
  std::cerr << "usage: ipc-codec json | record NAME | topo-read FILE | topo-write | msg\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string_view mode = argv[1];
  if (mode == "json") {
    auto tree = json::parse_json(read_all(std::cin));
    if (!tree) return report(std::unexpected(std::move(tree.error())));
    return report(json::to_compact(*tree));
  }
  if (mode == "record" && argc == 3) return report(record_mode(argv[2], read_all(std::cin)));
  if (mode == "topo-read" && argc == 3) {
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
      std::cout << "ERR cannot open " << argv[2] << '\n';
      return 1;
    }
    auto topology = records::parse_topology_json(read_all(file));
    if (!topology) return report(std::unexpected(std::move(topology.error())));
    std::string out;
    json::Writer w(out);
    json::write_record(w, *topology);
    return report(out);
  }
  if (mode == "msg") return message_mode(std::cin);
  if (mode == "topo-write") {
    auto topology = records::parse_topology_json(read_all(std::cin));
    if (!topology) return report(std::unexpected(std::move(topology.error())));
    std::string out;
    records::write_topology_pretty(*topology, out);
    std::cout << out;
    return 0;
  }
  return usage();
}
