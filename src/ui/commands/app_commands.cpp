#include "ui/commands/app_commands.hpp"

#include <string>
#include <utility>

#include "ipc/json/writer.hpp"
#include "ui/app/app_status.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/notices.hpp"
#include "ui/app/ui_settings_file.hpp"
#include "ui/commands/command_args.hpp"
#include "ui/commands/update_commands.hpp"
#include "ui/control/frontend_topology.hpp"
#include "ui/login_start/login_start.hpp"
#include "ui/updates/policy_actions.hpp"
#include "ui/updates/update_records.hpp"

namespace velkaro::ui::commands {

namespace {

void answer_null(CommandCall& call, const Result<void>& done) {
  if (done) {
    call.reply.succeed("null");
  } else {
    call.reply.fail(done.error().text());
  }
}

void answer_text(CommandCall& call, const Result<std::string>& done) {
  if (done) {
    call.reply.succeed(json_string(*done));
  } else {
    call.reply.fail(done.error().text());
  }
}

}  // namespace

std::string_view platform_name() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

void get_status(CommandContext& ctx, CommandCall& call) {
  call.reply.succeed(app::status_summary_json(app::get_status(ctx.state)));
}

void get_topology(CommandContext& ctx, CommandCall& call) {
  call.reply.succeed(topology_result_json(app::get_topology(ctx.state)));
}

void is_autostart_enabled(CommandContext&, CommandCall& call) {
  call.reply.succeed(login_start::is_autostart_enabled() ? "true" : "false");
}

void get_update_status(CommandContext& ctx, CommandCall& call) {
  call.reply.succeed(updates::update_status_json(updates::current_update_status(ctx.updates)));
}

void get_auto_install_updates(CommandContext&, CommandCall& call) {
  call.reply.succeed(app::load_auto_install_setting() ? "true" : "false");
}

void set_auto_install_updates(CommandContext&, CommandCall& call) {
  auto enabled = bool_arg(call, "enabled");
  if (!enabled) return call.reply.fail(enabled.error().text());
  answer_null(call, app::save_auto_install_setting(*enabled));
}

void get_beta_updates(CommandContext&, CommandCall& call) {
  call.reply.succeed(app::load_beta_updates_setting() ? "true" : "false");
}

void get_machine_names(CommandContext&, CommandCall& call) {
  std::string out;
  ipc::json::Writer writer(out);
  app::MachineNamesCodec::write(writer, app::load_machine_names());
  call.reply.succeed(std::move(out));
}

void set_machine_name(CommandContext&, CommandCall& call) {
  auto machine_id = text_arg(call, "machineId");
  if (!machine_id) return call.reply.fail(machine_id.error().text());
  auto name = text_arg(call, "name");
  if (!name) return call.reply.fail(name.error().text());
  answer_null(call, app::save_machine_name(*machine_id, *name));
}

void get_platform(CommandContext&, CommandCall& call) {
  call.reply.succeed(json_string(platform_name()));
}

void open_devtools(CommandContext& ctx, CommandCall& call) {
  answer_null(call, app::open_main_devtools(ctx.shell));
}

void open_license_text(CommandContext& ctx, CommandCall& call) {
  auto text = license_text_arg(call, "text");
  if (!text) return call.reply.fail(text.error().text());
  answer_null(call, app::notices_file_path(ctx.shell, *text));
}

void get_copy_progress(CommandContext&, CommandCall& call) {
  // Progress reaches the page through its own event only.
  call.reply.succeed("null");
}

void clear_discovered_servers(CommandContext&, CommandCall& call) {
  // The daemon keeps its list; the page forgets its own copy.
  call.reply.succeed("null");
}

void open_finder_extension_settings(CommandContext&, CommandCall& call) {
  call.reply.fail("The Finder extension exists only on macOS");
}

void open_download_page(CommandContext& ctx, CommandCall& call) {
  answer_null(call, updates::resolve_download_page(ctx.updates, ctx.shell));
}

asio::awaitable<void> enable_autostart(CommandContext&, CommandCall call) {
  answer_text(call, login_start::set_autostart());
  co_return;
}

asio::awaitable<void> disable_autostart(CommandContext&, CommandCall call) {
  answer_text(call, login_start::clear_autostart());
  co_return;
}

asio::awaitable<void> install_update(CommandContext& ctx, CommandCall call) {
  answer_null(call, co_await install_pending_update(ctx));
}

asio::awaitable<void> check_for_update(CommandContext& ctx, CommandCall call) {
  auto status = co_await run_check_for_update(ctx);
  if (!status) {
    call.reply.fail(status.error().text());
    co_return;
  }
  call.reply.succeed(updates::update_status_json(*status));
}

asio::awaitable<void> set_beta_updates(CommandContext& ctx, CommandCall call) {
  auto enabled = bool_arg(call, "enabled");
  if (!enabled) {
    call.reply.fail(enabled.error().text());
    co_return;
  }
  auto status = co_await run_set_beta_updates(ctx, call.args);
  if (!status) {
    call.reply.fail(status.error().text());
    co_return;
  }
  call.reply.succeed(updates::update_status_json(*status));
}

}  // namespace velkaro::ui::commands
