// Linux children: posix_spawn with pipes, held and watched as a pidfd.
//
// Between posix_spawn and pidfd_open the child is known by its process id
// only. That is safe: the id stays the child's until somebody waits for it,
// and nothing in this program waits for a child except through the pidfd.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>  // std::system_error from std::thread
#include <thread>
#include <utility>
#include <vector>

#include "ui/shell/child_output_lines.hpp"
#include "ui/shell/child_process.hpp"
#include "ui/shell/child_process_native.hpp"
#include "ui/shell/system_error_text.hpp"

extern char** environ;

namespace velkaro::ui::shell {

namespace {

std::string errno_text(int code) { return system_error_text(static_cast<std::uint32_t>(code)); }

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// One output stream of the child: its pipe and the line it is in.
struct Stream {
  int fd = -1;
  bool is_stderr = false;
  ChildOutputLines lines;
};

// Follows one child until it has ended: reads both streams, and once the
// pidfd says the process is gone, takes what is left in the pipes, waits
// for the child and sends its end. Runs on a thread of its own, so a child
// that writes a lot never waits for the program's tasks.
class ChildWatch {
 public:
  ChildWatch(int out, int err, int pidfd, runtime::Sender<ChildEvent> events)
      : pidfd_(pidfd), events_(std::move(events)) {
    streams_[0].fd = out;
    streams_[1].fd = err;
    streams_[1].is_stderr = true;
  }
  ~ChildWatch() {
    for (auto& s : streams_) close_fd(s.fd);
    close_fd(pidfd_);
  }
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;

  void run() {
    for (;;) {
      std::array<pollfd, 3> fds{};
      fds[0] = {pidfd_, POLLIN, 0};
      nfds_t n = 1;
      std::array<Stream*, 3> which{};
      for (auto& s : streams_) {
        if (s.fd < 0) continue;
        which[n] = &s;
        fds[n++] = {s.fd, POLLIN, 0};
      }
      if (::poll(fds.data(), n, -1) < 0) {
        if (errno == EINTR) continue;
        send(child_event::Error{"Could not wait for the child: " + errno_text(errno)});
        break;
      }
      for (nfds_t i = 1; i < n; ++i) {
        if (fds[i].revents != 0) read_some(*which[i]);
      }
      if (fds[0].revents != 0) break;
    }
    // The process has ended: whatever it wrote is in the pipes by now. What
    // a process it left behind writes later is not its output.
    for (auto& s : streams_) {
      if (s.fd < 0) continue;
      ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
      while (s.fd >= 0 && read_some(s)) {
      }
      if (s.fd >= 0) end_stream(s);
    }
    send(wait_for_end());
  }

 private:
  // Reads once; false when nothing more is there right now or the stream
  // has ended.
  bool read_some(Stream& s) {
    char buffer[16 * 1024];
    const auto got = ::read(s.fd, buffer, sizeof buffer);
    if (got > 0) {
      for (auto& line : s.lines.feed(std::string_view(buffer, static_cast<std::size_t>(got)))) {
        send_line(s, std::move(line));
      }
      return true;
    }
    if (got < 0 && (errno == EINTR)) return true;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (got < 0)
      send(child_event::Error{"Could not read the child's output: " + errno_text(errno)});
    end_stream(s);
    return false;
  }

  void end_stream(Stream& s) {
    if (auto last = s.lines.finish()) send_line(s, std::move(*last));
    close_fd(s.fd);
  }

  void send_line(const Stream& s, std::string line) {
    if (s.is_stderr) {
      send(child_event::Stderr{std::move(line)});
    } else {
      send(child_event::Stdout{std::move(line)});
    }
  }

  child_event::Terminated wait_for_end() {
    siginfo_t info{};
    for (;;) {
      if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) ==
          0) {
        break;
      }
      if (errno != EINTR) {
        send(child_event::Error{"Could not learn how the child ended: " + errno_text(errno)});
        return {};
      }
    }
    if (info.si_code == CLD_EXITED) return {info.si_status, std::nullopt};
    return {std::nullopt, info.si_status};
  }

  void send(ChildEvent event) { events_.try_send(std::move(event)); }

  std::array<Stream, 2> streams_;
  int pidfd_;
  runtime::Sender<ChildEvent> events_;
};

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::uint32_t ChildProcess::pid() const { return static_cast<std::uint32_t>(native_->pid); }

Result<void> ChildProcess::kill() {
  if (::syscall(SYS_pidfd_send_signal, native_->pidfd, SIGKILL, nullptr, 0) != 0) {
    return fail(errno_text(errno));
  }
  return {};
}

Result<void> ChildProcess::resume() { return {}; }

Result<SpawnedChild> spawn_child(const ChildCommand& command, ChildStart) {
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) return fail(errno_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  ::posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  // Sockets and files of this program that were opened without close-on-exec
  // (Asio's sockets are) must not live on in the child: a control
  // connection held open by the daemon would never close.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  const std::string program = command.program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return fail(errno_text(spawned));
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);

  auto native = std::make_unique<ChildProcess::Native>();
  native->pid = pid;
  native->pidfd = pidfd_open(pid);
  const int watch_fd = native->pidfd < 0 ? -1 : ::fcntl(native->pidfd, F_DUPFD_CLOEXEC, 0);
  if (watch_fd < 0) {
    const int code = errno;
    // Still ours to end and wait for by its id: nobody has waited for it.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail("Could not hold the child: " + errno_text(code));
  }
  native->stdin_fd = std::exchange(in.write, -1);

  auto [sender, receiver] = runtime::unbounded_queue<ChildEvent>();
  auto watch = std::make_unique<ChildWatch>(
      std::exchange(out.read, -1), std::exchange(err.read, -1), watch_fd, std::move(sender));
  try {
    std::thread([watch = std::move(watch)] { watch->run(); }).detach();
  } catch (const std::system_error& e) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(std::string("Could not follow the child: ") + e.what());
  }
  return SpawnedChild{ChildProcess(std::move(native)), std::move(receiver)};
}

}  // namespace velkaro::ui::shell
