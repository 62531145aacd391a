#pragma once
// The layout as the web page receives it from the layout commands: the
// daemon's machines and displays with their members in the page's order,
// and the links between display edges unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipc/json/record.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::ui {

struct FrontendMonitor {
  std::string id;
  std::string machine_id;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  double scale = 0;     // written as null when not finite
  bool absent = false;  // written only when true
  friend bool operator==(const FrontendMonitor&, const FrontendMonitor&) = default;
};

struct FrontendMachine {
  std::string id;
  std::string name;
  std::string status;  // "connected" or "disconnected", as the daemon says
  bool is_local = false;
  std::optional<bool> input_enabled;  // null when the daemon does not say
  std::vector<FrontendMonitor> monitors;
  friend bool operator==(const FrontendMachine&, const FrontendMachine&) = default;
};

struct FrontendTopology {
  std::vector<FrontendMachine> machines;
  std::vector<ipc::records::TopologyConnection> connections;
  friend bool operator==(const FrontendTopology&, const FrontendTopology&) = default;
};

// Every machine, display and link in the daemon's order; a display's
// primary flag and platform identifier are not shown to the page.
FrontendTopology topology_for_frontend(ipc::records::TopologyData topology);

// The compact JSON text the page receives.
std::string topology_result_json(FrontendTopology topology);

}  // namespace velkaro::ui

namespace velkaro::ipc::json {

template <>
struct RecordTraits<ui::FrontendMonitor> {
  using R = ui::FrontendMonitor;
  static constexpr std::string_view kExpected = "struct FrontendMonitor";
  static constexpr auto kFields = std::tuple{required("id", &R::id),
                                             required("machineId", &R::machine_id),
                                             required("name", &R::name),
                                             required("width", &R::width),
                                             required("height", &R::height),
                                             required("x", &R::x),
                                             required("y", &R::y),
                                             required("scale", &R::scale),
                                             defaulted("absent", &R::absent, Omit::kWhenFalse)};
};

template <>
struct RecordTraits<ui::FrontendMachine> {
  using R = ui::FrontendMachine;
  static constexpr std::string_view kExpected = "struct FrontendMachine";
  static constexpr auto kFields = std::tuple{required("id", &R::id),
                                             required("name", &R::name),
                                             required("status", &R::status),
                                             required("isLocal", &R::is_local),
                                             optional("inputEnabled", &R::input_enabled),
                                             required("monitors", &R::monitors)};
};

template <>
struct RecordTraits<ui::FrontendTopology> {
  using R = ui::FrontendTopology;
  static constexpr std::string_view kExpected = "struct FrontendTopology";
  static constexpr auto kFields =
      std::tuple{required("machines", &R::machines), required("connections", &R::connections)};
};

}  // namespace velkaro::ipc::json
