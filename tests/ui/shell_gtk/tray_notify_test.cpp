// The Linux tray icon and notifications on a real session bus: a tray host
// is played with a connection of the test's own (calls from a second thread,
// a watcher and signal watches on the main loop), and notifications go to a
// real dunst under a private Xvfb while dbus-monitor records what the server
// was sent.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_run.hpp"
#include "fake_shell.hpp"
#include "temp_dir.hpp"
#include "ui/app/notices.hpp"
#include "ui/shell/gtk/notices_opener.hpp"
#include "ui/shell/gtk/notifications.hpp"
#include "ui/shell/gtk/resource_folder.hpp"
#include "ui/shell/gtk/tray_item.hpp"
#include "xvfb.hpp"

extern char** environ;

namespace velkaro::tests {
namespace {

using namespace std::chrono_literals;
using ui::shell::TrayMenu;
using ui::shell::TrayPicture;
using ui::shell::gtk::TrayHandlers;
using ui::shell::gtk::TrayIconClick;
using ui::shell::gtk::TrayItem;

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// Runs the main loop until `done` holds; a stuck wait ends the test rather
// than the run.
void loop_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the awaited state never came";
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
}

// Runs `call` on a thread of its own (the host's blocking bus calls) while
// the main loop serves the item.
template <class F>
auto as_host(F call) {
  auto answer = std::async(std::launch::async, std::move(call));
  loop_until([&] { return answer.wait_for(0s) == std::future_status::ready; });
  return answer.get();
}

GDBusConnection* private_session_connection() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

// One blocking call; the reply, or the error's text in `error`.
GVariant* call(GDBusConnection* bus, const std::string& name, const char* path, const char* iface,
               const char* method, GVariant* args, std::string* error = nullptr) {
  GError* failure = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name.c_str(), path, iface, method, args, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
  if (!reply) {
    if (error) *error = failure->message;
    g_error_free(failure);
  }
  return reply;
}

std::string property_text(GDBusConnection* bus, const std::string& name, const char* property) {
  GVariant* reply = call(bus, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kItemInterface, property));
  if (!reply) return "<no reply>";
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  gchar* text = g_variant_print(value, TRUE);
  std::string out(text);
  g_free(text);
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

// The menu as the host sees it: one line per item, "label enabled" or
// "separator", with each item's id for events.
struct MenuLine {
  int id = 0;
  std::string text;
};
std::vector<MenuLine> menu_layout(GDBusConnection* bus, const std::string& name) {
  const char* no_properties[] = {nullptr};
  GVariant* reply = call(bus, name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, no_properties));
  std::vector<MenuLine> lines;
  if (!reply) return lines;
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* properties = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    properties = g_variant_get_child_value(child, 1);
    GVariantDict dict;
    g_variant_dict_init(&dict, properties);
    const char* type = nullptr;
    const char* label = "";
    gboolean enabled = TRUE;  // the protocol leaves out defaults
    g_variant_dict_lookup(&dict, "type", "&s", &type);
    g_variant_dict_lookup(&dict, "label", "&s", &label);
    g_variant_dict_lookup(&dict, "enabled", "b", &enabled);
    std::string text = type && std::string_view(type) == "separator"
                           ? "separator"
                           : std::string(label) + (enabled ? " enabled" : " disabled");
    lines.push_back({id, std::move(text)});
    g_variant_dict_clear(&dict);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return lines;
}

// A picture with four different pixels, so that a wrong channel order or
// row order shows.
TrayPicture two_by_two() {
  return {2,
          {0x10, 0x20, 0x30, 0xff, 0x40, 0x50, 0x60, 0x80,  //
           0x70, 0x80, 0x90, 0x00, 0xa0, 0xb0, 0xc0, 0x01}};
}

