// The lines that drive the desktop program's own state, with no daemon:
//   settings                          -> settings <compact JSON of ui-settings.json's record>
//   settings-set beta|auto true|false -> ok
//   settings-set name ID <JSON text>  -> ok
//   settings-set policy <JSON>        -> ok
//   get-status                        -> status-summary <JSON>
//   notices velkaro|thirdParty        -> ok, after the fake shell's "open PATH"

#include <array>
#include <string>
#include <utility>

#include "harness.hpp"
#include "ipc/json/record.hpp"
#include "ipc/json/text_reader.hpp"
#include "ui/app/app_status.hpp"
#include "ui/app/license_text.hpp"
#include "ui/app/notices.hpp"
#include "ui/app/ui_settings_file.hpp"

namespace ui_harness {

namespace {

namespace app = velkaro::ui::app;
namespace json = velkaro::ipc::json;
using velkaro::fail;
using velkaro::Result;

// Splits off the first word of `rest` (up to a space or the end).
std::string_view next_word(std::string_view& rest) {
  const auto space = rest.find(' ');
  const auto word = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  return word;
}

Result<bool> flag_of(std::string_view word) {
  if (word == "true") return true;
  if (word == "false") return false;
  return fail("expected true or false, not \"" + std::string(word) + "\"");
}

template <typename T>
Result<T> json_argument(std::string_view text) {
  auto value = json::parse_json(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return json::Codec<T>::from_value(*value);
}

Result<std::string> ok_or_error(Result<void> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return std::string("ok");
}

Result<std::string> change_setting(std::string_view rest) {
  const auto what = next_word(rest);
  if (what == "beta" || what == "auto") {
    auto flag = flag_of(rest);
    if (!flag) return std::unexpected(std::move(flag.error()));
    return ok_or_error(what == "beta" ? app::save_beta_updates_setting(*flag)
                                      : app::save_auto_install_setting(*flag));
  }
  if (what == "name") {
    const auto id = next_word(rest);
    auto name = json_argument<std::string>(rest);
    if (!name) return std::unexpected(std::move(name.error()));
    return ok_or_error(app::save_machine_name(id, *name));
  }
  if (what == "policy") {
    auto policy = json_argument<velkaro::ui::updates::UpdatePolicy>(rest);
    if (!policy) return std::unexpected(std::move(policy.error()));
    return ok_or_error(app::store_update_policy(*policy));
  }
  return fail("unknown setting \"" + std::string(what) + "\"");
}

asio::awaitable<Result<std::string>> settings_line(Harness&, std::string_view rest) {
  if (!rest.empty()) co_return fail("settings takes nothing");
  co_return "settings " + app::ui_settings_json(app::load_ui_settings());
}

asio::awaitable<Result<std::string>> settings_set_line(Harness&, std::string_view rest) {
  co_return change_setting(rest);
}

asio::awaitable<Result<std::string>> get_status_line(Harness& h, std::string_view rest) {
  if (!rest.empty()) co_return fail("get-status takes nothing");
  co_return "status-summary " + app::status_summary_json(app::get_status(h.state));
}

asio::awaitable<Result<std::string>> notices_line(Harness& h, std::string_view rest) {
  auto text = json::Codec<app::LicenseText>::from_value(json::Value::string(std::string(rest)));
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return ok_or_error(app::notices_file_path(h.shell, *text));
}

constexpr std::array kAppLines = {
    LineHandler{"settings", &settings_line},
    LineHandler{"settings-set", &settings_set_line},
    LineHandler{"get-status", &get_status_line},
    LineHandler{"notices", &notices_line},
};

}  // namespace

std::span<const LineHandler> app_lines() { return kAppLines; }

}  // namespace ui_harness
