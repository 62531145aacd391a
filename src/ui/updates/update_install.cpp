#include "ui/updates/update_install.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "runtime/runtime.hpp"
#include "ui/updates/installer_download.hpp"
#include "ui/updates/installer_signature.hpp"
#include "ui/updates/installer_start.hpp"
#include "ui/updates/signed_release.hpp"
#include "ui/updates/update_log.hpp"

namespace velkaro::ui::updates {

namespace json = ipc::json;

namespace {

// A failed emission of "update-status" changes nothing.
void show_install(UpdateContext& c, const UpdateChange& change) {
  (void)emit_update_status(c.updates, c.pages, change);
}

// Holds the one install of this run for as long as it lives.
class InstallClaim {
 public:
  explicit InstallClaim(Updates& updates) : updates_(updates), held_(updates.begin_install()) {}
  ~InstallClaim() {
    if (held_) updates_.end_install();
  }
  InstallClaim(const InstallClaim&) = delete;
  InstallClaim& operator=(const InstallClaim&) = delete;
  bool held() const { return held_; }

 private:
  Updates& updates_;
  bool held_;
};

// Writes the verified bytes, runs the shell's clean-up and starts the
// installer; a failed start takes the folder away again. Blocks.
Result<void> write_and_start(const std::string& bytes, const std::filesystem::path& parent,
                             InstallMode mode, ProgramExit& program) {
  const auto kind = installer_kind(bytes);
  if (!installer_kind_supported(kind)) {
    return fail("a Windows Installer package cannot be started on this system");
  }
  auto staged = stage_installer(bytes, kind, parent);
  if (!staged) return std::unexpected(std::move(staged.error()));
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  const auto command = installer_command(kind, staged->file, mode, program.program_arguments(),
                                         kWindows, system_program_folder());
  program.clean_up_before_exit();
  if (auto started = start_installer(command); !started) {
    remove_staged_installer(*staged);
    return started;
  }
  const auto name = staged->file.u8string();
  update_log().info("Started the installer {}",
                    std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  return {};
}

// The updater facility's three steps: download, signature, start. Success
// only when the exit returned.
asio::awaitable<Result<void>> download_verify_start(InstallContext& ic,
                                                    const PendingUpdate& update) {
  UpdateContext& c = ic.update;
  auto key = load_updater_key(c.plugin_settings);
  if (!key) co_return std::unexpected(std::move(key.error()));
  const std::string current_version = current_update_status(c.updates).current_version;

  auto download = [&http = c.http, address = update.download_url, current_version,
                   limits = ic.limits] {
    return download_installer(http, address, current_version, limits);
  };
  auto bytes = co_await runtime::run_blocking(std::move(download));
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));

  // Nothing reaches the disk before this has passed.
  auto check = [&installer = *bytes, &update, &key = *key,
                required = require_signed_version(c.plugin_settings)] {
    return verify_installer(installer, update.signature, update.version, key, required);
  };
  if (auto verified = co_await runtime::run_blocking(std::move(check)); !verified) {
    co_return verified;
  }

  auto start = [&installer = *bytes, &ic, mode = install_mode(c.plugin_settings)] {
    return write_and_start(installer, ic.staging_parent, mode, ic.program);
  };
  if (auto started = co_await runtime::run_blocking(std::move(start)); !started) {
    co_return started;
  }
  ic.program.exit_program(0);
  co_return Result<void>{};
}

}  // namespace

bool require_signed_version(const json::Value& plugin_settings) {
  const auto* updater = find_member(plugin_settings, "updater");
  const auto* required = updater ? find_member(*updater, "requireSignedVersion") : nullptr;
  return required == nullptr || required->kind() != json::Value::Kind::kBool || required->as_bool();
}

InstallMode install_mode(const json::Value& plugin_settings) {
  const auto* updater = find_member(plugin_settings, "updater");
  const auto* windows = updater ? find_member(*updater, "windows") : nullptr;
  const auto* mode = windows ? find_member(*windows, "installMode") : nullptr;
  if (mode != nullptr && mode->kind() == json::Value::Kind::kString) {
    if (mode->as_string() == "basicUi") return InstallMode::kBasicUi;
    if (mode->as_string() == "quiet") return InstallMode::kQuiet;
  }
  return InstallMode::kPassive;
}

asio::awaitable<Result<void>> install_pending_update(InstallContext& ic) {
  UpdateContext& c = ic.update;
  // Two installs at once would race on one daemon and one installer.
  InstallClaim claim(c.updates);
  if (!claim.held()) co_return fail(std::string(kInstallRunning));
  // A copy: whatever happens to the offer meanwhile does not touch this
  // install, and a failed one can be tried again.
  const auto update = c.updates.pending_update();
  if (!update) co_return fail(std::string(kNoUpdateToInstall));

  show_install(c, change::InstallStarted{});
  co_await c.daemon.stop_daemon_for_update();
  auto installed = co_await download_verify_start(ic, *update);
  if (installed) {
    ic.program.restart_program();
    co_return Result<void>{};
  }

  std::string text = "Installing the update failed: " + installed.error().text();
  show_install(c, change::InstallFailed{text});
  if (auto started = co_await c.daemon.ensure_daemon(); !started) {
    update_log().error("Failed to restart the daemon after a failed update: {}",
                       started.error().text());
  }
  co_return fail(std::move(text));
}

asio::awaitable<Result<void>> install_update(InstallContext& context) {
  return install_pending_update(context);
}

InstallPendingUpdate pending_update_installer(InstallContext& context) {
  return [&context] { return install_pending_update(context); };
}

}  // namespace velkaro::ui::updates
