#include "daemon/topology/topology_json.hpp"

#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "daemon/topology/layout_state.hpp"
#include "ipc/records/topology_file.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/logging.hpp"
#include "runtime/user_dirs.hpp"

namespace velkaro::daemon {

namespace {

// The saved layout that exists but failed to load, kept until the next
// save moves it aside instead of destroying it.
struct UnreadableFile {
  std::mutex mu;
  std::optional<std::filesystem::path> path;
};

UnreadableFile& unreadable_file() {
  static UnreadableFile file;
  return file;
}

void remember_unreadable(const std::filesystem::path& path) {
  auto& file = unreadable_file();
  std::lock_guard lock(file.mu);
  file.path = path;
}

void forget_unreadable(const std::filesystem::path& path) {
  auto& file = unreadable_file();
  std::lock_guard lock(file.mu);
  if (file.path == path) file.path.reset();
}

void move_unreadable_aside(const std::filesystem::path& path) {
  auto& file = unreadable_file();
  std::lock_guard lock(file.mu);
  if (file.path != path) return;
  file.path.reset();
  if (auto moved = runtime::move_aside_as_bad(path)) {
    runtime::make_module_logger("velkaro_daemon")
        ->warn("Moved the unreadable {} aside as {}", path.string(), moved->string());
  }
}

}  // namespace

Result<std::filesystem::path> topology_json_path() {
  auto folder = runtime::config_dir();
  if (!folder || !runtime::user_cache_root()) return fail("Could not determine config directory");
  return *folder / "topology.json";
}

Result<void> save_topology_json(const DaemonState& state) {
  auto path = topology_json_path();
  if (!path) return std::unexpected(std::move(path.error()));
  return save_topology_json_to(state, *path);
}

Result<void> save_topology_json_to(const DaemonState& state, const std::filesystem::path& path) {
  std::string text;
  text.reserve(128);
  ipc::records::write_topology_pretty(export_topology(state), text);
  move_unreadable_aside(path);
  return runtime::write_file_atomically(path, text);
}

Result<ipc::records::TopologyData> load_topology_json(DaemonState& state) {
  auto path = topology_json_path();
  if (!path) return std::unexpected(std::move(path.error()));
  return load_topology_json_from(state, *path);
}

Result<ipc::records::TopologyData> load_topology_json_from(DaemonState& state,
                                                           const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return fail("No saved topology found");
  auto text = runtime::read_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto data = ipc::records::parse_topology_json(*text);
  if (!data) {
    remember_unreadable(path);
    return std::unexpected(std::move(data.error()));
  }
  forget_unreadable(path);
  apply_topology_data(state, *data);
  return export_topology(state);
}

}  // namespace velkaro::daemon
