// The event pump beside the lines (ui-harness --pump): it drains the shared
// client's events as the program's pump does and prints what reaches the
// page through the fake shell (emit, emit-main, notify). The tray refresh
// and the copy progress, which this build does not make, print as
//   tray-refresh
//   copy-progress NAME RECEIVED TOTAL

#include <exception>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "harness.hpp"
#include "ui/app/notification.hpp"
#include "ui/control/event_pump.hpp"

namespace ui_harness {

namespace {

struct RunningPump {
  explicit RunningPump(asio::any_io_executor executor) : strand(asio::make_strand(executor)) {}
  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal stop;
  // Set once the pump has ended, after its cancellation.
  std::promise<void> ended;
};

std::unique_ptr<RunningPump>& running_pump() {
  static std::unique_ptr<RunningPump> kept;
  return kept;
}

}  // namespace

std::function<void()> tray_refresh_seam(Harness& h) {
  return [&shell = h.shell] { shell.note("tray-refresh"); };
}

velkaro::ui::PumpOutlets harness_pump_outlets(Harness& h) {
  velkaro::ui::PumpOutlets outlets;
  outlets.pages = &h.shell;
  outlets.clock = h.slot.options().clock;
  outlets.refresh_tray_status = [&shell = h.shell]() -> asio::awaitable<void> {
    shell.note("tray-refresh");
    co_return;
  };
  outlets.show_notification = [&shell = h.shell](std::string_view title, std::string_view body) {
    velkaro::ui::app::show_notification(shell, title, body);
  };
  outlets.emit_copy_progress = [&shell = h.shell](std::string_view name, std::uint64_t received,
                                                  std::uint64_t total) {
    shell.note("copy-progress " + std::string(name) + " " + std::to_string(received) + " " +
               std::to_string(total));
  };
  return outlets;
}

void start_pump(Harness& h, asio::any_io_executor executor) {
  auto& pump = running_pump();
  pump = std::make_unique<RunningPump>(std::move(executor));
  auto task = velkaro::ui::daemon_event_pump(h.slot, harness_pump_outlets(h));
  asio::co_spawn(
      pump->strand, std::move(task),
      asio::bind_cancellation_slot(
          pump->stop.slot(), [ended = &pump->ended](std::exception_ptr) { ended->set_value(); }));
}

void stop_pump() {
  auto& pump = running_pump();
  if (!pump) return;
  // The signal is emitted on the pump's strand, where its slot lives.
  std::promise<void> emitted;
  asio::post(pump->strand, [&] {
    pump->stop.emit(asio::cancellation_type::all);
    emitted.set_value();
  });
  emitted.get_future().wait();
  // The signal and the strand go only once the pump no longer uses them,
  // and before the runtime ends.
  pump->ended.get_future().wait();
  pump.reset();
}

}  // namespace ui_harness
