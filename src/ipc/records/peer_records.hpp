#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json/record.hpp"

namespace velkaro::ipc::records {

// One display of a machine.
struct MonitorInfo {
  std::string id;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// A machine with a peer link to this daemon.
struct ConnectedPeer {
  std::string id;
  std::string name;
  std::string address;
  std::vector<MonitorInfo> monitors;
  bool input_enabled = false;
  std::string code;
  std::string encryption;
  bool paired = false;
  friend bool operator==(const ConnectedPeer&, const ConnectedPeer&) = default;
};

// A machine that asks to connect and waits for the user's answer.
struct PendingRequest {
  std::string id;
  std::string address;
  std::string machine_name;
  std::uint64_t timestamp = 0;
  std::vector<MonitorInfo> monitors;
  std::string code;
  bool legacy_code = false;
  std::string key;
  std::string encryption;
  friend bool operator==(const PendingRequest&, const PendingRequest&) = default;
};

// A server found on the network (or the one this daemon is connected to).
struct DiscoveredServer {
  std::string id;
  std::string name;
  std::string address;
  std::uint16_t port = 0;
  friend bool operator==(const DiscoveredServer&, const DiscoveredServer&) = default;
};

}  // namespace velkaro::ipc::records

namespace velkaro::ipc::json {

template <>
struct RecordTraits<records::MonitorInfo> {
  using R = records::MonitorInfo;
  static constexpr std::string_view kExpected = "struct MonitorInfo";
  static constexpr auto kFields = std::tuple{
      required("id", &R::id),       required("name", &R::name),   defaulted("x", &R::x),
      defaulted("y", &R::y),        required("width", &R::width), required("height", &R::height),
      defaulted("scale", &R::scale)};
};

template <>
struct RecordTraits<records::ConnectedPeer> {
  using R = records::ConnectedPeer;
  static constexpr std::string_view kExpected = "struct ConnectedPeer";
  static constexpr auto kFields = std::tuple{required("id", &R::id),
                                             required("name", &R::name),
                                             required("address", &R::address),
                                             required("monitors", &R::monitors),
                                             required("inputEnabled", &R::input_enabled),
                                             defaulted("code", &R::code),
                                             defaulted("encryption", &R::encryption),
                                             defaulted("paired", &R::paired)};
};

template <>
struct RecordTraits<records::PendingRequest> {
  using R = records::PendingRequest;
  static constexpr std::string_view kExpected = "struct PendingRequest";
  static constexpr auto kFields = std::tuple{required("id", &R::id),
                                             required("address", &R::address),
                                             required("machineName", &R::machine_name),
                                             required("timestamp", &R::timestamp),
                                             required("monitors", &R::monitors),
                                             defaulted("code", &R::code),
                                             defaulted("legacyCode", &R::legacy_code),
                                             defaulted("key", &R::key),
                                             defaulted("encryption", &R::encryption)};
};

template <>
struct RecordTraits<records::DiscoveredServer> {
  using R = records::DiscoveredServer;
  static constexpr std::string_view kExpected = "struct DiscoveredServer";
  static constexpr auto kFields =
      std::tuple{required("id", &R::id), required("name", &R::name),
                 required("address", &R::address), required("port", &R::port)};
};

}  // namespace velkaro::ipc::json
