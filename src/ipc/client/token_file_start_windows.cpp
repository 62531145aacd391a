#include "ipc/client/token_file_start.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace velkaro::ipc::client {

Result<std::string> read_token_file_start(const std::filesystem::path& path, std::size_t limit) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    return fail(std::error_code(ENOENT, std::system_category()).message());
  }
  if (ec) return fail(ec.message());
  if (std::filesystem::is_symlink(status)) return fail("the token file is a link");
  if (!std::filesystem::is_regular_file(status)) return fail("the token file is not a plain file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("could not open " + path.string());
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return fail("could not read " + path.string());
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace velkaro::ipc::client
