#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ipc/messages/variant_table.hpp"
#include "ipc/records/app_records.hpp"
#include "ipc/records/daemon_status.hpp"
#include "ipc/records/log_entry.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::ipc::messages {

// The daemon's answer to one request, in the order the requests came.
namespace response {
struct Ok {
  static constexpr std::string_view kTag = "ok";
  std::optional<std::string> message;
  friend bool operator==(const Ok&, const Ok&) = default;
};
struct Error {
  static constexpr std::string_view kTag = "error";
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
struct Status {
  static constexpr std::string_view kTag = "status";
  static constexpr bool kCarriesRecord = true;
  records::DaemonStatus record;
  friend bool operator==(const Status&, const Status&) = default;
};
struct Pong {
  static constexpr std::string_view kTag = "pong";
  friend bool operator==(const Pong&, const Pong&) = default;
};
struct Topology {
  static constexpr std::string_view kTag = "topology";
  static constexpr bool kCarriesRecord = true;
  records::TopologyData record;
  friend bool operator==(const Topology&, const Topology&) = default;
};
struct Logs {
  static constexpr std::string_view kTag = "logs";
  std::vector<records::DaemonLogEntry> entries;
  friend bool operator==(const Logs&, const Logs&) = default;
};
struct FinderExtension {
  static constexpr std::string_view kTag = "finderExtension";
  static constexpr bool kCarriesRecord = true;
  records::FinderExtension record;
  friend bool operator==(const FinderExtension&, const FinderExtension&) = default;
};
struct Apps {
  static constexpr std::string_view kTag = "apps";
  std::vector<records::AppInfo> apps;
  friend bool operator==(const Apps&, const Apps&) = default;
};
}  // namespace response

using IpcResponse =
    std::variant<response::Ok, response::Error, response::Status, response::Pong,
                 response::Topology, response::Logs, response::FinderExtension, response::Apps>;

// The tags in declaration order: a tag's position is its integer form.
inline constexpr std::array<std::string_view, 8> kIpcResponseTags = {
    "ok", "error", "status", "pong", "topology", "logs", "finderExtension", "apps"};
static_assert(std::variant_size_v<IpcResponse> == 8);
static_assert(tags_match<IpcResponse>(kIpcResponseTags));
static_assert(std::is_same_v<std::variant_alternative_t<0, IpcResponse>, response::Ok>);
static_assert(std::is_same_v<std::variant_alternative_t<7, IpcResponse>, response::Apps>);

}  // namespace velkaro::ipc::messages

namespace velkaro::ipc::json {

template <>
struct RecordTraits<messages::response::Ok> {
  using R = messages::response::Ok;
  static constexpr std::string_view kExpected = "struct variant IpcResponse::Ok";
  static constexpr auto kFields = std::tuple{optional("message", &R::message)};
};

template <>
struct RecordTraits<messages::response::Error> {
  using R = messages::response::Error;
  static constexpr std::string_view kExpected = "struct variant IpcResponse::Error";
  static constexpr auto kFields = std::tuple{required("message", &R::message)};
};

template <>
struct RecordTraits<messages::response::Logs> {
  using R = messages::response::Logs;
  static constexpr std::string_view kExpected = "struct variant IpcResponse::Logs";
  static constexpr auto kFields = std::tuple{required("entries", &R::entries)};
};

template <>
struct RecordTraits<messages::response::Apps> {
  using R = messages::response::Apps;
  static constexpr std::string_view kExpected = "struct variant IpcResponse::Apps";
  static constexpr auto kFields = std::tuple{required("apps", &R::apps)};
};

}  // namespace velkaro::ipc::json
