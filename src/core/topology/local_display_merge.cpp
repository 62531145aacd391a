#include "core/topology/local_display_merge.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/topology/int32_math.hpp"

namespace velkaro::core {
namespace {

namespace rec = ipc::records;
using platform::PlatformMonitor;

constexpr std::string_view kPrimarySuffix = " (Primary)";

std::string without_primary_suffix(std::string name) {
  if (name.ends_with(kPrimarySuffix)) name.resize(name.size() - kPrimarySuffix.size());
  return name;
}

struct Shift {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

Shift layout_shift(const std::vector<PlatformMonitor>& detected,
                   const std::vector<rec::TopologyMonitor>& saved,
                   const std::vector<int>& match_of) {
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < detected.size(); ++i) {
    if (match_of[i] < 0) continue;
    if (!chosen) chosen = i;
    if (detected[i].is_primary) {
      chosen = i;
      break;
    }
  }
  if (chosen) {
    const auto& d = detected[*chosen];
    const auto& m = saved[static_cast<std::size_t>(match_of[*chosen])];
    return {wrapping_sub(m.x, d.x), wrapping_sub(m.y, d.y)};
  }
  if (saved.empty() || detected.empty()) return {};
  std::int32_t saved_x = saved.front().x, saved_y = saved.front().y;
  for (const auto& s : saved) {
    saved_x = std::min(saved_x, s.x);
    saved_y = std::min(saved_y, s.y);
  }
  std::int32_t detected_x = detected.front().x, detected_y = detected.front().y;
  for (const auto& d : detected) {
    detected_x = std::min(detected_x, d.x);
    detected_y = std::min(detected_y, d.y);
  }
  return {wrapping_sub(saved_x, detected_x), wrapping_sub(saved_y, detected_y)};
}

}  // namespace

std::optional<LocalDesktopOrigin> local_desktop_origin(
    const std::vector<PlatformMonitor>& detected) {
  if (detected.empty()) return std::nullopt;
  LocalDesktopOrigin origin{detected.front().x, detected.front().y, 0, 0};
  for (const auto& d : detected) {
    origin.origin_x = std::min(origin.origin_x, d.x);
    origin.origin_y = std::min(origin.origin_y, d.y);
  }
  auto primary = std::find_if(detected.begin(), detected.end(),
                              [](const PlatformMonitor& d) { return d.is_primary; });
  const PlatformMonitor& home = primary != detected.end() ? *primary : detected.front();
  origin.centre_x = wrapping_add(home.x, static_cast<std::int32_t>(home.width) / 2);
  origin.centre_y = wrapping_add(home.y, static_cast<std::int32_t>(home.height) / 2);
  return origin;
}

rec::TopologyData merge_local_displays(rec::TopologyData data,
                                       const std::vector<PlatformMonitor>& detected,
                                       std::string_view machine_name, bool input_enabled) {
  auto local = std::find_if(data.machines.begin(), data.machines.end(),
                            [](const rec::TopologyMachine& m) { return m.is_local; });
  const std::vector<rec::TopologyMonitor> saved =
      local != data.machines.end() ? local->monitors : std::vector<rec::TopologyMonitor>{};

  // Matching by device path, then by full device name.
  std::vector<bool> taken(saved.size(), false);
  std::vector<int> match_of(detected.size(), -1);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < detected.size(); ++i) {
      if (match_of[i] >= 0) continue;
      const std::optional<std::string>& key =
          pass == 0 ? std::optional<std::string>(detected[i].id) : detected[i].device_name;
      if (!key) continue;
      for (std::size_t s = 0; s < saved.size(); ++s) {
        if (taken[s] || !saved[s].platform_id || *saved[s].platform_id != *key) continue;
        taken[s] = true;
        match_of[i] = static_cast<int>(s);
        break;
      }
    }
  }

  const Shift shift = layout_shift(detected, saved, match_of);

  std::unordered_set<std::string> saved_ids;
  for (const auto& s : saved) saved_ids.insert(s.id);
  std::size_t free_cursor = 0;
  std::uint64_t next_number = 0;
  std::vector<rec::TopologyMonitor> displays;
  displays.reserve(detected.size() + saved.size());
  for (std::size_t i = 0; i < detected.size(); ++i) {
    const auto& d = detected[i];
    rec::TopologyMonitor m;
    if (match_of[i] >= 0) {
      m.id = saved[static_cast<std::size_t>(match_of[i])].id;
    } else {
      // A new display takes the place (and the links) of a saved display
      // that was not found, else a fresh identifier.
      while (free_cursor < saved.size() && taken[free_cursor]) ++free_cursor;
      if (free_cursor < saved.size()) {
        taken[free_cursor] = true;
        m.id = saved[free_cursor].id;
      } else {
        std::string id;
        do {
          id = "local-mon-" + std::to_string(next_number++);
        } while (saved_ids.contains(id));
        m.id = std::move(id);
      }
    }
    m.name = d.is_primary ? d.name + std::string(kPrimarySuffix) : d.name;
    m.machine_id = "local";
    m.platform_id = d.id;
    m.x = wrapping_add(d.x, shift.dx);
    m.y = wrapping_add(d.y, shift.dy);
    m.width = d.width;
    m.height = d.height;
    m.scale = d.scale;
    m.is_primary = d.is_primary;
    m.absent = false;
    displays.push_back(std::move(m));
  }
  for (std::size_t s = 0; s < saved.size(); ++s) {
    if (taken[s]) continue;
    rec::TopologyMonitor gone = saved[s];
    gone.absent = true;
    gone.is_primary = false;
    gone.name = without_primary_suffix(std::move(gone.name));
    displays.push_back(std::move(gone));
  }

  if (local == data.machines.end()) {
    rec::TopologyMachine machine;
    machine.is_local = true;
    data.machines.insert(data.machines.begin(), std::move(machine));
    local = data.machines.begin();
  }
  local->id = "local";
  local->name = std::string(machine_name);
  local->status = "connected";
  local->input_enabled = input_enabled;
  local->monitors = std::move(displays);

  std::unordered_set<std::string> ids;
  for (const auto& machine : data.machines) {
    for (const auto& m : machine.monitors) ids.insert(m.id);
  }
  std::erase_if(data.connections, [&](const rec::TopologyConnection& c) {
    return !ids.contains(c.from_monitor) || !ids.contains(c.to_monitor);
  });
  return data;
}

}  // namespace velkaro::core
