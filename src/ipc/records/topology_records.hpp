#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json/record.hpp"

namespace velkaro::ipc::records {

// One display in the shared layout.
struct TopologyMonitor {
  std::string id;
  std::string name;
  std::string machine_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 0;
  bool is_primary = false;
  std::optional<std::string> platform_id;  // left out when none
  bool absent = false;                     // written only when true
  friend bool operator==(const TopologyMonitor&, const TopologyMonitor&) = default;
};

struct TopologyMachine {
  std::string id;
  std::string name;
  bool is_local = false;
  std::string status;
  std::optional<bool> input_enabled;  // written as null when none
  std::vector<TopologyMonitor> monitors;
  friend bool operator==(const TopologyMachine&, const TopologyMachine&) = default;
};

// A link from an edge of one display to an edge of another.
struct TopologyConnection {
  std::string from_monitor;
  std::string from_edge;
  std::string to_monitor;
  std::string to_edge;
  friend bool operator==(const TopologyConnection&, const TopologyConnection&) = default;
};

struct TopologyData {
  std::vector<TopologyMachine> machines;
  std::vector<TopologyConnection> connections;
  friend bool operator==(const TopologyData&, const TopologyData&) = default;
};

}  // namespace velkaro::ipc::records

namespace velkaro::ipc::json {

template <>
struct RecordTraits<records::TopologyMonitor> {
  using R = records::TopologyMonitor;
  static constexpr std::string_view kExpected = "struct TopologyMonitor";
  static constexpr auto kFields = std::tuple{
      required("id", &R::id),
      required("name", &R::name),
      required("machineId", &R::machine_id),
      required("x", &R::x),
      required("y", &R::y),
      required("width", &R::width),
      required("height", &R::height),
      required("scale", &R::scale),
      defaulted("isPrimary", &R::is_primary),
      optional("platformId", &R::platform_id, ShortArray::kNoneWhenShort, Omit::kWhenNone),
      defaulted("absent", &R::absent, Omit::kWhenFalse)};
};

template <>
struct RecordTraits<records::TopologyMachine> {
  using R = records::TopologyMachine;
  static constexpr std::string_view kExpected = "struct TopologyMachine";
  static constexpr auto kFields = std::tuple{required("id", &R::id),
                                             required("name", &R::name),
                                             required("isLocal", &R::is_local),
                                             required("status", &R::status),
                                             optional("inputEnabled", &R::input_enabled),
                                             required("monitors", &R::monitors)};
};

template <>
struct RecordTraits<records::TopologyConnection> {
  using R = records::TopologyConnection;
  static constexpr std::string_view kExpected = "struct TopologyConnection";
  static constexpr auto kFields =
      std::tuple{required("fromMonitor", &R::from_monitor), required("fromEdge", &R::from_edge),
                 required("toMonitor", &R::to_monitor), required("toEdge", &R::to_edge)};
};

template <>
struct RecordTraits<records::TopologyData> {
  using R = records::TopologyData;
  static constexpr std::string_view kExpected = "struct TopologyData";
  static constexpr auto kFields =
      std::tuple{required("machines", &R::machines), required("connections", &R::connections)};
};

}  // namespace velkaro::ipc::json
