// Holds the clipboard open for the given number of milliseconds, as a busy
// program would: prints OPEN once it has it, CLOSED when it let it go.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const DWORD ms = static_cast<DWORD>(std::atoi(argv[1]));
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!OpenClipboard(window)) return 1;
  std::printf("OPEN\n");
  std::fflush(stdout);
  Sleep(ms);
  CloseClipboard();
  std::printf("CLOSED\n");
  return 0;
}
