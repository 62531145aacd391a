// The bridge's texts without a window: what a call message reads as, the
// answers' form, and the window a call is checked as.

#include <gtest/gtest.h>

#include <string>

#include "ui/shell/gtk/bridge_message.hpp"

namespace velkaro::ui::shell::gtk {
namespace {

struct MessageCase {
  const char* text;
  const char* cmd;    // null: refused
  const char* error;  // the text the page receives when refused
};

TEST(BridgeMessage, ReadsCallsAndRefusesWhatIsNotOne) {
  const MessageCase cases[] = {
      {R"({"cmd":"get_platform","args":{}})", "get_platform", nullptr},
      {R"({"cmd":"get_platform"})", "get_platform", nullptr},
      {R"({"cmd":"x","args":null})", "x", nullptr},
      {R"({"args":{},"cmd":"plugin:event|listen"})", "plugin:event|listen", nullptr},
      {R"({"cmd":"x","args":[1]})", nullptr, "The message's args are not an object"},
      {R"({"cmd":7,"args":{}})", nullptr, "The message's cmd is not a text"},
      {R"({"args":{}})", nullptr, "The message names no cmd"},
      {R"(["get_platform"])", nullptr, "The message is not an object"},
      {"", nullptr, "The message is not JSON"},
      {R"({"cmd":"x")", nullptr, "The message is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto message = read_page_message(c.text);
    if (c.cmd) {
      ASSERT_TRUE(message) << message.error().text();
      EXPECT_EQ(message->cmd, c.cmd);
      EXPECT_EQ(message->args.kind(), ipc::json::Value::Kind::kObject);
    } else {
      ASSERT_FALSE(message);
      EXPECT_TRUE(message.error().text().starts_with(c.error)) << message.error().text();
    }
  }
}

TEST(BridgeMessage, AnswersAreJsonEnvelopes) {
  EXPECT_EQ(ok_reply("null"), R"({"ok":null})");
  EXPECT_EQ(ok_reply(R"({"a":[1]})"), R"({"ok":{"a":[1]}})");
  EXPECT_EQ(error_reply(R"(say "</script>")"), R"({"error":"say \"</script>\""})");
}

TEST(BridgeMessage, OnlyThePagesOwnAddressesAndTheCopyProgressView) {
  EXPECT_TRUE(is_page_address("velkaro://app/index.html"));
  EXPECT_FALSE(is_page_address("velkaro://app"));
  EXPECT_FALSE(is_page_address("velkaro://other/index.html"));
  EXPECT_FALSE(is_page_address("http://127.0.0.1:8080/velkaro://app/"));
  EXPECT_EQ(calling_window_label("velkaro://app/index.html#copy-progress", "main"),
            "copy-progress");
  EXPECT_EQ(calling_window_label("velkaro://app/index.html", "main"), "main");
  EXPECT_EQ(calling_window_label("velkaro://app/index.html#settings", "main"), "main");
}

}  // namespace
}  // namespace velkaro::ui::shell::gtk
