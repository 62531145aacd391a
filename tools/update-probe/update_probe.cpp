// update-probe: the updates core without network or window.
//
//   update-probe verify --pubkey B64 --offered V [--beta]
//       stdin: a release manifest; prints "OK <release text>" or "ERR <text>"
//   update-probe policy --offered V [--followed JSON]
//       stdin: a signed release object; prints "OK <policy JSON>" and
//       "replayed true|false", or "ERR <text>"
//   update-probe status --version V [--base URL] [--policy JSON]
//       prints the status at start (the build's base address without --base)
//   update-probe run --base URL --pubkey B64 [--ca FILE] [--version V]
//                    [--daemon PATH] [--linger-ms N] COMMAND...
//       runs the update commands (check_for_update, set_beta_updates=true|
//       false, get_update_status, install_update) one after the other in
//       one process, with the settings file
//       $XDG_CONFIG_HOME/velkaro/ui-settings.json and the daemon program
//       PATH to start; prints "EVENT update-status <json>"
//       and "ANSWER <command> OK <json>" or "ANSWER <command> ERR <text>";
//       an install that started its installer prints "CLEANUP" and
//       "EXIT 0" and ends with 0, the installer in a fresh folder of
//       $TMPDIR; logs go to standard error. Linux only.
//
// Exit status 0 for OK, 1 for ERR, 2 for a wrong command line.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "probe_daemon_control.hpp"
#include "runtime/clock.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "ui/app/ui_settings_file.hpp"
#include "ui/updates/http_client.hpp"
#include "ui/updates/update_check.hpp"
#include "ui/updates/update_commands.hpp"
#include "ui/updates/update_feed.hpp"
#include "ui/updates/update_install.hpp"
#endif

#include "ipc/json/record.hpp"
#include "ipc/json/text_reader.hpp"
#include "ui/updates/signed_release.hpp"
#include "ui/updates/update_policy.hpp"
#include "ui/updates/update_records.hpp"
#include "ui/updates/update_source.hpp"
#include "ui/updates/updates.hpp"

namespace {

using namespace velkaro;
using namespace velkaro::ui::updates;
namespace json = velkaro::ipc::json;

constexpr std::string_view kUsage =
    "usage: update-probe verify --pubkey B64 --offered V [--beta]\n"
    "       update-probe policy --offered V [--followed JSON]\n"
    "       update-probe status --version V [--base URL] [--policy JSON]\n"
    "       update-probe run --base URL --pubkey B64 [--ca FILE] [--version V]\n"
    "                        [--daemon PATH] [--linger-ms N] COMMAND...\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

std::string read_stdin() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

int refuse(std::string_view text) {
  std::cout << "ERR " << text << "\n";
  return 1;
}

// Options of the form "--name value", and flags from `flags` without value.
std::optional<std::map<std::string, std::string>> options(const std::vector<std::string>& args,
                                                          std::vector<std::string_view> known,
                                                          std::vector<std::string_view> flags) {
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& name = args[i];
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      out[name] = "";
    } else if (std::find(known.begin(), known.end(), name) != known.end() && i + 1 < args.size()) {
      out[name] = args[++i];
    } else {
      return std::nullopt;
    }
  }
  return out;
}

Result<UpdatePolicy> read_policy(std::string_view text) {
  auto policy = json::parse_record_text<UpdatePolicy>(text);
  if (!policy) return fail("unreadable policy: " + policy.error().text());
  return policy;
}

int verify(const std::map<std::string, std::string>& o) {
  if (!o.contains("--pubkey") || !o.contains("--offered")) return usage();
  json::Value::Object updater;
  updater.push_back({"pubkey", json::Value::string(o.at("--pubkey"))});
  json::Value::Object plugins;
  plugins.push_back({"updater", json::Value::object(std::move(updater))});
  auto key = load_updater_key(json::Value::object(std::move(plugins)));
  if (!key) return refuse(key.error().text());
  auto manifest = json::parse_json(read_stdin());
  if (!manifest) return refuse("unreadable manifest: " + manifest.error().text());
  auto release = check_signed_release(*manifest, o.at("--offered"), *key, o.contains("--beta"));
  if (!release) return refuse(release.error().text());
  // The text as it was signed, not the value written again.
  std::cout << "OK " << find_member(*manifest, "release")->as_string() << "\n";
  return 0;
}

int policy(const std::map<std::string, std::string>& o) {
  if (!o.contains("--offered")) return usage();
  UpdatePolicy followed;
  if (o.contains("--followed")) {
    auto read = read_policy(o.at("--followed"));
    if (!read) return refuse(read.error().text());
    followed = *read;
  }
  auto release = json::parse_json(read_stdin());
  if (!release) return refuse("unreadable release: " + release.error().text());
  if (release->kind() != json::Value::Kind::kObject) return refuse("the release is no object");
  const auto fresh = policy_from_release(*release, o.at("--offered"));
  std::cout << "OK " << update_policy_json(fresh) << "\n"
            << "replayed " << (is_replayed_policy(fresh, followed) ? "true" : "false") << "\n";
  return 0;
}

int status(const std::map<std::string, std::string>& o) {
  if (!o.contains("--version")) return usage();
  UpdatePolicy stored;
  if (o.contains("--policy")) {
    auto read = read_policy(o.at("--policy"));
    if (!read) return refuse(read.error().text());
    stored = *read;
  }
  const std::string base = o.contains("--base") ? o.at("--base") : std::string(update_base_url());
  const auto updates = new_update_state(o.at("--version"), stored, base);
  std::cout << update_status_json(current_update_status(*updates)) << "\n";
  return 0;
}

