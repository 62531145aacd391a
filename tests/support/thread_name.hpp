#pragma once

// The name the system keeps for the calling thread.

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <array>
#include <string>

#include "runtime/utf16.hpp"

namespace velkaro::testing {

inline std::string this_thread_name() {
#ifdef _WIN32
  // Looked up at run time, as the code under test does.
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
  if (!proc) return "<no GetThreadDescription>";
  const auto get_description =
      reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  PWSTR raw = nullptr;
  if (FAILED(get_description(GetCurrentThread(), &raw)) || raw == nullptr) return {};
  std::string name = runtime::from_wide(raw);
  LocalFree(raw);
  return name;
#else
  std::array<char, 32> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  return name.data();
#endif
}

}  // namespace velkaro::testing
