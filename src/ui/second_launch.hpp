#pragma once

// The desktop program's side of the one-program-per-user guard: taking it at
// start, and handing each later launch of this user to the running
// program's tray once there is one.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/shell/desktop_shell.hpp"
#include "ui/single_instance.hpp"
#include "ui/tray/tray_app.hpp"

namespace velkaro::ui {

// Passes second launches to the tray on the shell's main thread. The
// guard's thread may call before the tray exists; such a call is dropped.
// Outlives the guard that calls it.
class SecondLaunchRelay {
 public:
  // The guard's handler of second launches.
  SecondInstanceHandler handler();
  // From now on second launches reach `tray`; both live until the program
  // ends.
  void attach(shell::DesktopShell& shell, const tray::TrayApp& tray);

 private:
  std::mutex mu_;
  shell::DesktopShell* shell_ = nullptr;
  const tray::TrayApp* tray_ = nullptr;
};

// What taking the guard gave this launch.
struct InstanceTaken {
  std::unique_ptr<InstanceGuard> guard;
  // Why there is no guard; the program then still runs, as one of possibly
  // two.
  std::string failure;
  // Set when the launch went to the program that holds the guard: this
  // launch ends with this code, 1 when that program did not answer (said
  // on the standard error).
  std::optional<int> exit_code;
};

// Takes the guard in `folder` for a launch with `args`, or hands the
// launch over to the program that holds it.
InstanceTaken take_program_instance(const std::filesystem::path& folder,
                                    const std::vector<std::string>& args, SecondLaunchRelay& relay);

}  // namespace velkaro::ui
