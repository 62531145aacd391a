#include "daemon/settings/settings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "daemon/daemon_state.hpp"
#include "daemon/settings/settings_saver.hpp"
#include "daemon/settings/settings_setters.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::settings {
namespace {

const char* kDefaultDocument = R"({
  "machineId": null,
  "role": {
    "mode": "idle"
  },
  "lastRole": {
    "mode": "idle"
  },
  "autoAccept": false,
  "trustedClients": {},
  "knownServers": {},
  "shareClipboard": true,
  "shareFiles": true,
  "imageFiles": true,
  "copyLimitMb": 4096,
  "keepNetworkAwake": false,
  "keepPointerApps": [],
  "shortcuts": {
    "back": {
      "modifiers": [
        "ctrl",
        "alt"
      ],
      "key": 41
    },
    "keep": {
      "modifiers": [
        "ctrl",
        "alt",
        "shift"
      ],
      "key": 41
    }
  }
})";

TEST(SettingsWriterTest, DefaultsGiveTheDocumentByteForByte) {
  EXPECT_EQ(write_settings_document(DaemonSettings{}), kDefaultDocument);
}

TEST(SettingsWriterTest, MapsAreWrittenInByteOrderAndReadBack) {
  DaemonSettings s;
  s.machine_id = 7;
  s.trusted_clients = {{"peer-b", "2"}, {"peer-a", "1"}, {"Peer-z", "3"}};
  s.keep_pointer_apps = {{"/bin/x", "X \"quoted\""}};
  set_role(s, RoleClient{"desk-pc"});
  const auto text = write_settings_document(s);
  EXPECT_LT(text.find("Peer-z"), text.find("peer-a"));
  EXPECT_LT(text.find("peer-a"), text.find("peer-b"));
  auto back = read_settings_document(text);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, s);
}

struct ReadCase {
  std::string name;
  std::string text;
  bool ok;
  std::function<void(const DaemonSettings&)> check;
};

class SettingsReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReaderTest, ReadsStrictlyExceptShortcuts) {
  const auto& c = GetParam();
  auto got = read_settings_document(c.text);
  ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().text());
  if (got && c.check) c.check(*got);
}

Shortcuts defaults() { return kDefaultShortcuts; }

