#include "ipc/client/ipc_token_reader.hpp"

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

#include <array>
#include <string_view>
#include <system_error>

namespace velkaro::ipc::client {

namespace {

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

std::string too_long() {
  return "the token file holds more than " + std::to_string(kIpcTokenFileCap) + " bytes";
}

#ifndef _WIN32

std::string system_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

#endif

}  // namespace

Result<std::string> read_ipc_token(const std::filesystem::path& path) {
#ifdef _WIN32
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
  std::string text(kIpcTokenFileCap + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return fail("could not read " + path.string());
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kIpcTokenFileCap) return fail(too_long());
  return trimmed(text);
#else
  // O_NOFOLLOW refuses a link in the last step of the path; the checks
  // below are made on the file that was opened, not on the name again.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    if (errno == ELOOP) return fail("the token file is a link");
    return fail(system_text(errno));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(system_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("the token file is not a plain file");
  if (st.st_uid != ::geteuid()) return fail("the token file belongs to another user");
  std::string text;
  std::array<char, 1024> chunk{};
  for (;;) {
    const auto n = ::read(file.fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    if (n == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
    if (text.size() > kIpcTokenFileCap) return fail(too_long());
  }
  return trimmed(text);
#endif
}

}  // namespace velkaro::ipc::client
