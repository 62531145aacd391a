// Windows children: CreateProcessW without a console window, its standard
// streams on anonymous pipes, held by the process handle it returned. Only
// the three pipe ends are handed to the child, never another inheritable
// handle of this program (its sockets are).

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/utf16.hpp"
#include "ui/shell/child_output_lines.hpp"
#include "ui/shell/child_process.hpp"
#include "ui/shell/child_process_native.hpp"
#include "ui/shell/system_error_text.hpp"
#include "ui/shell/windows_command_line.hpp"

namespace velkaro::ui::shell {

namespace {

// How long the end of a child waits for the rest of its output. The pipes
// normally close with the process; a process it started may keep them open.
constexpr DWORD kOutputAfterEndMs = 2000;

void close_handle(HANDLE& h) {
  if (h) ::CloseHandle(h);
  h = nullptr;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ~Pipe() {
    close_handle(read);
    close_handle(write);
  }
  // The child's end is inheritable, ours is not.
  bool open(bool child_reads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!::CreatePipe(&read, &write, &sa, 0)) return false;
    return ::SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0) != 0;
  }
};

// Where the reader threads and the end watcher put the events. Once the end
// has been sent it takes nothing more, and the queue closes.
class EventSink {
 public:
  explicit EventSink(runtime::Sender<ChildEvent> events) : events_(std::move(events)) {}

  void send(ChildEvent event) {
    std::lock_guard lock(mu_);
    if (events_) events_.try_send(std::move(event));
  }
  void send_last(ChildEvent event) {
    std::lock_guard lock(mu_);
    if (events_) events_.try_send(std::move(event));
    events_.reset();
  }
  void reader_done() {
    std::lock_guard lock(mu_);
    --readers_;
    done_.notify_all();
  }
  void wait_for_readers(DWORD limit_ms) {
    std::unique_lock lock(mu_);
    done_.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return readers_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable done_;
  int readers_ = 2;
  runtime::Sender<ChildEvent> events_;
};

void read_stream(std::shared_ptr<EventSink> sink, HANDLE pipe, bool is_stderr) {
  ChildOutputLines lines;
  auto send_line = [&](std::string line) {
    if (is_stderr) {
      sink->send(child_event::Stderr{std::move(line)});
    } else {
      sink->send(child_event::Stdout{std::move(line)});
    }
  };
  char buffer[16 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_BROKEN_PIPE) {
        sink->send(
            child_event::Error{"Could not read the child's output: " + system_error_text(code)});
      }
      break;
    }
    if (got == 0) continue;
    for (auto& line : lines.feed(std::string_view(buffer, got))) send_line(std::move(line));
  }
  if (auto last = lines.finish()) send_line(std::move(*last));
  ::CloseHandle(pipe);
  sink->reader_done();
}

void watch_end(std::shared_ptr<EventSink> sink, HANDLE process) {
  child_event::Terminated end;
  if (::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (::GetExitCodeProcess(process, &code)) end.code = static_cast<std::int32_t>(code);
  } else {
    sink->send(child_event::Error{"Could not wait for the child: " + last_system_error_text()});
  }
  ::CloseHandle(process);
  sink->wait_for_readers(kOutputAfterEndMs);
  sink->send_last(end);
}

// The environment's attribute list that limits what the child inherits to
// the handles given.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  ~InheritList() {
    if (ready_) ::DeleteProcThreadAttributeList(list());
  }
  bool make() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return false;
    ready_ = true;
    return ::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                       nullptr) != 0;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> buffer_;
  bool ready_ = false;
};

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::uint32_t ChildProcess::pid() const { return native_->pid; }

Result<void> ChildProcess::kill() {
  if (!::TerminateProcess(native_->process, 1)) return fail(last_system_error_text());
  return {};
}

Result<void> ChildProcess::resume() {
  if (!native_->thread) return {};
  const DWORD resumed = ::ResumeThread(native_->thread);
  close_handle(native_->thread);
  if (resumed == static_cast<DWORD>(-1)) return fail(last_system_error_text());
  return {};
}

Result<SpawnedChild> spawn_child(const ChildCommand& command, ChildStart start) {
  Pipe in, out, err;
  if (!in.open(true) || !out.open(false) || !err.open(false)) return fail(last_system_error_text());

  InheritList inherit({in.read, out.write, err.write});
  if (!inherit.make()) return fail(last_system_error_text());
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = in.read;
  info.StartupInfo.hStdOutput = out.write;
  info.StartupInfo.hStdError = err.write;
  info.lpAttributeList = inherit.list();

  const std::wstring program = command.program.wstring();
  std::wstring line =
      runtime::to_wide(windows_command_line(runtime::from_wide(program), command.args));
  DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
  if (start == ChildStart::kSuspended) flags |= CREATE_SUSPENDED;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &info.StartupInfo, &process)) {
    return fail(last_system_error_text());
  }
  close_handle(in.read);
  close_handle(out.write);
  close_handle(err.write);

  auto native = std::make_unique<ChildProcess::Native>();
  native->pid = process.dwProcessId;
  native->process = process.hProcess;
  if (start == ChildStart::kSuspended) {
    native->thread = process.hThread;
  } else {
    ::CloseHandle(process.hThread);
  }
  native->stdin_write = std::exchange(in.write, nullptr);

  HANDLE watched = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), native->process, ::GetCurrentProcess(), &watched,
                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
    const auto text = last_system_error_text();
    ::TerminateProcess(native->process, 1);
    return fail("Could not hold the child: " + text);
  }
  auto [sender, receiver] = runtime::unbounded_queue<ChildEvent>();
  auto sink = std::make_shared<EventSink>(std::move(sender));
  HANDLE out_read = std::exchange(out.read, nullptr);
  HANDLE err_read = std::exchange(err.read, nullptr);
  try {
    std::thread(read_stream, sink, out_read, false).detach();
    out_read = nullptr;
    std::thread(read_stream, sink, err_read, true).detach();
    err_read = nullptr;
    std::thread(watch_end, sink, watched).detach();
  } catch (const std::system_error& e) {
    // Whatever thread did start ends once the child is gone.
    ::TerminateProcess(native->process, 1);
    if (out_read) ::CloseHandle(out_read);
    if (err_read) ::CloseHandle(err_read);
    ::CloseHandle(watched);
    return fail(std::string("Could not follow the child: ") + e.what());
  }
  return SpawnedChild{ChildProcess(std::move(native)), std::move(receiver)};
}

}  // namespace velkaro::ui::shell