INSTANTIATE_TEST_SUITE_P(
    Documents, SettingsReaderTest,
    ::testing::Values(
        ReadCase{"EmptyObject", "{}", true, [](const auto& s) { EXPECT_EQ(s, DaemonSettings{}); }},
        ReadCase{"Empty", "", false, nullptr}, ReadCase{"WhiteSpaceOnly", " \n\t", false, nullptr},
        ReadCase{"DuplicateKey", R"({"autoAccept": true, "autoAccept": false})", false, nullptr},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{}", false, nullptr},
        ReadCase{"EmptyArrayForm", "[]", true,
                 [](const auto& s) { EXPECT_EQ(s, DaemonSettings{}); }},
        ReadCase{"ArrayFormMachineId", "[7]", true,
                 [](const auto& s) { EXPECT_EQ(s.machine_id, 7u); }},
        ReadCase{"ArrayFormTooLong",
                 "[null,[\"idle\"],[\"idle\"],false,{},{},true,true,true,1,"
                 "false,[],null,1]",
                 false, nullptr},
        ReadCase{"NegativeZero", R"({"copyLimitMb": -0})", false, nullptr},
        ReadCase{"Negative", R"({"copyLimitMb": -1})", false, nullptr},
        ReadCase{"Fraction", R"({"copyLimitMb": 1.5})", false, nullptr},
        ReadCase{"Exponent", R"({"copyLimitMb": 1e3})", false, nullptr},
        ReadCase{"ZeroLimit", R"({"copyLimitMb": 0})", true,
                 [](const auto& s) { EXPECT_EQ(s.copy_limit_mb, 0u); }},
        ReadCase{"NullBoolean", R"({"shareFiles": null})", false, nullptr},
        ReadCase{"Depth127", R"({"x":)" + std::string(126, '[') + std::string(126, ']') + "}", true,
                 nullptr},
        ReadCase{"Depth128", R"({"x":)" + std::string(127, '[') + std::string(127, ']') + "}",
                 false, nullptr},
        ReadCase{"WrongCaseKeySkipped", R"({"MachineId": 5})", true,
                 [](const auto& s) { EXPECT_FALSE(s.machine_id.has_value()); }},
        ReadCase{"TrustMapLaterWins", R"({"trustedClients": {"peer-a": "1", "peer-a": "2"}})", true,
                 [](const auto& s) { EXPECT_EQ(s.trusted_clients.at("peer-a"), "2"); }},
        ReadCase{"KnownServersLaterWins", R"({"knownServers": {"h": "1", "h": "3"}})", true,
                 [](const auto& s) { EXPECT_EQ(s.known_servers.at("h"), "3"); }},
        ReadCase{"ServerWithoutPort", R"({"role": {"mode": "server"}})", false, nullptr},
        ReadCase{"ModeWrongCase", R"({"role": {"mode": "Server", "port": 1}})", false, nullptr},
        ReadCase{"RoleMembersInAnyOrder", R"({"role": {"port": 24900, "mode": "server", "n": 1}})",
                 true, [](const auto& s) { EXPECT_EQ(s.role, Role{RoleServer{24900}}); }},
        ReadCase{"RoleArrayForm", R"({"lastRole": ["client", "desk"]})", true,
                 [](const auto& s) { EXPECT_EQ(s.last_role, Role{RoleClient{"desk"}}); }},
        ReadCase{
            "PointerAppForms", R"({"keepPointerApps": [{"name": "B", "id": "b"}, ["a", "A"]]})",
            true,
            [](const auto& s) {
              EXPECT_EQ(s.keep_pointer_apps, (std::vector<PointerApp>{{"b", "B"}, {"a", "A"}}));
            }},
        ReadCase{
            "ShortcutsKeepMissing",
            R"({"autoAccept": true, "shortcuts": {"back": {"modifiers": ["ctrl"], "key": 58}}})",
            true,
            [](const auto& s) {
              EXPECT_EQ(s.shortcuts, defaults());
              EXPECT_TRUE(s.auto_accept);
            }},
        ReadCase{
            "ShortcutsWrongCaseModifier",
            R"({"shortcuts": {"back": {"modifiers": ["Ctrl"], "key": 58}, "keep": {"modifiers": ["alt"], "key": 58}}})",
            true, [](const auto& s) { EXPECT_EQ(s.shortcuts, defaults()); }},
        ReadCase{"ShortcutsEqual",
                 R"({"shortcuts": {"back": [["alt"], 58], "keep": [["alt"], 58]}})", true,
                 [](const auto& s) { EXPECT_EQ(s.shortcuts, defaults()); }},
        ReadCase{"ShortcutsUsable",
                 R"({"shortcuts": {"back": [["alt"], 58], "keep": [["meta"], 59]}})", true,
                 [](const auto& s) {
                   EXPECT_EQ(s.shortcuts, (Shortcuts{{58, kAlt}, {59, kMeta}}));
                 }},
        ReadCase{"ShortcutsBrokenSyntax", R"({"shortcuts": {"back": })", false, nullptr}),
    [](const auto& info) { return info.param.name; });

TEST(SettingsFileTest, AnUnreadableFileGivesDefaultsAndIsMovedAsideBeforeTheNextSave) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "velkaro" / "daemon.json";
  ASSERT_TRUE(runtime::write_file_atomically(path, "{\"autoAccept\": 1}"));
  EXPECT_EQ(load_daemon_settings_from(path), DaemonSettings{});
  ASSERT_TRUE(save_daemon_settings_to(path, DaemonSettings{}));
  EXPECT_EQ(*runtime::read_file(path), kDefaultDocument);
  EXPECT_EQ(*runtime::read_file(dir.path() / "velkaro" / "daemon.json.bad"), "{\"autoAccept\": 1}");
}