// Without a session bus no icon can be made. Run in a child of its own: the
// process's session bus, once found, is kept for the rest of the run.
TEST(TrayItemWithoutBus, CreationFails) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velkaro-bus", 1);
    auto item = TrayItem::create(two_by_two(), "Velkaro · starting…", {});
    const bool right = !item && item.error().text().starts_with("No session bus for the tray icon");
    _exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct Watcher {
  std::vector<std::string> registered;
  int new_icon = 0;
  int new_tooltip = 0;
};

void on_watcher_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
  const char* service = nullptr;
  g_variant_get(args, "(&s)", &service);
  static_cast<Watcher*>(data)->registered.emplace_back(service);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void on_item_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                    GVariant*, gpointer data) {
  auto* watcher = static_cast<Watcher*>(data);
  if (std::string_view(signal) == "NewIcon") ++watcher->new_icon;
  if (std::string_view(signal) == "NewToolTip") ++watcher->new_tooltip;
}

constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

bool request_name(GDBusConnection* bus, const char* name) {
  GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u));
  if (!reply) return false;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer == 1;
}

void release_name(GDBusConnection* bus, const char* name) {
  if (GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name))) {
    g_variant_unref(reply);
  }
}

TEST(TrayItemOnBus, HostSeesPropertiesMenuAndClicks) {
  std::vector<std::string> chosen;
  std::vector<TrayIconClick> clicks;
  TrayHandlers handlers{[&](std::string_view id) { chosen.emplace_back(id); },
                        [&](TrayIconClick click) { clicks.push_back(click); }};
  auto made = TrayItem::create(two_by_two(), "Velkaro · starting…", std::move(handlers));
  ASSERT_TRUE(made) << made.error().text();  // no watcher yet is no failure
  auto& item = **made;
  const std::string name = item.bus_name();
  EXPECT_EQ(name, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");

  GDBusConnection* host = private_session_connection();
  ASSERT_NE(host, nullptr);

  // The properties a host reads, the picture in ARGB network byte order.
  struct Case {
    const char* property;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"Id", "'app.velkaro.kvm'"},
      {"Title", "'Velkaro'"},
      {"Category", "'ApplicationStatus'"},
      {"Status", "'Active'"},
      {"ItemIsMenu", "false"},
      {"Menu", "objectpath '/MenuBar'"},
      {"ToolTip", "('', @a(iiay) [], 'Velkaro · starting…', '')"},
      {"IconPixmap",
       "[(2, 2, [byte 0xff, 0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0x00, 0x70, 0x80, 0x90, "
       "0x01, 0xa0, 0xb0, 0xc0])]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(as_host([&] { return property_text(host, name, c.property); }), c.expect)
        << c.property;
  }

  // A watcher that starts after the item is told of it, and again when its
  // name gets a new owner; each change is signalled.
  Watcher watcher;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  const GDBusInterfaceVTable vtable = {on_watcher_call, nullptr, nullptr, {}};
  const guint object = g_dbus_connection_register_object(
      host, "/StatusNotifierWatcher", node->interfaces[0], &vtable, &watcher, nullptr, nullptr);
  ASSERT_NE(object, 0u);
  const guint signals = g_dbus_connection_signal_subscribe(
      host, name.c_str(), kItemInterface, nullptr, "/StatusNotifierItem", nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_item_signal, &watcher, nullptr);
  ASSERT_TRUE(as_host([&] { return request_name(host, "org.kde.StatusNotifierWatcher"); }));
  loop_until([&] { return watcher.registered.size() == 1; });
  as_host([&] { release_name(host, "org.kde.StatusNotifierWatcher"); });
  ASSERT_TRUE(as_host([&] { return request_name(host, "org.kde.StatusNotifierWatcher"); }));
  loop_until([&] { return watcher.registered.size() == 2; });
  EXPECT_EQ(watcher.registered, (std::vector<std::string>{name, name}));

  // An unchanged tooltip is not signalled: the one signal seen comes from
  // the change after it.
  ASSERT_TRUE(item.set_tooltip("Velkaro · starting…"));
  ASSERT_TRUE(item.set_tooltip("Velkaro · off"));
  loop_until([&] { return watcher.new_tooltip == 1; });
  EXPECT_EQ(as_host([&] { return property_text(host, name, "ToolTip"); }),
            "('', @a(iiay) [], 'Velkaro · off', '')");
  // Bytes that are not UTF-8 are replaced: the bus would refuse the text.
  ASSERT_TRUE(item.set_tooltip("off \xff"));
  loop_until([&] { return watcher.new_tooltip == 2; });
  EXPECT_EQ(as_host([&] { return property_text(host, name, "ToolTip"); }),
            "('', @a(iiay) [], 'off \xef\xbf\xbd', '')");
  TrayPicture grey{64, std::vector<std::uint8_t>(64 * 64 * 4, 0x80)};
  ASSERT_TRUE(item.set_picture(grey));
  ASSERT_TRUE(item.set_picture(grey));
  loop_until([&] { return watcher.new_icon == 1; });
  EXPECT_TRUE(as_host([&] {
                return property_text(host, name, "IconPixmap");
              }).starts_with("[(64, 64, [byte 0x80, 0x80,"));
  // A picture that is not side by side pixels is refused; the icon stays.
  EXPECT_FALSE(item.set_picture({64, std::vector<std::uint8_t>(10)}));
  EXPECT_FALSE(item.set_picture({}));
  EXPECT_TRUE(
      as_host([&] { return property_text(host, name, "IconPixmap"); }).starts_with("[(64, 64, "));

  // The menu with its separators and enabled flags; a click reaches the
  // handler with the item's id.
  const TrayMenu menu = {{"toggle", "Show window", true, false},
                         {"", "", true, true},
                         {"role", "Choose role…", false, false},
                         {"", "", true, true},
                         {"quit", "Quit Velkaro", true, false}};
  ASSERT_TRUE(item.set_menu(menu));
  auto lines = as_host([&] { return menu_layout(host, name); });
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Show window enabled", "separator", "Choose role… disabled",
                                      "separator", "Quit Velkaro enabled"}));
  ASSERT_EQ(lines.size(), 5u);
  for (int index : {4, 0}) {
    std::string error;
    GVariant* reply = as_host([&] {
      return call(host, name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", lines[index].id, "clicked", g_variant_new_int32(0), 0u),
                  &error);
    });
    ASSERT_NE(reply, nullptr) << error;
    g_variant_unref(reply);
  }
  loop_until([&] { return chosen.size() == 2; });
  EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "toggle"}));

  // Activate is the left release, ContextMenu the right press; the others do
  // nothing. The handlers run in the order of the calls, so the last click
  // arriving means the ignored ones would have arrived before it.
  for (const char* method : {"SecondaryActivate", "Activate", "ContextMenu"}) {
    GVariant* reply = as_host([&] {
      return call(host, name, "/StatusNotifierItem", kItemInterface, method,
                  g_variant_new("(ii)", 0, 0));
    });
    ASSERT_NE(reply, nullptr) << method;
    g_variant_unref(reply);
  }
  GVariant* scrolled = as_host([&] {
    return call(host, name, "/StatusNotifierItem", kItemInterface, "Scroll",
                g_variant_new("(is)", 120, "vertical"));
  });
  ASSERT_NE(scrolled, nullptr);
  g_variant_unref(scrolled);
  GVariant* last = as_host([&] {
    return call(host, name, "/StatusNotifierItem", kItemInterface, "Activate",
                g_variant_new("(ii)", 0, 0));
  });
  g_variant_unref(last);
  loop_until([&] { return clicks.size() == 3; });
  EXPECT_EQ(clicks,
            (std::vector<TrayIconClick>{TrayIconClick::kLeftRelease, TrayIconClick::kRightPress,
                                        TrayIconClick::kLeftRelease}));

  // The item leaves the bus with its owner.
  made->reset();
  loop_until([&] {
    GVariant* owner =
        call(host, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "NameHasOwner", g_variant_new("(s)", name.c_str()));
    gboolean has = TRUE;
    if (owner) {
      g_variant_get(owner, "(b)", &has);
      g_variant_unref(owner);
    }
    return !has;
  });

  // The signals came before the bus's answers above, so they have been
  // handed to the main loop by now: unchanged values were not signalled.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(watcher.new_tooltip, 2);
  EXPECT_EQ(watcher.new_icon, 1);

  g_dbus_connection_signal_unsubscribe(host, signals);
  g_dbus_connection_unregister_object(host, object);
  g_dbus_node_info_unref(node);
  g_object_unref(host);
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts `argv` with its output in `out`; returns its pid.
pid_t start(std::vector<std::string> argv, const std::filesystem::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

TEST(DesktopNotification, ServerIsSentEscapedMarkup) {
  auto xvfb = fakes::XvfbServer::start();
  ASSERT_NE(xvfb, nullptr);
  testing::TempDir dir;
  const auto monitor_log = dir.path() / "monitor.txt";
  const pid_t monitor = start(
      {"dbus-monitor", "--session", "interface='org.freedesktop.Notifications'"}, monitor_log);
  ASSERT_GT(monitor, 0);
  // dbus-monitor prints its own name's signal once it listens.
  loop_until([&] { return file_text(monitor_log).find("NameAcquired") != std::string::npos; });
  const pid_t dunst = start({"dunst"}, dir.path() / "dunst.txt");
  ASSERT_GT(dunst, 0);
  loop_until([] {
    return testing::run_command(
               "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
               "/org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner "
               "string:org.freedesktop.Notifications")
               .exit_code == 0;
  });

  auto shown = ui::shell::gtk::show_desktop_notification("<b>x</b>", "a & <i>b</i>");
  ASSERT_TRUE(shown) << shown.error().text();
  loop_until([&] {
    const auto text = file_text(monitor_log);
    return text.find("string \"&lt;b&gt;x&lt;/b&gt;\"") != std::string::npos &&
           text.find("string \"a &amp; &lt;i&gt;b&lt;/i&gt;\"") != std::string::npos;
  });
  EXPECT_EQ(file_text(monitor_log).find("<b>x</b>"), std::string::npos);
  // Bytes that are not UTF-8 go out replaced, not refused by the bus.
  shown = ui::shell::gtk::show_desktop_notification("bad \xff", "x");
  EXPECT_TRUE(shown) << shown.error().text();
  loop_until([] { return testing::run_command("dunstctl count displayed").output != "0\n"; });

  stop(dunst);
  stop(monitor);
}

// A viewer of the test's own as the default application for text files,
// set up before GLib first reads where those settings live. It writes each
// argument it was given on a line of its own.
class ViewerSetup : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto& root = folder().path();
    std::filesystem::create_directories(root / "data" / "applications");
    std::filesystem::create_directories(root / "config");
    const auto viewer = (root / "viewer").string();
    const auto out = opened().string();
    std::ofstream(viewer) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out
                          << ".part' && mv '" << out << ".part' '" << out << "'\n";
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    std::ofstream(root / "data" / "applications" / "velkaro-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" << viewer
        << " %u\nMimeType=text/plain;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\ntext/plain=velkaro-test-viewer.desktop\n";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  static testing::TempDir& folder() {
    static testing::TempDir dir;
    return dir;
  }
  static std::filesystem::path opened() { return folder().path() / "opened.txt"; }
};
[[maybe_unused]] auto* const viewer_setup = ::testing::AddGlobalTestEnvironment(new ViewerSetup);

// A notices file in a folder whose name a shell would act on reaches the
// viewer as one argument, and nothing in the name runs.
TEST(NoticesViewer, GetsOneUriNeverAShellLine) {
  testing::TempDir dir;
  const auto folder = dir.path() / "a b;touch pwned;$(touch pwned2)'";
  std::filesystem::create_directories(folder);
  const auto file = folder / "LICENSE.txt";
  std::ofstream(file) << "licence text\n";

  auto opened = ui::shell::gtk::open_with_default_app(file);
  ASSERT_TRUE(opened) << opened.error().text();
  loop_until([] { return std::filesystem::exists(ViewerSetup::opened()); });
  // One argument, the whole name: GLib hands a local file: URI to the
  // viewer's %u as its path.
  EXPECT_EQ(file_text(ViewerSetup::opened()), file.string() + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));

  // A relative path has no file: URI; it is refused, not guessed at.
  EXPECT_FALSE(ui::shell::gtk::open_with_default_app("LICENSE.txt"));
}

