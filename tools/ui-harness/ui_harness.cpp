// ui-harness: the desktop program's control side without its window. Reads
// lines from standard input and runs them in order on one shared client;
// each line prints one line: its answer, or "error <text>".
//
//   ui-harness [--endpoint HOST:PORT] [--token-file PATH] [--resources DIR]
//              [--sidecar PATH] [--pump]
//   ui-harness --app [--sidecar PATH] [ARG…]    (app_main_lines.cpp)
//   ui-harness --glyph STATE SIDE FILE
//
// --resources names the fake shell's resource folder (the notices files).
// --sidecar names the daemon program that ensure-daemon starts (velkarod
// beside the harness otherwise); with it the harness logs to standard
// output at info level, as the desktop program does, and at the end of its
// input it ends like the program: it kills the daemon child it started
// unless the settings say runInBackground.
//
// --pump runs the program's event pump beside the lines: what the daemon
// pushes prints as the fake shell's emit, emit-main and notify lines.
//
// The lines are listed in the handler tables (control_lines.cpp, ...). Log
// output is off unless VELKARO_LOG or --sidecar asks for it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"
#include "ipc/endpoint/ipc_endpoint.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "ui/daemon_process/sidecar_child.hpp"

namespace {

using ui_harness::LineHandler;

constexpr const char* kUsage =
    "Usage: ui-harness [--endpoint HOST:PORT] [--token-file PATH] [--resources DIR]\n"
    "                  [--sidecar PATH] [--pump]\n"
    "Runs each line of standard input against the daemon and prints its answer.\n";

// Every table of lines; a new group of lines adds its table here.
std::vector<LineHandler> all_lines() {
  std::vector<LineHandler> lines;
  using Table = std::span<const LineHandler> (*)();
  for (Table table : {Table{&ui_harness::control_lines}, Table{&ui_harness::app_lines},
                      Table{&ui_harness::daemon_lines}, Table{&ui_harness::command_lines}}) {
    for (const auto& line : table()) lines.push_back(line);
  }
  return lines;
}

bool parse_options(int argc, char** argv, velkaro::ui::ClientOptions& options,
                   std::optional<std::filesystem::path>& resources,
                   std::optional<std::filesystem::path>& sidecar, bool& pump) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--endpoint" && i + 1 < argc) {
      options.connect.address = argv[++i];
      if (!velkaro::ipc::split_ipc_address(options.connect.address)) return false;
    } else if (arg == "--token-file" && i + 1 < argc) {
      options.connect.token_path = argv[++i];
    } else if (arg == "--resources" && i + 1 < argc) {
      resources = argv[++i];
    } else if (arg == "--sidecar" && i + 1 < argc) {
      sidecar = argv[++i];
    } else if (arg == "--pump") {
      pump = true;
    } else {
      return false;
    }
  }
  return true;
}

// One write per line: the daemon child's output lines come from another
// thread and must not land inside it.
void say(std::string_view line) {
  const std::string out = std::string(line) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

namespace ui_harness {
int run_app(int argc, char** argv);
int run_glyph(int argc, char** argv);
}  // namespace ui_harness

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--app")
    return ui_harness::run_app(argc - 2, argv + 2);
  if (argc > 1 && std::string_view(argv[1]) == "--glyph") {
    return ui_harness::run_glyph(argc - 2, argv + 2);
  }
  velkaro::ui::ClientOptions options;
  std::optional<std::filesystem::path> resources;
  std::optional<std::filesystem::path> sidecar;
  bool pump = false;
  if (!parse_options(argc, argv, options, resources, sidecar, pump)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  (void)velkaro::runtime::init_logging(sidecar ? "info" : "off");
  const auto lines = all_lines();
  velkaro::runtime::Runtime runtime(2);
  ui_harness::Harness harness(std::move(options));
  if (resources) harness.shell.resources = *resources;
  if (sidecar) harness.sidecar = velkaro::ui::daemon_process::SidecarProgram::at(*sidecar);
  if (pump) ui_harness::start_pump(harness, runtime.executor());
  std::string input;
  while (std::getline(std::cin, input)) {
    if (!input.empty() && input.back() == '\r') input.pop_back();
    if (input.empty()) continue;
    const auto space = input.find(' ');
    const std::string_view word = std::string_view(input).substr(0, space);
    const std::string_view rest =
        space == std::string::npos ? std::string_view{} : std::string_view(input).substr(space + 1);
    const LineHandler* handler = nullptr;
    for (const auto& line : lines) {
      if (line.word == word) handler = &line;
    }
    if (!handler) {
      say("error unknown line " + std::string(word));
      continue;
    }
    auto answer = runtime.block_on(handler->run(harness, rest));
    say(answer ? *answer : "error " + answer.error().text());
  }
  ui_harness::stop_pump();
  ui_harness::end_command_lines();
  // As the program's quit: a daemon child ends with it unless it is to run
  // in the background.
  if (velkaro::ui::daemon_process::daemon_stops_with_app(harness.daemon_app())) {
    velkaro::ui::daemon_process::kill_daemon_sidecar(harness.daemon_app());
  }
  // The shared client goes before the runtime, so its tasks end on it.
  runtime.block_on([](ui_harness::Harness& h) -> asio::awaitable<void> {
    auto holder = h.slot.holder();
    auto held = co_await holder->lock();
    held->reset();
  }(harness));
  if (!runtime.wind_down(std::chrono::seconds(1))) {
    // The output of a daemon left running in the background is still being
    // read; the process ends under it, as the program's does.
    std::fflush(stdout);
    std::_Exit(0);
  }
  return 0;
}
