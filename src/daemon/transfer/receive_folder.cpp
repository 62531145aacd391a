#include "daemon/transfer/receive_folder.hpp"

#include <system_error>

#include "runtime/runtime.hpp"

namespace velkaro::daemon::transfer {

Result<void> create_receive_folder_now(const std::filesystem::path& file) {
  const auto parent = file.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return fail(ec.message());
  return {};
}

asio::awaitable<Result<void>> create_receive_folder(std::filesystem::path file) {
  auto job = [file = std::move(file)] { return create_receive_folder_now(file); };
  try {
    co_return co_await runtime::run_blocking(std::move(job));
  } catch (const std::exception&) {
    co_return fail(std::string("background task failed"));
  }
}

}  // namespace velkaro::daemon::transfer
