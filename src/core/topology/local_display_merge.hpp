#pragma once

// Merging this machine's detected displays into the layout: known displays
// are recognised by their platform identifier and keep their identifiers
// (and so their links), the arrangement is shifted so that the machine keeps
// its place in the layout, new displays are named, and displays that went
// away stay, marked as not detected.

#include <optional>
#include <string_view>
#include <vector>

#include "core/platform/platform_monitor.hpp"
#include "core/topology/topology_conversion.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::core {

// The least corner of the detected displays and the centre of the first
// primary one (of the first one when none is primary); none for no display.
std::optional<LocalDesktopOrigin> local_desktop_origin(
    const std::vector<platform::PlatformMonitor>& detected);

// `data` (an export of the layout) with the local machine "local" holding
// the detected displays, and without connections whose ends name no display.
ipc::records::TopologyData merge_local_displays(
    ipc::records::TopologyData data, const std::vector<platform::PlatformMonitor>& detected,
    std::string_view machine_name, bool input_enabled);

}  // namespace velkaro::core
