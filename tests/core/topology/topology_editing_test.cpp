#include "core/topology/topology_editing.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "layout_data.hpp"

namespace velkaro::core {
namespace {

using namespace velkaro::core::testing;

// This machine with a, b and the absent gone; peer-1 with p; a-b and b-p linked.
rec::TopologyData sample() {
  rec::TopologyData data;
  data.machines = {
      machine("local", true,
              {screen("a", 0, 0), screen("b", 1920, 0), absent_screen("gone", 0, 1080)}),
      machine("peer-1", false, {screen("p", 3840, 0), absent_screen("q", 3840, 1080)})};
  data.connections = {link("a", "right", "b", "left"), link("b", "right", "p", "left"),
                      link("gone", "top", "a", "bottom")};
  return data;
}

struct RefusalCase {
  std::string name;
  std::function<Result<void>(rec::TopologyData&)> op;
  std::string text;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, RefusesWithItsTextAndChangesNothing) {
  auto data = sample();
  auto result = GetParam().op(data);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), GetParam().text);
  EXPECT_EQ(data, sample());
}

const std::vector<rec::ConnectedPeer> kConnected = {peer("peer-1"), peer("peer-9")};

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusalTest,
    ::testing::Values(
        RefusalCase{"MoveUnknownMachine",
                    [](auto& d) { return layout_move_machine(d, "peer-2", 1, 1); },
                    "Machine not found"},
        RefusalCase{"LinkUnknownFrom",
                    [](auto& d) { return layout_add_connection(d, "zz", "left", "a", "right"); },
                    "Connection references an unknown monitor"},
        RefusalCase{"LinkUnknownTo",
                    [](auto& d) { return layout_add_connection(d, "a", "left", "zz", "right"); },
                    "Connection references an unknown monitor"},
        RefusalCase{"RemoveDetectedDisplay", [](auto& d) { return layout_remove_monitor(d, "a"); },
                    "Only a display that is not detected can be removed"},
        RefusalCase{"RemoveUnknownDisplay", [](auto& d) { return layout_remove_monitor(d, "zz"); },
                    "No monitor zz to remove"},
        RefusalCase{"ForgetConnectedMachine",
                    [](auto& d) { return layout_forget_machine(d, "peer-1", kConnected); },
                    "Disconnect the machine before forgetting it"},
        RefusalCase{"ForgetConnectedMachineNotInTheLayout",
                    [](auto& d) { return layout_forget_machine(d, "peer-9", kConnected); },
                    "Disconnect the machine before forgetting it"},
        RefusalCase{"ForgetThisMachine",
                    [](auto& d) { return layout_forget_machine(d, "local", {}); },
                    "No machine local to forget"},
        RefusalCase{"ForgetUnknownMachine",
                    [](auto& d) { return layout_forget_machine(d, "peer-2", {}); },
                    "No machine peer-2 to forget"},
        RefusalCase{"PlaceUnknownDisplay",
                    [](auto& d) { return layout_update_monitor_position(d, "zz", 1, 1); },
                    "Monitor not found"}),
    [](const auto& info) { return info.param.name; });

TEST(LayoutEditingTest, ANewLinkReplacesTheLinksOnEitherEdgeAndGoesLast) {
  auto data = sample();
  // b's right edge led to p; a's right edge led to b.
  ASSERT_TRUE(layout_add_connection(data, "p", "left", "a", "right"));
  EXPECT_EQ(data.connections,
            (std::vector<rec::TopologyConnection>{link("gone", "top", "a", "bottom"),
                                                  link("p", "left", "a", "right")}));
}

TEST(LayoutEditingTest, ALinkWithAnOddEdgeNameIsAccepted) {
  auto data = sample();
  ASSERT_TRUE(layout_add_connection(data, "a", "middle", "p", "left"));
  EXPECT_EQ(data.connections.back(), link("a", "middle", "p", "left"));
}

TEST(LayoutEditingTest, RemovingALinkByItsFarEndRemovesIt) {
  auto data = sample();
  layout_remove_connection(data, "p", "left");
  EXPECT_EQ(data.connections,
            (std::vector<rec::TopologyConnection>{link("a", "right", "b", "left"),
                                                  link("gone", "top", "a", "bottom")}));
  layout_remove_connection(data, "p", "left");  // nothing left to remove
  EXPECT_EQ(data.connections.size(), 2u);
}

TEST(LayoutEditingTest, RemovingAnAbsentDisplayTakesEveryLinkNamingIt) {
  auto data = sample();
  ASSERT_TRUE(layout_remove_monitor(data, "gone"));
  EXPECT_EQ(find_screen(data, "gone"), nullptr);
  EXPECT_EQ(data.connections.size(), 2u);
}

TEST(LayoutEditingTest, MovingAMachineMovesItsAbsentDisplaysToo) {
  auto data = sample();
  ASSERT_TRUE(layout_move_machine(data, "peer-1", 10, -20));
  EXPECT_EQ(find_screen(data, "p")->x, 3850);
  EXPECT_EQ(find_screen(data, "q")->y, 1060);
  EXPECT_EQ(find_screen(data, "a")->x, 0);
}

TEST(LayoutEditingTest, MovingWrapsAt32Bits) {
  auto data = sample();
  ASSERT_TRUE(layout_move_machine(data, "peer-1", 2147483647, 0));
  EXPECT_EQ(find_screen(data, "p")->x, 3840LL + 2147483647LL - 4294967296LL);
}

TEST(LayoutEditingTest, ForgettingAMachineTakesItsDisplaysLinks) {
  auto data = sample();
  ASSERT_TRUE(layout_forget_machine(data, "peer-1", {peer("peer-2")}));
  EXPECT_EQ(find_machine(data, "peer-1"), nullptr);
  EXPECT_EQ(data.connections,
            (std::vector<rec::TopologyConnection>{link("a", "right", "b", "left"),
                                                  link("gone", "top", "a", "bottom")}));
}

TEST(LayoutEditingTest, PlacingADisplayOfAnotherMachineMovesOnlyThatDisplay) {
  auto data = sample();
  ASSERT_TRUE(layout_update_monitor_position(data, "q", -5, 7));
  EXPECT_EQ(find_screen(data, "q")->x, -5);
  EXPECT_EQ(find_screen(data, "q")->y, 7);
  EXPECT_EQ(find_screen(data, "p")->x, 3840);
}

}  // namespace
}  // namespace velkaro::core
