#include "daemon/topology/topology_json.hpp"

#include <system_error>
#include <utility>

#include "daemon/daemon_log.hpp"
#include "daemon/topology/layout_state.hpp"
#include "ipc/records/topology_file.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/logging.hpp"
#include "runtime/user_dirs.hpp"
#include "runtime/utf8.hpp"

namespace velkaro::daemon::topology {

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
  auto& log = daemon_log();
  if (auto moved = runtime::move_aside_if_unloadable(path, log); !moved) return moved;
  return runtime::write_file_atomically(path, text);
}

Result<ipc::records::TopologyData> load_topology_json(DaemonState& state) {
  auto path = topology_json_path();
  if (!path) return std::unexpected(std::move(path.error()));
  return load_topology_json_from(state, *path);
}

Result<ipc::records::TopologyData> load_topology_json_from(DaemonState& state,
                                                           const std::filesystem::path& path) {
  // What a save killed halfway left next to the file goes at the start.
  runtime::remove_stale_temporary_files(path);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return fail("No saved topology found");
  // A file that is there but does not load is kept from the next save.
  auto text = runtime::read_file(path);
  if (!text) {
    runtime::remember_unloadable(path);
    return std::unexpected(std::move(text.error()));
  }
  if (!runtime::is_valid_utf8(*text)) {
    runtime::remember_unloadable(path);
    return fail("stream did not contain valid UTF-8");
  }
  auto data = ipc::records::parse_topology_json(*text);
  if (!data) {
    runtime::remember_unloadable(path);
    return std::unexpected(std::move(data.error()));
  }
  runtime::forget_unloadable(path);
  apply_topology_data(state, *data);
  return export_topology(state);
}

}  // namespace velkaro::daemon::topology
