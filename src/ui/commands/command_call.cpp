#include "ui/commands/command_call.hpp"

#include "ipc/json/writer.hpp"

namespace velkaro::ui::commands {

void ReplyPath::succeed(std::string json) { answer({true, std::move(json)}); }

void ReplyPath::fail(std::string_view text) {
  std::string json;
  ipc::json::append_quoted(json, text);
  answer({false, std::move(json)});
}

void ReplyPath::answer(CommandOutcome outcome) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(outcome));
}

std::string json_string(std::string_view text) {
  std::string out;
  ipc::json::append_quoted(out, text);
  return out;
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string reply_envelope(const CommandOutcome& outcome) {
  std::string out = outcome.ok ? R"({"ok":)" : R"({"error":)";
  out += outcome.json;
  out += '}';
  return out;
}

}  // namespace velkaro::ui::commands
