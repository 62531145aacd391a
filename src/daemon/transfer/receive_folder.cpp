#include "daemon/transfer/receive_folder.hpp"

#include <system_error>

namespace velkaro::daemon::transfer {

Result<void> create_receive_folder_now(const std::filesystem::path& file) {
  const auto parent = file.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace velkaro::daemon::transfer
