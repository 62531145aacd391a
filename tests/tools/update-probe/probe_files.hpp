#pragma once

// Files and commands shared by the probe's tests: a folder of their own,
// quoting for the shell, and a minisign key pair made with Debian's tool.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "temp_dir.hpp"

namespace velkaro::ui::updates::testing {

inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string probe() {
  std::string path = velkaro::build_paths::binary_dir();
  path += "/tools/update-probe/update-probe";
  return path;
}

inline bool have_minisign() {
  return velkaro::testing::run_command("command -v minisign").exit_code == 0;
}

}  // namespace velkaro::ui::updates::testing
