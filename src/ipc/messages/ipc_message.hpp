#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ipc/messages/ipc_event.hpp"
#include "ipc/messages/ipc_request.hpp"
#include "ipc/messages/ipc_response.hpp"
#include "runtime/result.hpp"

namespace velkaro::ipc::messages {

// The first line of a connection: the token the daemon wrote at start-up.
struct Auth {
  static constexpr std::string_view kTag = "auth";
  std::string token;
  friend bool operator==(const Auth&, const Auth&) = default;
};
struct Request {
  static constexpr std::string_view kTag = "request";
  IpcRequest request;
  friend bool operator==(const Request&, const Request&) = default;
};
struct Response {
  static constexpr std::string_view kTag = "response";
  IpcResponse response;
  friend bool operator==(const Response&, const Response&) = default;
};
struct Event {
  static constexpr std::string_view kTag = "event";
  IpcEvent event;
  friend bool operator==(const Event&, const Event&) = default;
};

// One line of the control connection.
using IpcMessage = std::variant<Auth, Request, Response, Event>;

enum class IpcMessageKind : std::uint8_t { kAuth, kRequest, kResponse, kEvent };

inline constexpr std::array<std::string_view, 4> kIpcMessageKinds = {"auth", "request", "response",
                                                                     "event"};
static_assert(std::variant_size_v<IpcMessage> == kIpcMessageKinds.size());
static_assert(tags_match<IpcMessage>(kIpcMessageKinds));
static_assert(
    std::is_same_v<
        std::variant_alternative_t<static_cast<std::size_t>(IpcMessageKind::kEvent), IpcMessage>,
        Event>);

// A line that could not be read: the error text and, when the kind tag was
// already recognised, the kind the line claimed to be (so that a client
// pairing replies with requests by order can still answer the oldest one).
struct IpcReadError {
  Error error;
  std::optional<IpcMessageKind> kind;
  const std::string& text() const { return error.text(); }
  friend bool operator==(const IpcReadError&, const IpcReadError&) = default;
};

using IpcReadResult = std::expected<IpcMessage, IpcReadError>;

// Reads one received line (a trailing CR LF may be left on). Faults in the
// text and in the kind tag carry " at line L column C"; faults in the
// content do not.
IpcReadResult read_ipc_message(std::string_view line);

// Appends the compact text of a message: `kind` first, then `type`, then the
// fields. The caller adds the line feed.
void write_ipc_message(const IpcMessage& message, std::string& out);
std::string write_ipc_message(const IpcMessage& message);

// The form for logs and debug output: as written, except that the token of
// an authentication message is never shown.
std::string describe_ipc_message(const IpcMessage& message);

}  // namespace velkaro::ipc::messages

namespace velkaro::ipc::json {

template <>
struct RecordTraits<messages::Auth> {
  using R = messages::Auth;
  static constexpr std::string_view kExpected = "struct variant IpcMessage::Auth";
  static constexpr auto kFields = std::tuple{required("token", &R::token)};
};

}  // namespace velkaro::ipc::json
