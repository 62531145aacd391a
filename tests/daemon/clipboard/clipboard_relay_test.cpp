// The server's newest clipboard and who already has it, walked through the
// moves of the input the way the server's clipboard task meets them.
#include "daemon/clipboard/clipboard_relay.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velkaro::daemon::clipboard {
namespace {

constexpr core::MachineId kServer = 0;
constexpr core::MachineId kA = 7;
constexpr core::MachineId kB = 8;

// One thing the server's clipboard task learns: a clipboard copied on a
// machine ("copy"), the input arriving at a machine ("arrive"), or a machine
// leaving ("leave").
struct Step {
  enum Kind { kCopy, kArrive, kLeave } kind;
  core::MachineId machine;
};

SharedContent content_of(std::string text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// Plays the steps and writes down every delivery as "<machine> gets <generation>".
std::vector<std::string> play(ClipboardRelay& relay, const std::vector<Step>& steps) {
  std::vector<std::string> out;
  auto note = [&out](const std::optional<ClipboardDelivery>& d) {
    if (!d) return;
    out.push_back(fmt::format("{} gets {} ({})", d->machine, d->generation,
                              std::string(d->content->begin(), d->content->end())));
  };
  int copies = 0;
  for (const auto& step : steps) {
    switch (step.kind) {
      case Step::kCopy:
        note(set_latest_clipboard(relay, step.machine, content_of(fmt::format("c{}", ++copies))));
        break;
      case Step::kArrive:
        relay.active = step.machine;
        note(take_clipboard_for(relay, step.machine));
        break;
      case Step::kLeave:
        relay.delivered.erase(step.machine);
        break;
    }
  }
  return out;
}

struct RelayCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> deliveries;
};

class RelayGenerations : public ::testing::TestWithParam<RelayCase> {};

TEST_P(RelayGenerations, DeliverEachNewClipboardOnceToWhereTheInputIs) {
  ClipboardRelay relay;
  EXPECT_EQ(play(relay, GetParam().steps), GetParam().deliveries);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Moves, RelayGenerations,
    ::testing::Values(
        // The input goes A -> B; the routing's news comes before A's clipboard:
        // B first gets the server's older copy it lacks, then A's at once.
        RelayCase{"ArrivalBeforeTheSourcesClipboard",
                  {{S::kArrive, kA},
                   {S::kCopy, kServer},
                   {S::kArrive, kA},
                   {S::kArrive, kB},
                   {S::kCopy, kA}},
                  {"7 gets 1 (c1)", "8 gets 1 (c1)", "8 gets 2 (c2)"}},
        // The same move with A's clipboard first: stored while A is active (A
        // never gets its own back), handed to B when B is reached.
        RelayCase{"ArrivalAfterTheSourcesClipboard",
                  {{S::kArrive, kA}, {S::kCopy, kA}, {S::kArrive, kB}},
                  {"8 gets 1 (c1)"}},
        // Back and forth without a new copy sends nothing more.
        RelayCase{"BackAndForthWithoutACopy",
                  {{S::kCopy, kServer},
                   {S::kArrive, kA},
                   {S::kArrive, kServer},
                   {S::kArrive, kA},
                   {S::kArrive, kB},
                   {S::kArrive, kA},
                   {S::kArrive, kB},
                   {S::kArrive, kServer}},
                  {"7 gets 1 (c1)", "8 gets 1 (c1)"}},
        // A machine that left and came back gets the current clipboard again.
        RelayCase{"LeftThenBack",
                  {{S::kCopy, kServer},
                   {S::kArrive, kA},
                   {S::kArrive, kServer},
                   {S::kLeave, kA},
                   {S::kArrive, kA}},
                  {"7 gets 1 (c1)", "7 gets 1 (c1)"}},
        // A client's copy reaches the server when the input comes back; a newer
        // one from the server then goes to both clients, each once.
        RelayCase{"ClientCopyComesHomeAndANewerOneGoesOut",
                  {{S::kArrive, kA},
                   {S::kCopy, kA},
                   {S::kArrive, kServer},
                   {S::kCopy, kServer},
                   {S::kArrive, kA},
                   {S::kArrive, kB},
                   {S::kArrive, kA}},
                  {"0 gets 1 (c1)", "7 gets 2 (c2)", "8 gets 2 (c2)"}},
        // Nothing to hand out before the first clipboard.
        RelayCase{"NothingBeforeTheFirstCopy",
                  {{S::kArrive, kA}, {S::kArrive, kB}, {S::kArrive, kServer}},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipboardRelay, AMachineCountsAsServedBeforeTheSendIsTried) {
  ClipboardRelay relay;
  (void)set_latest_clipboard(relay, kServer, content_of("x"));
  ASSERT_TRUE(take_clipboard_for(relay, kA));
  // Whatever became of that send, the same generation is not handed out twice.
  EXPECT_FALSE(take_clipboard_for(relay, kA));
  EXPECT_EQ(relay.delivered.at(kA), 1u);
  EXPECT_EQ(relay.delivered.at(kServer), 1u);
}

}  // namespace
}  // namespace velkaro::daemon::clipboard
