#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "ui/output_redirect.hpp"

namespace velkaro::ui {

bool redirect_output_without_console(const std::filesystem::path& folder) {
  // Started from a console or with its output redirected: it stays there.
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return false;

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto path = folder / "app.log";
  // Emptied at each start; others may read, write or delete it meanwhile.
  const HANDLE log = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return false;
  // Descriptors 0 to 2 without a handle get the null device, so that no file
  // opened below takes one of their numbers.
  for (int number = 0; number <= 2; ++number) {
    if (::_get_osfhandle(number) >= 0) continue;
    const int null_fd = ::_open("NUL", number == 0 ? _O_RDONLY : _O_WRONLY);
    if (null_fd >= 0 && null_fd != number) {
      (void)::_dup2(null_fd, number);
      ::_close(null_fd);
    }
  }
  const bool out_set = ::SetStdHandle(STD_OUTPUT_HANDLE, log) != FALSE;
  const bool err_set = ::SetStdHandle(STD_ERROR_HANDLE, log) != FALSE;

  // The C runtime's descriptors 1 and 2 were set up from the missing
  // handles at start: they are pointed at the file. The descriptor made here
  // owns the handle and stays open.
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(log), _O_WRONLY | _O_BINARY);
  if (fd < 0) return out_set || err_set;
  const bool fd_out = ::_dup2(fd, 1) == 0;
  const bool fd_err = ::_dup2(fd, 2) == 0;
  // A stream that found no handle at start belongs to no descriptor at all
  // (its number is negative), so the two above do not reach it, and this C
  // runtime cannot reopen it. It takes a stream made on its descriptor, the
  // runtime's own way for a program without a console.
  const std::pair<FILE*, int> streams[] = {{stdout, 1}, {stderr, 2}};
  for (const auto& [stream, number] : streams) {
    if (::_fileno(stream) < 0) {
#ifdef _UCRT
      if (!::_wfreopen(L"NUL", L"w", stream)) continue;
      (void)::_dup2(number, ::_fileno(stream));
#else
      if (FILE* made = ::_fdopen(number, "w")) *stream = *made;
#endif
    }
    std::clearerr(stream);
  }
  return out_set || err_set || fd_out || fd_err;
}

}  // namespace velkaro::ui
