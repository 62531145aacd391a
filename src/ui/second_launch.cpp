#include "ui/second_launch.hpp"

#include <system_error>
#include <utility>
#include <variant>

#include "ui/output_redirect.hpp"
#include "ui/start_up.hpp"

namespace velkaro::ui {

SecondInstanceHandler SecondLaunchRelay::handler() {
  return [this](std::vector<std::string> second_args, std::string second_cwd) {
    std::lock_guard lock(mu_);
    if (!shell_) return;
    (void)shell_->run_on_main_thread([this, second_args, second_cwd] {
      std::lock_guard main_lock(mu_);
      if (tray_) on_second_instance(*tray_, second_args, second_cwd);
    });
  };
}

void SecondLaunchRelay::attach(shell::DesktopShell& shell, const tray::TrayApp& tray) {
  std::lock_guard lock(mu_);
  shell_ = &shell;
  tray_ = &tray;
}

InstanceTaken take_program_instance(const std::filesystem::path& folder,
                                    const std::vector<std::string>& args,
                                    SecondLaunchRelay& relay) {
  InstanceTaken result;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec).string();
  auto taken = take_single_instance(folder, args, cwd, relay.handler());
  if (!taken) {
    result.failure = taken.error().text();
    return result;
  }
  if (auto* handed = std::get_if<HandedOver>(&*taken)) {
    if (handed->acknowledged) {
      result.exit_code = 0;
    } else {
      print_error(kAlreadyRunningText);
      result.exit_code = 1;
    }
    return result;
  }
  result.guard = std::move(std::get<std::unique_ptr<InstanceGuard>>(*taken));
  return result;
}

}  // namespace velkaro::ui
