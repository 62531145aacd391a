// The lines that talk to the daemon through the shared client:
//   request <control line>  -> response <line>   (any request the program sends)
//   status                  -> status <json>
//   setter <control line>   -> ok
//   topology <control line> -> topology <json>
//   stop-daemon             -> stopped

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "harness.hpp"
#include "ipc/messages/ipc_message.hpp"
#include "ui/control/desktop_requests.hpp"
#include "ui/control/frontend_topology.hpp"
#include "ui/control/page_records.hpp"
#include "ui/control/request_helpers.hpp"

namespace ui_harness {

namespace {

namespace msg = velkaro::ipc::messages;
namespace ui = velkaro::ui;
using velkaro::fail;
using velkaro::Result;

// A control line of kind request that the desktop program may send.
Result<msg::IpcRequest> request_of(std::string_view line) {
  auto message = msg::read_ipc_message(line);
  if (!message) return fail(message.error().text());
  auto* request = std::get_if<msg::Request>(&*message);
  if (!request) return fail("not a request line");
  if (!ui::is_desktop_request(request->request)) {
    return fail("the desktop program does not send " +
                std::string(msg::kIpcRequestTags[request->request.index()]));
  }
  return std::move(request->request);
}

asio::awaitable<Result<std::string>> request_line(Harness& h, std::string_view rest) {
  auto request = request_of(rest);
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto holder = h.slot.holder();
  auto held = co_await holder->lock();
  auto answer = co_await ui::daemon_request(*held, std::move(*request), h.slot.options());
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  const msg::IpcMessage message = msg::Response{std::move(*answer)};
  co_return "response " + msg::write_ipc_message(message);
}

asio::awaitable<Result<std::string>> status_line(Harness& h, std::string_view) {
  auto holder = h.slot.holder();
  auto held = co_await holder->lock();
  auto status = co_await ui::request_status(*held, h.slot.options());
  if (!status) co_return std::unexpected(std::move(status.error()));
  co_return "status " + ui::daemon_status_json(std::move(*status));
}

asio::awaitable<Result<std::string>> setter_line(Harness& h, std::string_view rest) {
  auto request = request_of(rest);
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto done = co_await ui::send_setter_request(h.slot, std::move(*request));
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return std::string("ok");
}

asio::awaitable<Result<std::string>> topology_line(Harness& h, std::string_view rest) {
  auto request = request_of(rest);
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto topology = co_await ui::topology_request(h.slot, std::move(*request));
  if (!topology) co_return std::unexpected(std::move(topology.error()));
  co_return "topology " + ui::topology_result_json(std::move(*topology));
}

asio::awaitable<Result<std::string>> stop_daemon_line(Harness& h, std::string_view) {
  co_await ui::stop_daemon_and_wait(h.slot.options());
  co_return std::string("stopped");
}

constexpr std::array<LineHandler, 5> kControlLines = {{
    {"request", request_line},
    {"status", status_line},
    {"setter", setter_line},
    {"topology", topology_line},
    {"stop-daemon", stop_daemon_line},
}};

}  // namespace

std::span<const LineHandler> control_lines() { return kControlLines; }

}  // namespace ui_harness
