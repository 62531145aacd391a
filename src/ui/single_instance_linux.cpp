#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "ui/single_instance.hpp"

namespace velkaro::ui {

namespace {

constexpr std::string_view kAck = "ok\n";
// How long the first instance waits for a connected launch to finish
// sending, so that a stalled peer cannot hold the guard's thread.
constexpr int kReadLimitMs = 2000;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto text = path.string();
  if (text.size() >= sizeof(addr.sun_path)) return fail("the socket path is too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Reads until the peer shuts its side down, within the size and time
// limits; none when either is passed.
std::optional<std::string> read_all(int fd, std::size_t limit, int limit_ms) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, limit_ms) <= 0) return std::nullopt;
    const auto n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
}

class LinuxGuard final : public InstanceGuard {
 public:
  LinuxGuard(Fd lock, Fd listener, std::filesystem::path socket_path,
             SecondInstanceHandler on_second)
      : lock_(std::move(lock)),
        listener_(std::move(listener)),
        socket_path_(std::move(socket_path)),
        thread_([this, on_second = std::move(on_second)] { serve(on_second); }) {}
  ~LinuxGuard() override {
    ::shutdown(listener_.fd, SHUT_RDWR);
    thread_.join();
    std::error_code ec;
    std::filesystem::remove(socket_path_, ec);
  }

 private:
  void serve(const SecondInstanceHandler& on_second) {
    for (;;) {
      Fd conn(::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      // Only this user may hand over; the socket's permissions say the
      // same, the peer's credentials make sure.
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(conn.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
          cred.uid != ::getuid()) {
        continue;
      }
      auto bytes = read_all(conn.fd, kMaxHandOverBytes, kReadLimitMs);
      if (!bytes) continue;
      auto handed = decode_hand_over(*bytes);
      if (!handed) continue;
      (void)::send(conn.fd, kAck.data(), kAck.size(), MSG_NOSIGNAL);
      if (on_second) on_second(std::move(handed->first), std::move(handed->second));
    }
  }

  Fd lock_;
  Fd listener_;
  std::filesystem::path socket_path_;
  std::thread thread_;
};

Result<Fd> listen_on(const std::filesystem::path& path) {
  auto addr = socket_address(path);
  if (!addr) return std::unexpected(addr.error());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return fail(errno_text("socket"));
  // A socket left behind by an instance that ended is ours to replace: the
  // lock says no instance runs.
  ::unlink(path.c_str());
  // Owner-only from the start: nobody else may connect in between.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(fd.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  ::umask(old_mask);
  if (bound != 0) return fail(errno_text("bind " + path.string()));
  if (::listen(fd.fd, 8) != 0) return fail(errno_text("listen"));
  return fd;
}

HandedOver hand_over(const std::filesystem::path& path, const std::string& message,
                     std::chrono::milliseconds limit) {
  auto addr = socket_address(path);
  if (!addr) return {};
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return {};
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return {};
  std::size_t sent = 0;
  while (sent < message.size()) {
    const auto n = ::send(fd.fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd.fd, SHUT_WR);
  auto answer = read_all(fd.fd, 64, static_cast<int>(limit.count()));
  return {answer && *answer == kAck};
}

}  // namespace

Result<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>> take_single_instance(
    const std::filesystem::path& folder, const std::vector<std::string>& args,
    const std::string& working_folder, SecondInstanceHandler on_second,
    std::chrono::milliseconds answer_limit) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto lock_path = folder / "ui.lock";
  const auto socket_path = folder / "ui.sock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.fd < 0) return fail(errno_text("open " + lock_path.string()));
  if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(errno_text("lock " + lock_path.string()));
    return hand_over(socket_path, encode_hand_over(args, working_folder), answer_limit);
  }
  auto listener = listen_on(socket_path);
  if (!listener) return std::unexpected(listener.error());
  return std::unique_ptr<InstanceGuard>(std::make_unique<LinuxGuard>(
      std::move(lock), std::move(*listener), socket_path, std::move(on_second)));
}

}  // namespace velkaro::ui