TEST(ResourceFolder, InstalledFolderThenBuildCopy) {
  testing::TempDir dir;
  const auto exe = dir.path() / "bin" / "velkaro-ui";
  const auto installed = dir.path() / "share" / "velkaro";
  const auto build_copy = dir.path() / "build" / "share" / "velkaro";
  std::filesystem::create_directories(exe.parent_path());
  std::filesystem::create_directories(build_copy);

  auto found = ui::shell::gtk::resource_folder_for(exe, build_copy);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, build_copy);
  std::filesystem::create_directories(installed);
  found = ui::shell::gtk::resource_folder_for(exe, build_copy);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, installed);
  std::filesystem::remove_all(dir.path() / "share");
  std::filesystem::remove_all(dir.path() / "build");
  EXPECT_FALSE(ui::shell::gtk::resource_folder_for(exe, build_copy));
}

// An installation as the build lays it out: the library notices from the
// build's resource folder, no licence of the program's own. The notices
// viewer opens the one with the system's viewer and names the other as
// missing, in its own words.
TEST(NoticesViewer, OpensTheInstalledNoticesAndNamesAMissingLicence) {
  const auto build_copy = ui::shell::gtk::program_resource_folder();
  ASSERT_TRUE(build_copy) << build_copy.error().text();
  const auto notices = *build_copy / "THIRD-PARTY-NOTICES.txt";
  ASSERT_TRUE(std::filesystem::exists(notices));
  EXPECT_NE(file_text(notices).find("WebKitGTK"), std::string::npos);

  testing::TempDir dir;
  const auto share = dir.path() / "share" / "velkaro";
  std::filesystem::create_directories(share);
  std::filesystem::create_directories(dir.path() / "bin");
  std::filesystem::copy_file(notices, share / "THIRD-PARTY-NOTICES.txt");
  const auto folder = ui::shell::gtk::resource_folder_for(dir.path() / "bin" / "velkaro-ui", {});
  ASSERT_TRUE(folder);

  // The shell's part that matters here is the real opener.
  struct OpeningShell : testing::FakeShell {
    Result<void> open_path(const std::filesystem::path& path) override {
      return ui::shell::gtk::open_with_default_app(path);
    }
  } shell;
  shell.resources = *folder;
  const auto licence = ui::app::notices_file_path(shell, ui::app::LicenseText::kVelkaro);
  ASSERT_FALSE(licence);
  EXPECT_EQ(licence.error().text(), "\"LICENSE.txt\" is missing from this installation");

  std::filesystem::remove(ViewerSetup::opened());
  const auto opened = ui::app::notices_file_path(shell, ui::app::LicenseText::kThirdParty);
  ASSERT_TRUE(opened) << opened.error().text();
  loop_until([] { return std::filesystem::exists(ViewerSetup::opened()); });
  EXPECT_EQ(file_text(ViewerSetup::opened()), (share / "THIRD-PARTY-NOTICES.txt").string() + "\n");
}

}  // namespace
}  // namespace velkaro::tests