// The texts name the first fault. daemon.json refuses a minus sign on an
// unsigned value even where the number is the integer -0.
TEST(SettingsReaderTest, NamesTheFirstFault) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"copyLimitMb": -0})", "invalid value: integer `-0`, expected u64 at line 1 column 18"},
      {R"({"copyLimitMb": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
      {R"({"machineId": -0.0})",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 18"},
      {R"({"role": {"mode": "server", "port": -0}})", "invalid value: integer `-0`, expected u16"},
      {R"({"role": ["server", 70000]})", "invalid value: integer `70000`, expected u16"},
      {R"({"role": {"mode": "Server"}})",
       "unknown variant `Server`, expected one of `idle`, `server`, `client` at line 1 column 26"},
      {R"({"role": 5})",
       "invalid type: integer `5`, expected internally tagged enum Role at line 1 "
       "column 10"},
      {R"({"keepPointerApps": [["a", "b", "c"]]})",
       "invalid length 3, expected 2 elements in sequence at line 1 column 33"},
      {R"({"keepPointerApps": [{"id": "a"}]})", "missing field `name` at line 1 column 32"},
      {"[null,[\"idle\"],[\"idle\"],false,{},{},true,true,true,1,false,[],null,1]",
       "invalid length 14, expected 13 elements in sequence at line 1 column 68"},
      {R"({"trustedClients": {"a": 1}})",
       "invalid type: integer `1`, expected a string at line 1 column 26"},
      {R"({"knownServers": "x"})",
       "invalid type: string \"x\", expected a map at line 1 column 20"},
      {R"({"a": "\uZZZZ"})", "unexpected end of hex escape at line 1 column 10"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"7", "invalid type: integer `7`, expected struct DaemonSettings at line 1 column 1"},
  };
  for (const auto& [text, error] : cases) {
    auto got = read_settings_document(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().text(), error) << text;
  }
}

// A file that is there but cannot be read still holds the machine id and the
// trusted keys: the save that would overwrite it moves it aside first.
TEST(SettingsFileTest, AFileThatCannotBeReadIsMovedAsideBeforeTheNextSave) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "velkaro" / "daemon.json";
  // A folder in the file's place cannot be read as a file, for root too.
  ASSERT_TRUE(runtime::write_file_atomically(path / "inside", "kept"));
  EXPECT_EQ(load_daemon_settings_from(path), DaemonSettings{});
  ASSERT_TRUE(save_daemon_settings_to(path, DaemonSettings{}));
  EXPECT_EQ(*runtime::read_file(path), kDefaultDocument);
  EXPECT_EQ(*runtime::read_file(dir.path() / "velkaro" / "daemon.json.bad" / "inside"), "kept");
}

#ifndef _WIN32
TEST(SettingsFileTest, AFileWithoutReadPermissionIsMovedAsideBeforeTheNextSave) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "daemon.json";
  const std::string saved = R"({"machineId": 77, "trustedClients": {"peer-a": "ab"}})";
  ASSERT_TRUE(runtime::write_file_atomically(path, saved));
  std::filesystem::permissions(path, std::filesystem::perms::none);
  if (runtime::read_file(path)) GTEST_SKIP() << "this user reads files without permission";
  EXPECT_EQ(load_daemon_settings_from(path), DaemonSettings{});
  ASSERT_TRUE(save_daemon_settings_to(path, DaemonSettings{}));
  const auto bad = dir.path() / "daemon.json.bad";
  std::filesystem::permissions(bad, std::filesystem::perms::owner_read);
  EXPECT_EQ(*runtime::read_file(bad), saved);
  EXPECT_EQ(*runtime::read_file(path), kDefaultDocument);
}
#endif

TEST(SettingsFileTest, LoadingRemovesWhatAKilledSaveLeftBehind) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "daemon.json";
  const auto left = dir.path() / "daemon.json.tmp-00112233aabb";
  const auto other = dir.path() / "ui-settings.json.tmp-00112233aabb";
  ASSERT_TRUE(runtime::write_file_atomically(path, R"({"copyLimitMb": 5})"));
  ASSERT_TRUE(runtime::write_file_atomically(left, "{\"copyLi"));
  ASSERT_TRUE(runtime::write_file_atomically(other, "{"));
  EXPECT_EQ(load_daemon_settings_from(path).copy_limit_mb, 5u);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST(SettingsFileTest, AMissingFileGivesDefaultsAndCreatesNothing) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "velkaro" / "daemon.json";
  EXPECT_EQ(load_daemon_settings_from(path), DaemonSettings{});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "velkaro"));
}

