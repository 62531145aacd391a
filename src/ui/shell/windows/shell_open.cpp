#include "ui/shell/windows/shell_open.hpp"

#include <windows.h>

#include <shellapi.h>

#include "ui/shell/system_error_text.hpp"

namespace velkaro::ui::shell::windows {

Result<void> open_with_shell(const std::wstring& target) {
  if (target.empty()) return fail("Nothing to open");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // Finished before the call returns, and no dialog of the system's own.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.lpParameters = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return fail(last_system_error_text());
  return {};
}

}  // namespace velkaro::ui::shell::windows
