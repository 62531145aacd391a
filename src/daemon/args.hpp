#pragma once
// The daemon's command line: the record it fills and the parser that reads it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace velkaro::daemon {

// The start-up choices, in the order the options are defined.
struct Args {
  bool server = false;
  std::optional<std::string> connect;
  std::uint16_t port = 24900;
  std::optional<std::string> name;
  bool mdns = true;
  std::optional<std::filesystem::path> config;
  std::string log_level = "info";
  bool exit_with_parent = false;

  friend bool operator==(const Args&, const Args&) = default;
};

// What a parse gave: the filled record, or the end of the process with an
// exit code and the text for standard output (help) or standard error.
struct ArgsOutcome {
  std::optional<Args> args;
  int exit_code = 0;
  std::string out;
  std::string err;
};

// The parser's definition of the command; the options write into `into`.
std::unique_ptr<CLI::App> build_arg_definition(Args& into);

// Parses `argv` (the program's name first) without ending the process.
ArgsOutcome parse_args_from(const std::vector<std::string>& argv);

// Parses the process's arguments. Returns only with a filled record; on an
// invalid command line it prints the message and usage on standard error and
// exits with status 2, on help it prints the help on standard output and exits 0.
Args parse_args(int argc, char** argv);

}  // namespace velkaro::daemon
