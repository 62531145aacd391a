#include <windows.h>

#include <cstdlib>

#include "runtime/utf16.hpp"
#include "ui/program_exit.hpp"
#include "ui/shell/windows_command_line.hpp"

namespace velkaro::ui {

// The new program is this process's file, started with the arguments after
// the program path.
void restart_program(std::vector<std::string> args) {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    const std::vector<std::string> arguments(args.begin() + (args.empty() ? 0 : 1), args.end());
    std::wstring line =
        runtime::to_wide(shell::windows_command_line(runtime::from_wide(path), arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &info)) {
      ::CloseHandle(info.hThread);
      ::CloseHandle(info.hProcess);
      std::_Exit(0);
    }
  }
  std::_Exit(1);
}

}  // namespace velkaro::ui
