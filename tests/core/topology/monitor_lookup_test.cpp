#include "core/topology/monitor_lookup.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/topology/topology_ids.hpp"
#include "layout_data.hpp"

namespace velkaro::core {
namespace {

using namespace velkaro::core::testing;

Monitor display_named(MonitorId id) {
  Monitor m;
  m.id = id;
  return m;
}
MonitorLookup found(const std::string& id) { return monitor_lookup::Found{key(id)}; }
MonitorLookup nearest(const std::string& id) { return monitor_lookup::Nearest{key(id)}; }
const MonitorLookup kUnresolved = monitor_lookup::Unresolved{};

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct LookupCase {
  std::string name;
  std::vector<rec::TopologyMachine> machines;
  std::vector<std::string> connected;
  std::string id;
  MonitorLookup expected;
};
class ResolveMonitorId : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ResolveMonitorId, FindsRedirectsOrGivesUp) {
  const auto& c = GetParam();
  rec::TopologyData data;
  data.machines = c.machines;
  const std::unordered_set<std::string> connected(c.connected.begin(), c.connected.end());
  // The map holds what the caller puts there: the present displays of the
  // machines that take part.
  std::unordered_map<MonitorId, Monitor> monitors;
  for (const auto& machine : c.machines) {
    if (!machine.is_local && !connected.contains(machine.id)) continue;
    for (const auto& m : machine.monitors) {
      if (!m.absent) monitors.emplace(key(m.id), display_named(key(m.id)));
    }
  }
  EXPECT_EQ(resolve_monitor_id(monitors, data, connected, c.id), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveMonitorId,
    ::testing::Values(
        LookupCase{
            "PresentDisplay", {machine("local", true, {screen("a", 0, 0)})}, {}, "a", found("a")},
        // A present display named like an absent one is still found as it is.
        LookupCase{"FoundBeatsAnAbsentListing",
                   {machine("local", true, {screen("a", 0, 0)}),
                    machine("peer-1", false, {absent_screen("a", 0, 0), screen("p", 9, 9)})},
                   {"peer-1"},
                   "a",
                   found("a")},
        LookupCase{
            "EqualDistancesGoToTheFirstListed",
            {machine("local", true,
                     {absent_screen("gone", 0, 0), screen("b", -1920, 0), screen("c", 1920, 0)})},
            {},
            "gone",
            nearest("b")},
        LookupCase{"TheCloserCentreWinsWhereverItIsListed",
                   {machine("local", true,
                            {screen("far", 5000, 0), absent_screen("gone", 0, 0),
                             screen("near", 0, 1080, 640, 480)})},
                   {},
                   "gone",
                   nearest("near")},
        LookupCase{"AMachineWithoutPresentDisplaysEndsTheSearch",
                   {machine("local", true, {absent_screen("gone", 0, 0)}),
                    machine("peer-1", false, {absent_screen("gone", 0, 0), screen("p", 1920, 0)})},
                   {"peer-1"},
                   "gone",
                   kUnresolved},
        LookupCase{"MachinesWithoutTheIdAreSkipped",
                   {machine("local", true, {screen("x", 0, 0)}),
                    machine("peer-1", false, {absent_screen("gone", 0, 0), screen("p", 1920, 0)})},
                   {"peer-1"},
                   "gone",
                   nearest("p")},
        LookupCase{"MachinesNotConnectedDoNotCount",
                   {machine("local", true, {screen("x", 0, 0)}),
                    machine("peer-2", false, {absent_screen("gone", 0, 0), screen("q", 1920, 0)})},
                   {"peer-1"},
                   "gone",
                   kUnresolved},
        LookupCase{"LetterCaseMatters",
                   {machine("local", true, {absent_screen("Gone", 0, 0), screen("b", 1920, 0)})},
                   {},
                   "gone",
                   kUnresolved},
        LookupCase{"AnEmptyIdIsHashedLikeAnyOther",
                   {machine("local", true, {absent_screen("", 0, 0), screen("b", 1920, 0)})},
                   {},
                   "",
                   nearest("b")},
        LookupCase{
            "UnknownId", {machine("local", true, {screen("a", 0, 0)})}, {}, "zz", kUnresolved},
        // "far" lies exactly 2^32 from the absent display's centre: its
        // squared distance does not fit in 64 bits and must not wrap round to
        // 0, below the 1 of "near".
        LookupCase{"FarApartDistancesDoNotWrap",
                   {machine("local", true,
                            {absent_screen("gone", kMin, 0, 0, 0), screen("near", kMin, 0, 2, 0),
                             screen("far", kMax, 0, 2, 0)})},
                   {},
                   "gone",
                   nearest("near")}),
    [](const auto& info) { return info.param.name; });

TEST(ResolveMonitorId, AnEmptyIdNamesTheOffsetBasis) {
  std::unordered_map<MonitorId, Monitor> monitors;
  const MonitorId basis{0xcbf29ce484222325ull};
  monitors.emplace(basis, display_named(basis));
  EXPECT_EQ(resolve_monitor_id(monitors, {}, {}, ""), MonitorLookup(monitor_lookup::Found{basis}));
}

}  // namespace
}  // namespace velkaro::core