#ifndef _WIN32
// Where the answers and events go: the standard output the probe was
// started with. Everything else that writes to standard output (the log)
// is sent to standard error.
class ProbeOutput final : public ui::shell::PageEventSink {
 public:
  ProbeOutput() {
    std::fflush(stdout);
    const int kept = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    out_ = kept >= 0 ? ::fdopen(kept, "w") : nullptr;
    ::dup2(2, 1);
  }
  ~ProbeOutput() override {
    if (out_ != nullptr) std::fclose(out_);
  }
  void line(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (out_ == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  Result<void> emit_to_pages(std::string_view event, std::string_view payload) override {
    line("EVENT " + std::string(event) + " " + std::string(payload));
    return {};
  }

 private:
  std::mutex mutex_;
  std::FILE* out_ = nullptr;
};

// The probe's end after a started installer: it says so and ends with the
// code, as the desktop program does.
class ProbeExit final : public ProgramExit {
 public:
  explicit ProbeExit(ProbeOutput& out) : out_(out) {}
  std::vector<std::string> program_arguments() override { return {"--background"}; }
  void clean_up_before_exit() override { out_.line("CLEANUP"); }
  void exit_program(int code) override {
    out_.line("EXIT " + std::to_string(code));
    std::fflush(nullptr);
    std::_Exit(code);
  }
  void restart_program() override { exit_program(0); }

 private:
  ProbeOutput& out_;
};

asio::awaitable<bool> run_commands(InstallContext& install, ProbeOutput& out,
                                   const std::vector<std::string>& commands,
                                   std::chrono::milliseconds linger) {
  UpdateContext& context = install.update;
  bool all_ok = true;
  for (const auto& command : commands) {
    if (command == "install_update") {
      auto installed = co_await install_update(install);
      all_ok = all_ok && installed.has_value();
      out.line(installed ? "ANSWER install_update OK null"
                         : "ANSWER install_update ERR " + installed.error().text());
      continue;
    }
    Result<UpdateStatus> answer = fail("unknown command");
    std::string name = command;
    if (command == "check_for_update") {
      answer = co_await check_for_update(context);
    } else if (command == "get_update_status") {
      answer = current_update_status(context.updates);
    } else if (command.starts_with("set_beta_updates=")) {
      name = "set_beta_updates";
      const auto value = command.substr(name.size() + 1);
      auto args = json::parse_json(R"({"enabled":)" + value + "}");
      answer = args ? co_await set_beta_updates(context, *args)
                    : Result<UpdateStatus>(fail("the value " + value + " is no JSON"));
    }
    if (answer) {
      out.line("ANSWER " + name + " OK " + update_status_json(*answer));
    } else {
      all_ok = false;
      out.line("ANSWER " + name + " ERR " + answer.error().text());
    }
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, linger);
  co_await timer.async_wait(asio::use_awaitable);
  co_return all_ok;
}

int run(const std::map<std::string, std::string>& o, const std::vector<std::string>& commands) {
  if (!o.contains("--base") || !o.contains("--pubkey") || commands.empty()) return usage();
  std::chrono::milliseconds linger{0};
  if (o.contains("--linger-ms")) {
    const auto& text = o.at("--linger-ms");
    unsigned long long ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size() || ms > 3'600'000) return usage();
    linger = std::chrono::milliseconds(ms);
  }
  ProbeOutput out;
  (void)runtime::init_logging("info");
  auto http = platform_http_client(o.contains("--ca") ? o.at("--ca") : std::string());
  if (!http) {
    std::cerr << http.error().render();
    return 1;
  }
  ui::app::UiSettingsFile settings;
  const std::string version = o.contains("--version") ? o.at("--version") : VELKARO_VERSION;
  auto updates =
      new_update_state(version, ui::app::load_ui_settings().update_policy, o.at("--base"));
  tools::ProbeDaemonControl daemon(o.contains("--daemon") ? o.at("--daemon") : std::string(),
                                   *updates);
  UpdateContext context{*updates,
                        out,
                        settings,
                        daemon,
                        **http,
                        runtime::system_clock(),
                        o.at("--base"),
                        updater_plugin_settings(o.at("--pubkey")),
                        updater_targets(),
                        {}};
  ProbeExit exit(out);
  InstallContext install{context, exit, {}};
  runtime::Runtime rt(2);
  const bool ok = rt.block_on(run_commands(install, out, commands, linger));
  rt.stop();
  return ok ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "verify") {
    auto o = options(args, {"--pubkey", "--offered"}, {"--beta"});
    return o ? verify(*o) : usage();
  }
  if (command == "policy") {
    auto o = options(args, {"--offered", "--followed"}, {});
    return o ? policy(*o) : usage();
  }
  if (command == "run") {
#ifdef _WIN32
    std::cerr << "update-probe run is not part of the Windows build\n";
    return 2;
#else
    // Options first, then the commands.
    std::size_t first_command = 0;
    while (first_command < args.size() && args[first_command].starts_with("--")) first_command += 2;
    if (first_command > args.size()) return usage();
    const std::vector<std::string> opts(args.begin(), args.begin() + first_command);
    const std::vector<std::string> commands(args.begin() + first_command, args.end());
    auto o =
        options(opts, {"--base", "--pubkey", "--ca", "--version", "--daemon", "--linger-ms"}, {});
    return o ? run(*o, commands) : usage();
#endif
  }
  if (command == "status") {
    auto o = options(args, {"--version", "--base", "--policy"}, {});
    return o ? status(*o) : usage();
  }
  return usage();
}
