#include "daemon/instance_guard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/logging.hpp"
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

// Daemons of this user, other than this one, that use the same folder.
std::vector<pid_t> leftover_daemons(const fs::path& own_root) {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  const uid_t uid = ::getuid();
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
    if (!root || fs::weakly_canonical(*root, ec) != fs::weakly_canonical(own_root, ec)) continue;
    out.push_back(pid);
  }
  return out;
}

void end_leftover_daemons(const fs::path& own_root) {
  auto log = runtime::make_module_logger("velkaro_daemon::instance");
  for (pid_t pid : leftover_daemons(own_root)) {
    log->warn("Ending daemon process {} of an earlier start", pid);
    if (::kill(pid, SIGKILL) != 0) continue;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    while (std::chrono::steady_clock::now() < deadline) {
      auto stat = read_small(fs::path("/proc") / std::to_string(pid) / "stat");
      const auto close = stat.rfind(')');
      if (stat.empty() ||
          (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (fd_ != kNone) ::close(fd_);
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
