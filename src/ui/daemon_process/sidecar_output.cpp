#include "ui/daemon_process/sidecar_output.hpp"

#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/text/unicode_white_space.hpp"
#include "runtime/utf8.hpp"
#include "ui/app/app_log.hpp"
#include "ui/daemon_process/daemon_texts.hpp"

namespace velkaro::ui::daemon_process {

namespace {

bool shown_as_replacement(char32_t c) { return c < 0x20 && c != U'\t'; }

}  // namespace

std::string sidecar_output_line(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto step = runtime::decode_utf8(bytes);
    text.push_back(step.valid() ? step.code_point : runtime::kReplacementCharacter);
    bytes.remove_prefix(step.length);
  }
  while (!text.empty() && core::is_unicode_white_space(text.back())) text.pop_back();
  std::string line(kOutputPrefix);
  for (const char32_t c : text) {
    runtime::append_utf8(line, shown_as_replacement(c) ? runtime::kReplacementCharacter : c);
  }
  return line;
}

std::string exit_code_text(const shell::child_event::Terminated& end) {
  return end.code ? fmt::format("Some({})", *end.code) : std::string("None");
}

asio::awaitable<void> sidecar_output_task(DaemonApp app,
                                          runtime::Receiver<shell::ChildEvent> events,
                                          std::uint32_t pid) {
  while (auto event = co_await events.receive()) {
    if (const auto* out = std::get_if<shell::child_event::Stdout>(&*event)) {
      app.write_output(sidecar_output_line(out->line));
    } else if (const auto* err = std::get_if<shell::child_event::Stderr>(&*event)) {
      app.write_output(sidecar_output_line(err->line));
    } else if (const auto* end = std::get_if<shell::child_event::Terminated>(&*event)) {
      app::app_log()->error(fmt::runtime(kSidecarExitedText), exit_code_text(*end));
      // Dropped, not killed: it has ended.
      auto ended = app.state.sidecar_child.with([pid](std::optional<shell::ChildProcess>& held) {
        std::optional<shell::ChildProcess> out;
        if (held && held->pid() == pid) std::swap(out, held);
        return out;
      });
    }
    // An error of the facility itself is not the daemon's output.
  }
}

}  // namespace velkaro::ui::daemon_process
