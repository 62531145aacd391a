// ui-harness: the desktop program's control side without its window. Reads
// lines from standard input and runs them in order on one shared client;
// each line prints one line: its answer, or "error <text>".
//
//   ui-harness [--endpoint HOST:PORT] [--token-file PATH] [--resources DIR]
//
// --resources names the fake shell's resource folder (the notices files).
//
// The lines are listed in the handler tables (control_lines.cpp, ...). Log
// output is off unless VELKARO_LOG asks for it.

#include <cstdio>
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

namespace {

using ui_harness::LineHandler;

constexpr const char* kUsage =
    "Usage: ui-harness [--endpoint HOST:PORT] [--token-file PATH] [--resources DIR]\n"
    "Runs each line of standard input against the daemon and prints its answer.\n";

// Every table of lines; a new group of lines adds its table here.
std::vector<LineHandler> all_lines() {
  std::vector<LineHandler> lines;
  using Table = std::span<const LineHandler> (*)();
  for (Table table : {Table{&ui_harness::control_lines}, Table{&ui_harness::app_lines}}) {
    for (const auto& line : table()) lines.push_back(line);
  }
  return lines;
}

bool parse_options(int argc, char** argv, velkaro::ui::ClientOptions& options,
                   std::optional<std::filesystem::path>& resources) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--endpoint" && i + 1 < argc) {
      options.connect.address = argv[++i];
      if (!velkaro::ipc::split_ipc_address(options.connect.address)) return false;
    } else if (arg == "--token-file" && i + 1 < argc) {
      options.connect.token_path = argv[++i];
    } else if (arg == "--resources" && i + 1 < argc) {
      resources = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

void say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  velkaro::ui::ClientOptions options;
  std::optional<std::filesystem::path> resources;
  if (!parse_options(argc, argv, options, resources)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  (void)velkaro::runtime::init_logging("off");
  const auto lines = all_lines();
  velkaro::runtime::Runtime runtime(2);
  ui_harness::Harness harness(std::move(options));
  if (resources) harness.shell.resources = *resources;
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
  // The shared client goes before the runtime, so its tasks end on it.
  runtime.block_on([](ui_harness::Harness& h) -> asio::awaitable<void> {
    auto holder = h.slot.holder();
    auto held = co_await holder->lock();
    held->reset();
  }(harness));
  runtime.wind_down(std::chrono::seconds(1));
  return 0;
}
