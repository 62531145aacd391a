#include "ui/daemon_process/sidecar_program.hpp"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

#include <system_error>
#include <utility>

#include "ui/shell/system_error_text.hpp"

namespace velkaro::ui::daemon_process {

Result<std::filesystem::path> executable_folder() {
#ifdef _WIN32
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      return fail("cannot find the program's own file: " + shell::last_system_error_text());
    if (n < buffer.size())
      return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
    if (buffer.size() >= 32768) return fail("the program's own path is too long");
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return fail("cannot find the program's own file: " +
                shell::system_error_text(static_cast<std::uint32_t>(ec.value())));
  }
  return self.parent_path();
#endif
}

SidecarProgram SidecarProgram::beside_executable() { return SidecarProgram(executable_folder()); }

SidecarProgram SidecarProgram::at(std::filesystem::path program) {
  SidecarProgram sidecar(program.parent_path());
  sidecar.program_ = std::move(program);
  return sidecar;
}

Result<shell::ChildCommand> SidecarProgram::command(std::string_view name) const {
  if (program_) return shell::ChildCommand{*program_, {}};
  if (!folder_) return fail(folder_.error());
  std::string file(name);
#ifdef _WIN32
  file += ".exe";
#endif
  return shell::ChildCommand{*folder_ / file, {}};
}

}  // namespace velkaro::ui::daemon_process
