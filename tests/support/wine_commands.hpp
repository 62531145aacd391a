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

// Another process, `program` (the tests' clipboard holder), that holds the
// clipboard open for `ms` milliseconds from when it says "OPEN".
class ClipboardHolder {
 public:
  ClipboardHolder(const std::string& program, int ms)
      : pipe_(_popen(("\"\"" + windows_path(program) + "\" " + std::to_string(ms) + "\"").c_str(),
                     "r")) {
    char line[64] = {};
    opened_ =
        pipe_ && std::fgets(line, sizeof line, pipe_) && std::string(line).starts_with("OPEN");
  }
  ClipboardHolder(const ClipboardHolder&) = delete;
  ClipboardHolder& operator=(const ClipboardHolder&) = delete;
  ~ClipboardHolder() { wait(); }

  bool opened() const { return opened_; }
  // Waits until the holder has let go and ended.
  void wait() {
    if (pipe_) _pclose(pipe_);
    pipe_ = nullptr;
  }

 private:
  FILE* pipe_;
  bool opened_ = false;
};

}  // namespace velkaro::testing
