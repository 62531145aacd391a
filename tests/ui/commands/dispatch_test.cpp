// Matching call names against the command table, and reading arguments:
// refusals name the key and the command and send nothing.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "ui/commands/command_table.hpp"

namespace velkaro::ui::commands {
namespace {

TEST(CommandTable, HoldsEveryNameOnceWithItsWayOfRunning) {
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& entry : command_table()) {
    names.insert(entry.name);
    EXPECT_EQ(find_command(entry.name), &entry) << entry.name;
    EXPECT_EQ(command_name(entry.id), entry.name);
    if (entry.mode == RunMode::kSync) ++sync;
  }
  EXPECT_EQ(names.size(), 62u);
  EXPECT_EQ(sync, 17);
  EXPECT_EQ(find_command("get_daemon_lifecycle")->id, CommandId::kGetDaemonLifecycle);
  EXPECT_EQ(find_command("set_daemon_lifecycle")->id, CommandId::kSetDaemonLifecycle);
  EXPECT_EQ(find_command("open_finder_extension_settings")->mode, RunMode::kSync);
  EXPECT_EQ(find_command("check_for_update")->mode, RunMode::kAsync);
}

TEST(CommandTable, FindsNoNameThatOnlyLooksLikeOne) {
  for (std::string_view name :
       {"Get_daemon_status", "get_daemon_status ", "getDaemonStatus", "get_daemon_statu",
        "get_discovered_serve", /* 19 bytes */ "get_discovered_serv",
        "open_finder_extension_setting" /* 29 */, "get_auto_install_updates_xyz" /* 28 */,
        "clear_discovered_servers___" /* 27 */,
        // One byte off in the middle of a long name, where neither end shows it.
        "open_finder_extensiox_settings", "get_auto_install_updatex", "set_auto_insxall_updates",
        ""}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
  // A name with an embedded zero byte is compared whole.
  EXPECT_EQ(find_command(std::string_view("get_status\0x", 12)), nullptr);
}

using CommandDispatch = CommandFixture;

TEST_F(CommandDispatch, LeavesUnknownNamesToTheCallerUntouched) {
  for (std::string_view name : {"Get_daemon_status", "get_daemon_status ", "getDaemonStatus",
                                "get_discovered_serv", "clear_discovered_servers___"}) {
    CommandCall call{std::string(name), ipc::json::Value::object({}), ReplyPath()};
    EXPECT_FALSE(dispatch_command(context_, call)) << name;
    EXPECT_EQ(call.name, name);
    EXPECT_EQ(command_not_found_text(call.name), "Command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(CommandDispatch, RefusesBadArgumentsAndSendsNothing) {
  struct Case {
    std::string_view name;
    std::string_view args;
    std::string_view answer;
  };
  const Case cases[] = {
      {"open_license_text", "{}",
       R"({"error":"invalid args `text` for command `open_license_text`: command open_license_text missing required key text"})"},
      {"open_license_text", R"({"text":"Velkaro"})",
       R"({"error":"invalid args `text` for command `open_license_text`: unknown variant `Velkaro`, expected `velkaro` or `thirdParty`"})"},
      {"start_server", R"({"port":70000})",
       R"({"error":"invalid args `port` for command `start_server`: invalid value: integer `70000`, expected u16"})"},
      {"set_copy_limit", R"({"mb":-1})",
       R"({"error":"invalid args `mb` for command `set_copy_limit`: invalid value: integer `-1`, expected u64"})"},
      {"move_machine", R"({"machineId":"m","dx":1.5,"dy":0})",
       R"({"error":"invalid args `dx` for command `move_machine`: invalid type: floating point `1.5`, expected i32"})"},
      // The first failing key ends the reading, in the table's order.
      {"move_machine", R"({"dy":"x"})",
       R"({"error":"invalid args `machineId` for command `move_machine`: command move_machine missing required key machineId"})"},
      {"set_machine_name", R"({"machineId":7,"name":"x"})",
       R"({"error":"invalid args `machineId` for command `set_machine_name`: invalid type: integer `7`, expected a string"})"},
      {"set_auto_install_updates", R"({"enabled":"yes"})",
       R"({"error":"invalid args `enabled` for command `set_auto_install_updates`: invalid type: string \"yes\", expected a boolean"})"},
      {"set_beta_updates", R"({"enabled":null})",
       R"({"error":"invalid args `enabled` for command `set_beta_updates`: invalid type: null, expected a boolean"})"},
      {"set_pointer_apps", R"({"apps":[{"id":"a"}]})",
       R"({"error":"invalid args `apps` for command `set_pointer_apps`: missing field `name`"})"},
      {"set_shortcuts", R"({"back":[1,["ctrl"],"x","y"],"keep":[1,[]]})",
       R"({"error":"invalid args `back` for command `set_shortcuts`: invalid length 4, expected fewer elements in array"})"},
      {"set_daemon_lifecycle", R"({"mode":"RunInBackground"})",
       R"({"error":"invalid args `mode` for command `set_daemon_lifecycle`: unknown variant `RunInBackground`, expected `shutdownWithApp` or `runInBackground`"})"},
      // Arguments that are not an object have no keys at all.
      {"set_daemon_lifecycle", R"(["runInBackground"])",
       R"({"error":"invalid args `mode` for command `set_daemon_lifecycle`: command set_daemon_lifecycle missing required key mode"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply(c.name, c.args), c.answer) << c.name << c.args;
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(state_.daemon_lifecycle.get(), app::DaemonLifecycleMode::kShutdownWithApp);
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "velkaro" / "ui-settings.json"));
  EXPECT_EQ(process_.job_changes, 0);
}

TEST_F(CommandDispatch, RefusesHostileArgumentsWithoutCrashing) {
  // A huge list of the wrong elements: the first one ends the reading.
  std::string huge = R"({"apps":[)";
  for (int i = 0; i < 200000; ++i) huge += i ? ",1" : "1";
  huge += "]}";
  EXPECT_EQ(
      reply("set_pointer_apps", huge),
      R"({"error":"invalid args `apps` for command `set_pointer_apps`: invalid type: integer `1`, expected struct AppInfo"})");
  // Nested past the engine's limit, the arguments never become a value.
  std::string deep(200, '[');
  EXPECT_FALSE(ipc::json::parse_json(deep + std::string(200, ']')));
  // Nested within it, a mistyped value is refused like any other.
  EXPECT_EQ(
      reply("connect_to_peer", R"({"address":[[[[{"a":[]}]]]]})"),
      R"({"error":"invalid args `address` for command `connect_to_peer`: invalid type: sequence, expected a string"})");
  EXPECT_TRUE(requests().empty());
}

TEST_F(CommandDispatch, ReadsTheLastOfARepeatedKeyAndIgnoresOthers) {
  EXPECT_EQ(reply("set_machine_name", R"({"machineId":1,"machineId":"m","name":"Desk","x":[]})"),
            R"({"ok":null})");
  EXPECT_EQ(reply("get_machine_names"), R"({"ok":{"m":"Desk"}})");
}

}  // namespace
}  // namespace velkaro::ui::commands
