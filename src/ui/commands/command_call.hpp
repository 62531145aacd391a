#pragma once
// One call of the page: a command name, its argument object and the path
// its one answer takes back. An answer is a JSON value: the result on
// success, a JSON string with a text for the user on failure.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "ipc/json/value.hpp"

namespace velkaro::ui::commands {

struct CommandOutcome {
  bool ok = false;
  std::string json;  // the result, or the failure text as a JSON string
};

// Takes exactly one outcome: the first answer goes to the sink, later ones
// are dropped. A path dropped without an answer stays silent; every command
// answers before it ends.
class ReplyPath {
 public:
  using Sink = std::move_only_function<void(CommandOutcome)>;

  ReplyPath() = default;
  explicit ReplyPath(Sink sink) : sink_(std::move(sink)) {}
  ReplyPath(ReplyPath&&) noexcept = default;
  ReplyPath& operator=(ReplyPath&&) noexcept = default;

  // `json` is a complete JSON text.
  void succeed(std::string json);
  void fail(std::string_view text);

 private:
  void answer(CommandOutcome outcome);
  Sink sink_;
};

struct CommandCall {
  std::string name;
  ipc::json::Value args;  // an object; any other value reads as having no keys
  ReplyPath reply;
};

// `text` as a JSON string.
std::string json_string(std::string_view text);

// The shell's answer for a name that no command has.
std::string command_not_found_text(std::string_view name);

// The message the page receives for an outcome: {"ok":…} or {"error":…}.
std::string reply_envelope(const CommandOutcome& outcome);

}  // namespace velkaro::ui::commands
