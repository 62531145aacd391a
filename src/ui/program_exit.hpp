#pragma once

// How an installed update ends the desktop program: the installer runs on
// its own and the program ends under the tasks, as on the console
// interrupt, or starts anew.

#include <string>
#include <vector>

#include "ui/tray/tray_app.hpp"
#include "ui/updates/update_install.hpp"

namespace velkaro::ui {

class AppProgramExit final : public updates::ProgramExit {
 public:
  // `args` are the process's arguments, the program path first.
  AppProgramExit(std::vector<std::string> args, const tray::TrayApp& tray)
      : args_(std::move(args)), tray_(tray) {}

  std::vector<std::string> program_arguments() override;
  void clean_up_before_exit() override;
  void exit_program(int code) override;
  void restart_program() override;

 private:
  std::vector<std::string> args_;
  tray::TrayApp tray_;
};

// Starts this program's file anew with `args` (the program path first) and
// ends this process: with 0 once the new one runs where the system starts
// it apart, else with 1.
[[noreturn]] void restart_program(std::vector<std::string> args);

}  // namespace velkaro::ui
