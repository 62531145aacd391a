#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "ui/config/command_permissions.hpp"

namespace velkaro::ui::config {
namespace {

enum class Outcome { kBuiltin, kOwn, kRefused };

struct PermissionCase {
  std::string name;
  std::string command;
  std::string window;
  bool own_page;
  Outcome outcome;
};

class CommandCheckTest : public testing::TestWithParam<PermissionCase> {};

TEST_P(CommandCheckTest, GrantsOnlyWhatTheTableGivesTheWindow) {
  const auto& c = GetParam();
  const auto verdict = check_command(permission_table(), c.command, c.window, c.window, c.own_page);
  switch (c.outcome) {
    case Outcome::kBuiltin:
      EXPECT_TRUE(std::holds_alternative<BuiltinCall>(verdict));
      break;
    case Outcome::kOwn:
      ASSERT_TRUE(std::holds_alternative<OwnCall>(verdict));
      EXPECT_EQ(std::get<OwnCall>(verdict).name, c.command);
      break;
    case Outcome::kRefused:
      ASSERT_TRUE(std::holds_alternative<RefusedCall>(verdict));
      // The whole text as the page sent it, prefix, namespace and bar included.
      EXPECT_EQ(std::get<RefusedCall>(verdict).text,
                "Command " + c.command + " not allowed by ACL");
      break;
  }
}

const std::string kHugeBuiltin = "plugin:event|" + std::string(100 * 1024, 'x');
const std::string kBuiltinWithNul = std::string("plugin:event|listen\0", 20);

INSTANTIATE_TEST_SUITE_P(
    Table, CommandCheckTest,
    testing::Values(
        PermissionCase{"MainListens", "plugin:event|listen", "main", true, Outcome::kBuiltin},
        PermissionCase{"MainPopsUpMenus", "plugin:menu|popup", "main", true, Outcome::kBuiltin},
        PermissionCase{"MainResolvesFolders", "plugin:path|resolve_directory", "main", true,
                       Outcome::kBuiltin},
        PermissionCase{"MainAsksVersion", "plugin:app|version", "main", true, Outcome::kBuiltin},
        PermissionCase{"MainAsksShellVersion", "plugin:app|shell_version", "main", true,
                       Outcome::kBuiltin},
        PermissionCase{"MainTogglesMaximise", "plugin:window|internal_toggle_maximize", "main",
                       true, Outcome::kBuiltin},
        PermissionCase{"MainClosesNoWindow", "plugin:window|close", "main", true,
                       Outcome::kRefused},
        PermissionCase{"MainSetsNoTitle", "plugin:window|set_title", "main", true,
                       Outcome::kRefused},
        PermissionCase{"MainMakesNoWebview", "plugin:webview|create_webview_window", "main", true,
                       Outcome::kRefused},
        PermissionCase{"MainDoesNotExit", "plugin:app|exit", "main", true, Outcome::kRefused},
        PermissionCase{"MainHasNoWindowIcon", "plugin:app|default_window_icon", "main", true,
                       Outcome::kRefused},
        PermissionCase{"MainSendsNoNotice", "plugin:notification|notify", "main", true,
                       Outcome::kRefused},
        PermissionCase{"MainOpensNothing", "plugin:shell|open", "main", true, Outcome::kRefused},
        PermissionCase{"MainChecksNoUpdate", "plugin:updater|check", "main", true,
                       Outcome::kRefused},
        PermissionCase{"CopyProgressListens", "plugin:event|listen", "copy-progress", true,
                       Outcome::kBuiltin},
        PermissionCase{"CopyProgressUnlistens", "plugin:event|unlisten", "copy-progress", true,
                       Outcome::kBuiltin},
        PermissionCase{"CopyProgressAsksNoVersion", "plugin:app|version", "copy-progress", true,
                       Outcome::kRefused},
        PermissionCase{"CopyProgressMakesNoMenu", "plugin:menu|new", "copy-progress", true,
                       Outcome::kRefused},
        PermissionCase{"OtherWindowListensNot", "plugin:event|listen", "other", true,
                       Outcome::kRefused},
        PermissionCase{"LabelMatchesWhole", "plugin:event|listen", "main2", true,
                       Outcome::kRefused},
        PermissionCase{"LabelIsCaseSensitive", "plugin:event|listen", "Main", true,
                       Outcome::kRefused},
        PermissionCase{"ForeignPageIsRefused", "plugin:event|listen", "main", false,
                       Outcome::kRefused},
        PermissionCase{"ExtraBarIsNoKey", "plugin:event|listen|x", "main", true, Outcome::kRefused},
        PermissionCase{"BarePrefix", "plugin:", "main", true, Outcome::kRefused},
        PermissionCase{"EmptyNamespaceAndCommand", "plugin:|", "main", true, Outcome::kRefused},
        PermissionCase{"NulAfterKey", kBuiltinWithNul, "main", true, Outcome::kRefused},
        PermissionCase{"HundredKibibytes", kHugeBuiltin, "main", true, Outcome::kRefused},
        PermissionCase{"OwnFromMain", "get_daemon_status", "main", true, Outcome::kOwn},
        PermissionCase{"OwnFromCopyProgress", "get_copy_progress", "copy-progress", true,
                       Outcome::kOwn},
        PermissionCase{"OwnFromOtherWindow", "open_devtools", "other", true, Outcome::kOwn},
        // The dispatcher answers for names it does not know.
        PermissionCase{"UnknownOwnNameIsDispatched", "no_such_command", "main", true,
                       Outcome::kOwn},
        PermissionCase{"EmptyNameIsDispatched", "", "main", true, Outcome::kOwn},
        PermissionCase{"OwnFromForeignOrigin", "get_daemon_status", "main", false,
                       Outcome::kRefused},
        PermissionCase{"EmptyNameFromForeignOrigin", "", "main", false, Outcome::kRefused}),
    [](const auto& info) { return info.param.name; });

TEST(CommandCheck, SplitsAGrantedCommandIntoNamespaceAndCommand) {
  const auto verdict =
      check_command(permission_table(), "plugin:path|resolve_directory", "main", "main", true);
  ASSERT_TRUE(std::holds_alternative<BuiltinCall>(verdict));
  EXPECT_EQ(std::get<BuiltinCall>(verdict).name_space, "path");
  EXPECT_EQ(std::get<BuiltinCall>(verdict).command, "resolve_directory");
}

TEST(CommandCheck, WebviewLabelGrantsNothing) {
  const auto verdict =
      check_command(permission_table(), "plugin:event|listen", "other", "main", true);
  EXPECT_TRUE(std::holds_alternative<RefusedCall>(verdict));
}

TEST(PermissionTable, MainHasTheCoreDefaultsAndCopyProgressTheEvents) {
  const auto main = granted_commands(permission_table(), "main");
  EXPECT_EQ(main.size(), 92u);
  const auto count_in = [&](std::string_view name_space) {
    const auto prefix = "plugin:" + std::string(name_space) + "|";
    return std::count_if(main.begin(), main.end(),
                         [&](std::string_view key) { return key.starts_with(prefix); });
  };
  EXPECT_EQ(count_in("app"), 8);
  EXPECT_EQ(count_in("event"), 4);
  EXPECT_EQ(count_in("image"), 5);
  EXPECT_EQ(count_in("menu"), 22);
  EXPECT_EQ(count_in("path"), 8);
  EXPECT_EQ(count_in("resources"), 1);
  EXPECT_EQ(count_in("tray"), 12);
  EXPECT_EQ(count_in("webview"), 4);
  EXPECT_EQ(count_in("window"), 28);

  EXPECT_EQ(granted_commands(permission_table(), "copy-progress"),
            (std::vector<std::string_view>{"plugin:event|emit", "plugin:event|emit_to",
                                           "plugin:event|listen", "plugin:event|unlisten"}));
  EXPECT_TRUE(granted_commands(permission_table(), "other").empty());
  EXPECT_TRUE(granted_commands(permission_table(), "").empty());
  EXPECT_TRUE(permission_table().denied.empty());
  EXPECT_FALSE(permission_table().own_commands_listed);
}

TEST(PermissionTable, EveryGrantIsOfOneKnownWindow) {
  for (const auto& entry : permission_table().allowed) {
    const bool event = entry.command.starts_with("plugin:event|");
    ASSERT_EQ(entry.grants.size(), event ? 2u : 1u) << entry.command;
    EXPECT_EQ(entry.grants[0].window_label, "main") << entry.command;
    if (event) {
      EXPECT_EQ(entry.grants[1].window_label, "copy-progress") << entry.command;
    }
  }
}

TEST(CommandTexts, NameTheCommandExactly) {
  EXPECT_EQ(command_not_found_text("no_such_command"), "Command no_such_command not found");
  EXPECT_EQ(command_not_found_text(""), "Command  not found");
  EXPECT_EQ(command_not_available_text("plugin:tray|new"),
            "Command plugin:tray|new is not available in this build");
  EXPECT_EQ(command_not_allowed_text("plugin:window|close"),
            "Command plugin:window|close not allowed by ACL");
}

}  // namespace
}  // namespace velkaro::ui::config
