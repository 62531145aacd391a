#include "daemon/args.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace velkaro::daemon {

namespace {

constexpr const char* kExitWithParentHelp =
    "Exit when the process that started the daemon exits, however it exits. The UI passes this "
    "when the daemon should shut down with it. Windows uses a job object for that instead, so "
    "this only acts on Unix";

// A port is written in decimal digits only: no sign, no blanks and no C-style
// base prefix, and leading zeros are still decimal ("010" is 10). The value is
// handed on without its leading zeros, so that the parser's own conversion,
// which would read "010" as octal, sees plain decimal. Anything else is
// refused with the parser's usual conversion message.
std::string decimal_port(std::string& text) {
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const auto first = text.find_first_not_of('0');
  const std::string_view significant =
      first == std::string::npos ? std::string_view("0") : std::string_view(text).substr(first);
  if (!digits || significant.size() > 5 || std::stoul(std::string(significant)) > 65535) {
    throw CLI::ConversionError("--port", std::vector<std::string>{text});
  }
  text = std::string(significant);
  return {};
}

}  // namespace

std::unique_ptr<CLI::App> build_arg_definition(Args& into) {
  auto app = std::make_unique<CLI::App>("velkaro daemon - software KVM with USB sharing",
                                        "velkaro-daemon");
  app->option_defaults()->always_capture_default();
  app->add_flag("-s,--server", into.server, "Run as server (accept connections)");
  app->add_option("-c,--connect", into.connect, "Connect to a server")->type_name("CONNECT");
  app->add_option("-p,--port", into.port, "Port to listen on or connect to")
      ->type_name("PORT")
      ->transform(CLI::Validator(decimal_port, "", "decimal port"))
      ->default_str("24900");
  app->add_option("-n,--name", into.name, "Machine name (defaults to hostname)")->type_name("NAME");
  // A switch that is already on: giving it changes nothing, so discovery
  // always runs. It takes no value.
  app->add_flag_callback(
      "--mdns", [&into] { into.mdns = true; }, "Enable mDNS discovery");
  app->add_option("--config", into.config, "Config file path")->type_name("CONFIG");
  app->add_option("--log-level", into.log_level, "Log level (trace, debug, info, warn, error)")
      ->type_name("LOG_LEVEL")
      ->default_str("info");
  app->add_flag("--exit-with-parent", into.exit_with_parent, kExitWithParentHelp);
  return app;
}

ArgsOutcome parse_args_from(const std::vector<std::string>& argv) {
  ArgsOutcome outcome;
  Args args;
  auto app = build_arg_definition(args);
  std::vector<std::string> rest;
  if (argv.size() > 1) rest.assign(argv.rbegin(), argv.rend() - 1);
  try {
    app->parse(rest);
  } catch (const CLI::CallForHelp&) {
    outcome.out = app->help();
    outcome.exit_code = 0;
    return outcome;
  } catch (const CLI::ParseError& e) {
    outcome.err = std::string("error: ") + e.what() + "\n\n" + "Usage: velkaro-daemon [OPTIONS]\n" +
                  "\nFor more information, try '--help'.\n";
    outcome.exit_code = 2;
    return outcome;
  }
  outcome.args = std::move(args);
  return outcome;
}

Args parse_args(int argc, char** argv) {
  std::vector<std::string> all;
  all.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) all.emplace_back(argv[i]);
  if (all.empty()) all.emplace_back("velkaro-daemon");
  auto outcome = parse_args_from(all);
  if (outcome.args) return std::move(*outcome.args);
  std::fputs(outcome.out.c_str(), stdout);
  std::fputs(outcome.err.c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(outcome.exit_code);
}

}  // namespace velkaro::daemon
