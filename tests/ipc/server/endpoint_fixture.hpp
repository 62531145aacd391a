#pragma once

// A control endpoint on a loopback port of its own, served by a runtime of
// two threads like the daemon's, with a scripted stand-in for the request
// handler.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ipc/messages/ipc_message.hpp"
#include "ipc/server/ipc_listener.hpp"
#include "line_client.hpp"
#include "log_lines.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"
#include "temp_dir.hpp"

namespace velkaro::ipc::server {

namespace msg = messages;

inline std::string request_tag(const msg::IpcRequest& r) {
  return std::string(msg::kIpcRequestTags[r.index()]);
}

inline std::string request_line(std::string_view type) {
  return R"({"kind":"request","type":")" + std::string(type) + R"("})";
}

inline std::string auth_line(const std::string& token) {
  return msg::write_ipc_message(msg::Auth{token});
}

inline std::string event_line(const std::string& body) {
  return msg::write_ipc_message(msg::Event{msg::event::Notice{"n", body}});
}

inline std::string ok_line(const std::string& text) {
  return msg::write_ipc_message(msg::Response{msg::response::Ok{text}});
}

// What the stand-in handler does with each request: it answers ok with the
// request's tag, after publishing `events_first` notices and, for the
// request `slow`, after waiting `slow_wait`. With `drop_replies` it answers
// nothing and drops the reply slot.
struct HandlerScript {
  std::string slow;
  std::chrono::milliseconds slow_wait{0};
  int events_first = 0;
  bool drop_replies = false;
  std::atomic<int> handled{0};
};

inline asio::awaitable<void> scripted_handler(RequestReceiver requests, EventSender events,
                                              std::shared_ptr<HandlerScript> script) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    auto envelope = co_await requests.receive();
    if (!envelope) co_return;
    ++script->handled;
    const auto tag = request_tag(envelope->request);
    for (int i = 0; i < script->events_first; ++i) {
      events.send(msg::event::Notice{"n", std::to_string(i)});
    }
    if (tag == script->slow) {
      timer.expires_after(script->slow_wait);
      co_await timer.async_wait(asio::use_awaitable);
    }
    if (script->drop_replies) continue;
    envelope->reply.send(msg::response::Ok{tag});
  }
}

// block_on needs a result that can be made empty first.
inline asio::awaitable<std::optional<Result<BoundIpcEndpoint>>> bind_for_test(
    IpcEndpointOptions options) {
  co_return co_await bind_ipc_endpoint(options);
}

inline asio::awaitable<void> store_for_test(StatusSnapshot snapshot, records::DaemonStatus status) {
  auto guard = co_await snapshot->write();
  *guard = std::move(status);
}

class EndpointFixture : public ::testing::Test {
 protected:
  velkaro::testing::TempDir dir_;
  velkaro::testing::LogLines log_;
  runtime::Runtime rt_{2};
  IpcServer server_ = new_ipc_server();
  std::shared_ptr<HandlerScript> script_ = std::make_shared<HandlerScript>();
  std::string token_;
  std::uint16_t port_ = 0;
  // Long enough that a client with the token is never refused on a busy
  // machine; tests of refusals for silence shorten it before start().
  std::chrono::milliseconds auth_limit_{20'000};

  IpcConnectionLimits limits() const {
    IpcConnectionLimits l;
    l.auth_limit = auth_limit_;
    return l;
  }

  std::filesystem::path token_path() const { return dir_.path() / "ipc.token"; }

  // Binds, starts the accept loop and, unless told not to, the handler.
  void start(bool with_handler = true) {
    IpcEndpointOptions options;
    options.address = "127.0.0.1:0";
    options.token_path = token_path();
    options.limits = limits();
    auto bound = *rt_.block_on(bind_for_test(options));
    ASSERT_TRUE(bound) << bound.error().text();
    port_ = bound->acceptor.local_endpoint().port();
    token_ = *bound->token;
    auto requests = std::move(*server_.request_receiver);
    server_.request_receiver.reset();
    if (with_handler) {
      handler_task_ = runtime::spawn_task(
          rt_.executor(), scripted_handler(std::move(requests), server_.events, script_),
          "handler");
    }
    accept_task_ = runtime::spawn_task(
        rt_.executor(),
        accept_ipc_connections(
            std::move(*bound),
            IpcServer{server_.events, server_.requests, server_.snapshot, std::nullopt}, limits()),
        "accept");
  }

  // Every task ends while the runtime still runs: a coroutine destroyed by a
  // stopped io_context would wake the others from inside their own locks.
  void TearDown() override {
    for (auto* task : {&accept_task_, &handler_task_}) {
      if (!*task) continue;
      task->abort();
      rt_.block_on(task->join());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  runtime::TaskHandle accept_task_;
  runtime::TaskHandle handler_task_;

  // A connection that has authenticated.
  std::unique_ptr<velkaro::testing::LineClient> authenticated() {
    auto client = std::make_unique<velkaro::testing::LineClient>(port_);
    client->write_line(auth_line(token_));
    return client;
  }
};

}  // namespace velkaro::ipc::server
