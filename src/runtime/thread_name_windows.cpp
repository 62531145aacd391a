#include <windows.h>

#include <string>

#include "runtime/thread_name.hpp"

namespace velkaro::runtime {

void name_this_thread(std::string_view name) {
  // Looked up at run time: older Windows and the mingw headers lack it.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  const FARPROC proc = GetProcAddress(kernel, "SetThreadDescription");
  if (!proc) return;
  const auto set_description =
      reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  const std::wstring wide(name.begin(), name.end());
  set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace velkaro::runtime
