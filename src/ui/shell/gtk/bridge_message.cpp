#include "ui/shell/gtk/bridge_message.hpp"

#include <fmt/format.h>

#include "ipc/json/text_reader.hpp"
#include "ipc/json/writer.hpp"
#include "ui/config/command_permissions.hpp"

namespace velkaro::ui::shell::gtk {

namespace json = ipc::json;

Result<PageMessage> read_page_message(std::string_view text) {
  auto parsed = json::parse_json(text);
  if (!parsed) return fail(fmt::format("The message is not JSON: {}", parsed.error().text()));
  if (parsed->kind() != json::Value::Kind::kObject) return fail("The message is not an object");
  PageMessage message;
  bool have_cmd = false;
  message.args = json::Value::object({});
  for (auto& member : parsed->as_object()) {
    if (member.key == "cmd") {
      if (member.value.kind() != json::Value::Kind::kString)
        return fail("The message's cmd is not a text");
      message.cmd = std::move(member.value.as_string());
      have_cmd = true;
    } else if (member.key == "args") {
      if (member.value.is_null()) continue;
      if (member.value.kind() != json::Value::Kind::kObject)
        return fail("The message's args are not an object");
      message.args = std::move(member.value);
    }
  }
  if (!have_cmd) return fail("The message names no cmd");
  return message;
}

std::string ok_reply(std::string_view value_json) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("ok");
  w.raw(value_json);
  w.end_object();
  return out;
}

std::string error_reply(std::string_view text) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("error");
  w.string(text);
  w.end_object();
  return out;
}

bool is_page_address(std::string_view address) { return address.starts_with(kPageOrigin); }

std::string_view calling_window_label(std::string_view address, std::string_view window_label) {
  if (address == std::string(kPageIndexAddress) + "#copy-progress")
    return config::kCopyProgressWindowLabel;
  return window_label;
}

}  // namespace velkaro::ui::shell::gtk
