#include "daemon/instance_guard_posix.hpp"
#include "daemon/instance_guard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "daemon/instance_guard_platform.hpp"
#include "runtime/user_dirs.hpp"

namespace velkaro::daemon {

namespace fs = std::filesystem;

namespace {

Error os_error(std::string text, int err) {
  return Error(std::error_code(err, std::generic_category()).message()).context(std::move(text));
}

std::string read_small(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The configuration root a process sees, from its environment, by the same
// rule the daemon uses for itself.
std::optional<fs::path> config_root_of(const std::string& environ_bytes) {
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::size_t start = 0;
  while (start < environ_bytes.size()) {
    auto end = environ_bytes.find('\0', start);
    if (end == std::string::npos) end = environ_bytes.size();
    std::string_view entry(environ_bytes.data() + start, end - start);
    if (entry.starts_with("XDG_CONFIG_HOME=")) xdg = std::string(entry.substr(16));
    if (entry.starts_with("HOME=")) home = std::string(entry.substr(5));
    start = end + 1;
  }
  if (xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
  if (home && !home->empty()) return fs::path(*home) / ".config";
  return std::nullopt;
}

// When a process started, in clock ticks since boot: field 22 of its stat
// line. The name in field 2 may hold blanks and parentheses, so the fields are
// counted from its last closing parenthesis.
std::optional<unsigned long long> start_ticks(const fs::path& proc_dir) {
  const auto stat = read_small(proc_dir / "stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int number = 3; number < 22; ++number) {
    if (!(fields >> field)) return std::nullopt;
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  return ticks;
}

struct Leftover {
  pid_t pid;
  unsigned long long start;  // in clock ticks since boot
};

// Daemons of this user, other than this one, that use the same folder and
// started before this process. One that started later is at most waiting for
// the lock that this process holds, and ends on its own when its wait is over.
std::vector<Leftover> leftover_daemons(const fs::path& own_root) {
  std::vector<Leftover> out;
  const pid_t self = ::getpid();
  const uid_t uid = ::getuid();
  // Without its own start time no process can be told apart as earlier.
  const auto own_start = start_ticks("/proc/self");
  if (!own_start) return out;
  std::error_code canonical_ec;
  const auto own = fs::weakly_canonical(own_root, canonical_ec);
  if (canonical_ec) return out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (pid == self) continue;
    auto comm = read_small(it->path() / "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm != "velkaro-daemon" && comm != "velkarod") continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != uid) continue;
    const auto root = config_root_of(read_small(it->path() / "environ"));
    if (!root) continue;
    const auto its_root = fs::weakly_canonical(*root, canonical_ec);
    if (canonical_ec || its_root != own) continue;
    const auto its_start = start_ticks(it->path());
    if (!its_start || *its_start >= *own_start) continue;
    out.push_back({pid, *its_start});
  }
  return out;
}

// Kills one listed daemon and waits up to 3 s for its end. Its number may
// have passed to a new process since the listing: the process descriptor
// names one process, and its start time shows whether it is still the one
// that was listed.
void end_daemon(const Leftover& leftover) {
  // Through syscall(): glibc's own wrappers came late and were first declared
  // without C linkage.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, leftover.pid, 0));
  if (pidfd < 0) return;
  if (start_ticks(fs::path("/proc") / std::to_string(leftover.pid)) == leftover.start &&
      ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0) {
    pollfd ended{pidfd, POLLIN, 0};
    while (::poll(&ended, 1, 3000) < 0 && errno == EINTR) {
    }
  }
  ::close(pidfd);
}

}  // namespace

void end_leftover_daemons(const fs::path& own_root) {
  for (const auto& leftover : leftover_daemons(own_root)) {
    instance_log().warn("Ending daemon process {} of an earlier start", leftover.pid);
    end_daemon(leftover);
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ != kNone) ::close(static_cast<int>(fd_));
}

InstanceOutcome instance_guard(std::chrono::milliseconds wait) {
  auto root = runtime::user_config_root();
  if (!root) return Error("no configuration folder");
  auto outcome = instance_guard_at(*root / "velkaro" / "daemon.lock", wait);
  if (std::holds_alternative<InstanceLock>(outcome)) end_leftover_daemons(*root);
  return outcome;
}

InstanceOutcome instance_guard_at(const fs::path& lock_path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    std::error_code ec;
    fs::create_directories(lock_path.parent_path(), ec);
    if (ec) return Error(ec.message());
    const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return os_error("cannot open " + lock_path.string(), errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      InstanceLock lock(fd);
      const auto pid = std::to_string(::getpid());
      if (::ftruncate(fd, 0) != 0) return Error(std::strerror(errno));
      std::size_t written = 0;
      while (written < pid.size()) {
        const auto n =
            ::pwrite(fd, pid.data() + written, pid.size() - written, static_cast<off_t>(written));
        if (n < 0) {
          if (errno == EINTR) continue;
          return Error(std::strerror(errno));
        }
        written += static_cast<std::size_t>(n);
      }
      return lock;
    }
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK && err != EAGAIN) {
      return os_error("cannot lock " + lock_path.string(), err);
    }
    if (std::chrono::steady_clock::now() >= deadline) return InstanceTaken{};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace velkaro::daemon
