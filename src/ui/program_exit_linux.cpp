#include <unistd.h>

#include <cstdlib>

#include "ui/program_exit.hpp"

namespace velkaro::ui {

// The process becomes the new program: its file, whatever name it was
// started by.
void restart_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  std::_Exit(1);
}

}  // namespace velkaro::ui
