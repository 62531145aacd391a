#include "daemon/peer_routines.hpp"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <cstring>
#include <utility>

#include "daemon/network/connection.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon {

namespace rec = ipc::records;

namespace {

// Reads to the end; any failure to open or read gives the system's reason.
Result<std::string> read_whole_file(const std::filesystem::path& path) {
#ifdef _WIN32
  const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd < 0) return fail(std::strerror(errno));
  std::string bytes;
  char buf[65536];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

WelcomeMessage record_handshake_peer(ServerConnection& connection, WelcomeMessage message) {
  connection.peer_machine_id = message.machine_id;
  connection.peer_name = message.machine_name;
  runtime::make_module_logger("velkaro_daemon::network::connection")
      ->info("Handshake complete with: {}", connection.peer_name);
  return message;
}

std::vector<rec::TopologyMonitor> mark_missing_monitors_absent(
    std::vector<rec::TopologyMonitor> previous, const rec::ConnectedPeer& peer) {
  std::vector<rec::TopologyMonitor> out;
  for (auto& monitor : previous) {
    bool live = false;
    for (const auto& m : peer.monitors) {
      if (m.id == monitor.id) live = true;
    }
    if (live) continue;
    monitor.absent = true;
    out.push_back(std::move(monitor));
  }
  return out;
}

std::vector<rec::TopologyMachine> topology_machines_from_snapshot(
    std::vector<TopologySnapshotMachine> machines) {
  std::vector<rec::TopologyMachine> out;
  out.reserve(machines.size());
  for (auto& m : machines) {
    rec::TopologyMachine machine;
    machine.id = std::move(m.id);
    machine.name = std::move(m.name);
    machine.status = std::move(m.status);
    machine.is_local = m.is_local;
    machine.input_enabled = m.input_enabled;
    machine.monitors.reserve(m.monitors.size());
    for (auto& s : m.monitors) {
      machine.monitors.push_back(rec::TopologyMonitor{
          std::move(s.id), std::move(s.name), std::move(s.machine_id), s.x, s.y, s.width, s.height,
          s.scale, s.is_primary, std::nullopt, s.absent.value_or(false)});
    }
    out.push_back(std::move(machine));
  }
  return out;
}

Result<std::vector<ClipboardFile>> read_copied_files(std::vector<CopiedEntry> entries) {
  std::vector<ClipboardFile> out;
  out.reserve(entries.size());
  for (auto& entry : entries) {
    ClipboardFile file{std::move(entry.name), entry.size, std::nullopt};
    if (entry.size) {
      auto bytes = read_whole_file(entry.local_path);
      if (!bytes) {
        return fail(
            std::move(bytes.error()).context(entry.local_path.string() + " cannot be read"));
      }
      file.content = std::move(*bytes);
    }
    out.push_back(std::move(file));
  }
  return out;
}

}  // namespace velkaro::daemon
