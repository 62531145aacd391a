#pragma once

// The shell's facility for child processes: starts a program from an
// argument vector (never a command line for a shell) with its standard
// input, output and error on pipes, and reports what the child does as
// events in the order they happen.
//
// The child is reached only through the handle made when it was started: on
// Linux a pidfd, on Windows the process handle. A process id is never looked
// up again, so a kill can never reach another process that got the id after
// the child ended.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/queue.hpp"
#include "runtime/result.hpp"

namespace velkaro::ui::shell {

namespace child_event {
// A line of the child's standard output or standard error, as the child
// wrote it, without its line feed.
struct Stdout {
  std::string line;
  friend bool operator==(const Stdout&, const Stdout&) = default;
};
struct Stderr {
  std::string line;
  friend bool operator==(const Stderr&, const Stderr&) = default;
};
// The facility could not follow the child (a failed read of a pipe).
struct Error {
  std::string text;
  friend bool operator==(const Error&, const Error&) = default;
};
// The child has ended: with an exit code, or ended by a signal (Linux).
struct Terminated {
  std::optional<std::int32_t> code;
  std::optional<std::int32_t> signal;
  friend bool operator==(const Terminated&, const Terminated&) = default;
};
}  // namespace child_event

using ChildEvent = std::variant<child_event::Stdout, child_event::Stderr, child_event::Error,
                                child_event::Terminated>;

// The handle of one started child. Dropping it closes the handle; the
// process goes on running.
class ChildProcess {
 public:
  struct Native;  // the system's handles

  explicit ChildProcess(std::unique_ptr<Native> native);
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  std::uint32_t pid() const;
  // Ends the process at once. Fails when it has ended already (and been
  // waited for) or the system refuses.
  Result<void> kill();
  // Lets a child that was started suspended run (Windows; nothing on Linux).
  // Only the first call does anything.
  Result<void> resume();

  // The system's handles, for the job object code.
  Native& native() const { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

struct ChildCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
};

struct SpawnedChild {
  ChildProcess child;
  // Every line of both streams, then the end of the process (the last
  // event); the queue closes after it.
  runtime::Receiver<ChildEvent> events;
};

enum class ChildStart {
  kRunning,    // the child runs at once
  kSuspended,  // on Windows the child waits for `resume` (see process_job.hpp)
};

// Starts `command.program` with `command.args`, without a console window,
// with its three standard streams on pipes. Fails with the system's text.
Result<SpawnedChild> spawn_child(const ChildCommand& command,
                                 ChildStart start = ChildStart::kRunning);

}  // namespace velkaro::ui::shell