TEST(SettingsSetterTest, RolesKeepTheLastOneThatWasNotIdle) {
  DaemonSettings s;
  set_role(s, RoleClient{"a"});
  set_role(s, RoleServer{24900});
  EXPECT_EQ(s.last_role, Role{RoleServer{24900}});
  set_role(s, RoleIdle{});
  EXPECT_EQ(s.role, Role{RoleIdle{}});
  EXPECT_EQ(s.last_role, Role{RoleServer{24900}});
  EXPECT_EQ(role_debug(s.last_role), "Server { port: 24900 }");
  EXPECT_EQ(role_debug(RoleClient{"a\"b"}), "Client { address: \"a\\\"b\" }");
}

// The disk is a stand-in that does not return until the test opens it.
TEST(SettingsSaverTest, SetsInARowOnASlowDiskKeepTheLastValueAndNeverBlockReaders) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "daemon.json";
  std::promise<void> open_disk;
  std::shared_future<void> disk_open = open_disk.get_future().share();
  std::mutex mu;
  std::vector<std::uint64_t> written;
  auto former = settings_saver().use_writer([&](const DaemonSettings& s) {
    disk_open.wait();
    {
      std::lock_guard lock(mu);
      written.push_back(s.copy_limit_mb);
    }
    return save_daemon_settings_to(path, s);
  });

  runtime::Runtime rt(4);
  auto state = share_state(DaemonState{});
  std::atomic<int> reads{0};
  auto reader = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 200; ++i) {
      auto guard = co_await state->read();
      EXPECT_LE(guard->settings.copy_limit_mb, 4096u);
      reads.fetch_add(1);
    }
  };
  auto setters = [&]() -> asio::awaitable<void> {
    for (std::uint64_t mb = 1; mb <= 8; ++mb) {
      auto guard = co_await state->write();
      set_copy_limit_setting(guard->settings, mb);
    }
  };
  std::vector<std::future<void>> tasks;
  for (int i = 0; i < 3; ++i) {
    tasks.push_back(asio::co_spawn(asio::make_strand(rt.io()), reader(), asio::use_future));
  }
  tasks.push_back(asio::co_spawn(asio::make_strand(rt.io()), setters(), asio::use_future));
  // All of it finishes while the disk still holds the first write.
  for (auto& t : tasks) {
    ASSERT_EQ(t.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    t.get();
  }
  EXPECT_EQ(reads.load(), 600);
  EXPECT_EQ(rt.block_on([&]() -> asio::awaitable<std::uint64_t> {
    co_return (co_await state->read())->settings.copy_limit_mb;
  }()),
            8u);

  open_disk.set_value();
  flush_settings_saves();
  settings_saver().use_writer(std::move(former));
  EXPECT_EQ(load_daemon_settings_from(path).copy_limit_mb, 8u);
  // Writes went in order; those overtaken while the disk was slow were left out.
  ASSERT_FALSE(written.empty());
  EXPECT_LT(written.size(), 8u);
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
  EXPECT_EQ(written.back(), 8u);
}

TEST(SettingsSaverTest, AFailedWriteLeavesTheChangeToTheNextSave) {
  velkaro::testing::TempDir dir;
  const auto path = dir.path() / "daemon.json";
  std::atomic<int> calls{0};
  auto former = settings_saver().use_writer([&](const DaemonSettings& s) -> Result<void> {
    if (calls.fetch_add(1) == 0) return fail("the disk is full");
    return save_daemon_settings_to(path, s);
  });
  DaemonSettings s;
  set_share_files_setting(s, false);
  flush_settings_saves();
  set_image_files_setting(s, false);
  flush_settings_saves();
  settings_saver().use_writer(std::move(former));
  const auto saved = load_daemon_settings_from(path);
  EXPECT_FALSE(saved.share_files);
  EXPECT_FALSE(saved.image_files);
  EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace velkaro::daemon::settings
