#pragma once

// Running other Windows programs from a test under Wine.

#include <cstdio>
#include <string>

namespace velkaro::testing {

// A path of the build folder as Wine sees it (its drive Z: is /).
inline std::string windows_path(std::string unix_path) {
  for (auto& c : unix_path)
    if (c == '/') c = '\\';
  return "Z:" + unix_path;
}

// Runs `command` through cmd and gives what it printed.
inline std::string run_windows_command(const std::string& command) {
  std::string out;
  // cmd /c drops the first and the last quote of a line with more.
  FILE* pipe = _popen(("\"" + command + "\"").c_str(), "rb");
  if (!pipe) return out;
  char buffer[512];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  _pclose(pipe);
  return out;
}

}  // namespace velkaro::testing
