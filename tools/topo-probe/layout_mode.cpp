#include "layout_mode.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/daemon_state.hpp"
#include "daemon/settings/settings_setters.hpp"
#include "daemon/topology/layout_state.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "daemon/topology/topology_json.hpp"
#include "daemon/topology/topology_operations.hpp"
#include "ipc/json/writer.hpp"

// Commands, one a line ('#' starts a comment):
//   load | save | show
//   peer <id> <name>                      a connected machine
//   trust <peer-id> <fingerprint>         a trusted key in the settings
//   display <path> <x> <y> <w> <h> [primary]   a detected display, named
//                                         after the path's last part; then:
//   merge                                 merge the displays listed so far
//   move-machine <id> <dx> <dy>
//   add-connection <from> <edge> <to> <edge>
//   remove-connection <from> <edge>
//   remove-monitor <id>
//   forget-machine <id>
//   place <id> <x> <y>
// Each command prints "<command>: ok" or "<command>: <error text>"; show
// prints the layout as one line of JSON.

namespace velkaro::tools {
namespace {

namespace rec = ipc::records;

void set_variable(const char* name, const std::filesystem::path& value) {
#ifdef _WIN32
  ::_putenv_s(name, value.string().c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line.substr(0, line.find('#')));
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

template <typename Int>
std::optional<Int> number(const std::string& word) {
  Int value{};
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

struct Session {
  daemon::DaemonState state;
  std::vector<core::platform::PlatformMonitor> detected;
  std::ostream& out;

  void report(const std::string& command, const Result<void>& r) {
    out << command << ": " << (r ? "ok" : r.error().text()) << "\n";
  }
  void report(const std::string& command, const daemon::topology::LayoutResult& r) {
    out << command << ": " << (r ? "ok" : r.error().text()) << "\n";
  }

  // False for a line that does not make a command.
  bool run(const std::vector<std::string>& w) {
    const std::string& c = w[0];
    const auto n = w.size();
    if (c == "load" && n == 1) {
      auto loaded = daemon::topology::load_topology_json(state);
      out << c << ": " << (loaded ? "ok" : loaded.error().text()) << "\n";
    } else if (c == "save" && n == 1) {
      report(c, daemon::topology::save_topology_json(state));
    } else if (c == "show" && n == 1) {
      std::string line;
      ipc::json::Writer writer(line);
      ipc::json::write_record(writer, daemon::topology::export_topology(state));
      out << line << "\n";
    } else if (c == "peer" && n == 3) {
      rec::ConnectedPeer peer;
      peer.id = w[1];
      peer.name = w[2];
      state.connected_peers.push_back(peer);
      out << c << ": ok\n";
    } else if (c == "trust" && n == 3) {
      daemon::settings::trust_client(state.settings, w[1], w[2]);
      out << c << ": ok\n";
    } else if (c == "display" && (n == 6 || (n == 7 && w[6] == "primary"))) {
      core::platform::PlatformMonitor m;
      m.id = w[1];
      m.name = w[1].substr(w[1].rfind('\\') + 1);  // "\\.\DISPLAY1" shows as DISPLAY1
      auto x = number<std::int32_t>(w[2]), y = number<std::int32_t>(w[3]);
      auto width = number<std::uint32_t>(w[4]), height = number<std::uint32_t>(w[5]);
      if (!x || !y || !width || !height) return false;
      m.x = *x;
      m.y = *y;
      m.width = *width;
      m.height = *height;
      m.is_primary = n == 7;
      detected.push_back(m);
    } else if (c == "merge" && n == 1) {
      daemon::topology::merge_local_monitors(state, std::move(detected));
      detected.clear();
      out << c << ": ok\n";
    } else if (c == "move-machine" && n == 4) {
      auto dx = number<std::int32_t>(w[2]), dy = number<std::int32_t>(w[3]);
      if (!dx || !dy) return false;
      report(c, daemon::topology::topology_move_machine(state, w[1], *dx, *dy));
    } else if (c == "add-connection" && n == 5) {
      report(c, daemon::topology::topology_add_connection(state, w[1], w[2], w[3], w[4]));
    } else if (c == "remove-connection" && n == 3) {
      daemon::topology::topology_remove_connection(state, w[1], w[2]);
      out << c << ": ok\n";
    } else if (c == "remove-monitor" && n == 2) {
      report(c, daemon::topology::topology_remove_monitor(state, w[1]));
    } else if (c == "forget-machine" && n == 2) {
      report(c, daemon::topology::topology_forget_machine(state, w[1]));
    } else if (c == "place" && n == 4) {
      auto x = number<std::int32_t>(w[2]), y = number<std::int32_t>(w[3]);
      if (!x || !y) return false;
      report(c, daemon::topology::topology_update_monitor_position(state, w[1], *x, *y));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

int run_layout_mode(const std::filesystem::path& folder, std::istream& in, std::ostream& out) {
  // The daemon's files (topology.json, daemon.json) go to <folder>/velkaro
  // (on Linux, where the per-user folders follow the XDG variables).
  const auto absolute = std::filesystem::absolute(folder);
  set_variable("XDG_CONFIG_HOME", absolute);
  set_variable("XDG_CACHE_HOME", absolute / "cache");
  auto state = daemon::new_daemon_state("probe");
  if (!state) {
    out << "Error: " << state.error().text() << "\n";
    return 1;
  }
  state->settings = daemon::settings::load_daemon_settings();
  Session session{std::move(*state), {}, out};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const auto words = words_of(line);
    if (words.empty()) continue;
    if (!session.run(words)) {
      out << "Error: line " << number << ": not a command: " << line << "\n";
      return 2;
    }
  }
  return 0;
}

}  // namespace velkaro::tools
