#include "ipc/endpoint/ipc_endpoint.hpp"

#include "runtime/user_dirs.hpp"

namespace velkaro::ipc {

std::optional<IpcHostPort> split_ipc_address(std::string_view address) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return IpcHostPort{std::string(host), std::string(address.substr(colon + 1))};
}

Result<std::filesystem::path> ipc_token_path() {
  auto dir = runtime::config_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  return *dir / "ipc.token";
}

}  // namespace velkaro::ipc
