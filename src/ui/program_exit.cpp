#include "ui/program_exit.hpp"

#include <cstdio>
#include <cstdlib>

#include "ui/start_up.hpp"

namespace velkaro::ui {

std::vector<std::string> AppProgramExit::program_arguments() {
  return {args_.begin() + (args_.empty() ? 0 : 1), args_.end()};
}

void AppProgramExit::clean_up_before_exit() { ctrl_c_cleanup(tray_); }

void AppProgramExit::exit_program(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void AppProgramExit::restart_program() { ui::restart_program(args_); }

}  // namespace velkaro::ui
