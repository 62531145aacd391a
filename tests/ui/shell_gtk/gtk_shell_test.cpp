// The GTK shell with a real window and web view: a fixture page served from
// a table in this file drives the bridge from its own script and reports
// what it saw through a fixture command; the built page is checked on the
// screen. Both cases share one Xvfb, one session bus and one network of
// their own, since every start of WebKit costs seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ipc/json/text_reader.hpp"
#include "ipc/json/writer.hpp"
#include "private_network.hpp"
#include "screen_probe.hpp"
#include "temp_dir.hpp"
#include "ui/app/main_window.hpp"
#include "ui/config/app_context.hpp"
#include "ui/shell/gtk/gtk_shell.hpp"
#include "xvfb.hpp"

namespace velkaro::tests {
namespace {

using namespace std::chrono_literals;
namespace json = ipc::json;
using ui::shell::gtk::CommandAnswer;
using ui::shell::gtk::CommandAnswerSink;
using ui::shell::gtk::GtkShell;
using ui::shell::gtk::GtkShellOptions;

constexpr std::string_view kIndex = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>fixture</title>
<style>
html, body { margin: 0; height: 100%; background: #00ff00; }
a { position: fixed; inset: 0; }
</style>
<script type="module" src="/main.js"></script>
</head><body><a href="http://127.0.0.1:8080/new" target="_blank"></a></body></html>
)";

// Every answer the page receives is reported, so that the test reads the
// page's own view of the bridge.
constexpr std::string_view kScript = R"(
const handler = window.webkit.messageHandlers.velkaro;
const post = async (message) => JSON.parse(await handler.postMessage(message));
const call = (cmd, args = {}) => post(JSON.stringify({ cmd, args }));
const report = (args) => call('report', args);
const popup = async () => {
  const menu = await call('plugin:menu|new', { items: [
    { id: 'first', text: 'First', enabled: true },
    { item: 'Separator' },
    { id: 'second', text: 'Second', enabled: false },
    { item: 'SelectAll' },
  ] });
  report({ kind: 'menu', chosen: await call('plugin:menu|popup', { menu: menu.ok }) });
};
window.__velkaro = Object.freeze({
  deliver(listener, event, payloadText) {
    if (event === 'menu') return void popup();
    report({ kind: 'event', listener, event, payloadText, type: typeof payloadText, at: location.href });
  },
});
// The copy-progress view of the page: the calls that window may make and
// those it may not, then its subscription.
if (location.hash === '#copy-progress') {
  const results = {};
  results.version = await call('plugin:app|version');
  results.menu = await call('plugin:menu|new', { items: [] });
  results.platform = await call('get_platform');
  results.listen = await call('plugin:event|listen', { event: 'copy-progress', listener: '9' });
  await report({ kind: 'copy-results', results });
  throw new Error('the rest is the main view');
}
const fetched = async (path) => {
  try { return 'status ' + (await fetch(path)).status; } catch { return 'refused'; }
};
const results = {};
results.platform = await call('get_platform');
results.nope = await call('nope');
results.close = await call('plugin:window|close');
results.version = await call('plugin:app|version');
results.config = await call('plugin:path|resolve_directory', { directory: 'Config' });
results.notJson = await post('{"cmd":');
results.noCmd = await post('{"args":{}}');
results.notText = JSON.parse(await handler.postMessage(42));
results.unlisten = await call('plugin:event|unlisten', { event: 'probe', id: 999 });
results.found = await fetched('/main.js');
results.missing = await fetched('/missing.txt');
results.dotdot = await fetched('/../x');
results.listen = await call('plugin:event|listen', { event: 'probe', listener: '7' });
await call('plugin:event|listen', { event: 'menu', listener: '8' });
await call('plugin:event|listen', { event: 'copy-progress', listener: '10' });
await report({ kind: 'results', results });
location.href = 'http://127.0.0.1:8080/';
const frame = document.createElement('iframe');
frame.src = 'data:text/html,<p>framed</p>';
document.body.append(frame);
const download = document.createElement('iframe');
download.src = '/blob.bin';
document.body.append(download);
)";

class FixturePage {
 public:
  std::vector<std::string> paths_asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  ui::shell::gtk::PageFileLookup lookup() {
    return [this](std::string_view path) -> Result<std::optional<ui::config::PageFile>> {
      std::lock_guard lock(mutex_);
      asked_.emplace_back(path);
      if (path == "/index.html") return ui::config::PageFile{std::string(kIndex), "text/html"};
      if (path == "/main.js") return ui::config::PageFile{std::string(kScript), "text/javascript"};
      if (path == "/blob.bin") return ui::config::PageFile{"\x01\x02", "application/octet-stream"};
      return std::nullopt;
    };
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

// The program's commands as far as these tests need them: "get_platform",
// and "report", with which the page tells the test what it saw.
class FixtureCommands {
 public:
  ui::shell::gtk::CommandDispatch dispatch() {
    return [this](std::string_view name, json::Value args, CommandAnswerSink answer) {
      {
        std::lock_guard lock(mutex_);
        names_.emplace_back(name);
      }
      if (name == "get_platform") {
        answer(CommandAnswer{true, R"("linux")"});
        return true;
      }
      if (name == "report") {
        {
          std::lock_guard lock(mutex_);
          reports_.push_back(std::move(args));
        }
        // Answered from another thread, as the program's asynchronous
        // commands do.
        std::thread([answer = std::move(answer)]() mutable {
          answer(CommandAnswer{true, "null"});
        }).detach();
        return true;
      }
      return false;
    };
  }
  // Whether a command of this name has been called.
  bool called(std::string_view name) {
    std::lock_guard lock(mutex_);
    return std::ranges::find(names_, name) != names_.end();
  }
  // The reports of this kind so far.
  std::vector<json::Value> reports(std::string_view kind) {
    std::lock_guard lock(mutex_);
    std::vector<json::Value> found;
    for (const auto& r : reports_)
      for (const auto& m : r.as_object())
        if (m.key == "kind" && m.value.kind() == json::Value::Kind::kString &&
            m.value.as_string() == kind)
          found.push_back(r);
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<json::Value> reports_;
  std::vector<std::string> names_;
};

const json::Value* member(const json::Value& v, std::string_view key) {
  if (v.kind() != json::Value::Kind::kObject) return nullptr;
  for (const auto& m : v.as_object())
    if (m.key == key) return &m.value;
  return nullptr;
}

std::string text(const json::Value& v) {
  std::string out;
  json::Writer w(out);
  w.value(v);
  return out;
}

// Waits for a state, checking it every 50 ms; false when it has not come
// within `limit` (a generous bound for a slow machine, not a timing check).
template <typename F>
bool wait_for(F&& condition, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

ui::config::WindowEntry main_entry() {
  ui::config::WindowEntry entry;
  entry.label = "main";
  entry.content = "index.html";
  entry.title = "Velkaro";
  entry.inner_size = {1200, 800};
  entry.min_inner_size = ui::config::LogicalSize{900, 600};
  return entry;
}

// A window of the page's copy-progress view, which the program itself never
// opens: the shell must still hold it to that window's permissions.
ui::config::WindowEntry copy_progress_entry() {
  ui::config::WindowEntry entry;
  entry.label = "copy-progress";
  entry.content = "index.html#copy-progress";
  entry.title = "Copy progress";
  entry.inner_size = {360, 90};
  return entry;
}

// The events a window's page received, by the address it was at.
std::vector<std::string> events_at(FixtureCommands& commands, std::string_view address,
                                   std::string_view event) {
  std::vector<std::string> payloads;
  for (const auto& report : commands.reports("event")) {
    if (member(report, "at")->as_string() == address &&
        member(report, "event")->as_string() == event)
      payloads.push_back(member(report, "payloadText")->as_string());
  }
  return payloads;
}

class GtkShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testing::enter_private_network());
    home_ = std::make_unique<testing::TempDir>();
    setenv("HOME", home_->path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // Xvfb draws without a GPU.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    xvfb_ = fakes::XvfbServer::start();
    ASSERT_NE(xvfb_, nullptr);
  }
  static void TearDownTestSuite() { xvfb_.reset(); }

  // Runs the shell's loop on this thread and `scenario` on another, then
  // ends the loop.
  template <typename F>
  static void run_scenario(GtkShell& shell, F scenario) {
    std::thread driver([&] {
      scenario();
      (void)shell.run_on_main_thread([&] { shell.exit_program(0); });
    });
    shell.run();
    driver.join();
  }

  // Runs `f` on the main thread and waits for its value.
  template <typename F>
  static auto on_main(GtkShell& shell, F f) -> decltype(f()) {
    std::promise<decltype(f())> done;
    auto future = done.get_future();
    auto posted = shell.run_on_main_thread([&] {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        done.set_value();
      } else {
        done.set_value(f());
      }
    });
    EXPECT_TRUE(posted);
    return future.get();
  }

  static inline std::unique_ptr<testing::TempDir> home_;
  static inline std::unique_ptr<fakes::XvfbServer> xvfb_;
};

std::unique_ptr<GtkShell> make_shell(GtkShellOptions options) {
  auto shell = GtkShell::create(std::move(options));
  EXPECT_TRUE(shell) << shell.error().text();
  return shell ? std::move(*shell) : nullptr;
}

TEST_F(GtkShellTest, FixturePageSpeaksTheBridgeAndStaysOnItsOwnPage) {
  FixturePage page;
  FixtureCommands commands;
  const std::vector entries{main_entry(), copy_progress_entry()};
  std::mutex refused_mutex;
  std::vector<std::string> refused;
  GtkShellOptions options;
  options.windows = entries;
  options.page_files = page.lookup();
  options.permissions = &ui::config::permission_table();
  options.dispatch = commands.dispatch();
  options.version = "0.9.6";
  options.on_refused_navigation = [&](std::string_view address) {
    std::lock_guard lock(refused_mutex);
    refused.emplace_back(address);
  };
  auto shell = make_shell(std::move(options));
  ASSERT_NE(shell, nullptr);
  auto refused_now = [&] {
    std::lock_guard lock(refused_mutex);
    return refused;
  };

  run_scenario(*shell, [&] {
    on_main(*shell, [&] { ui::app::show_main_window(*shell); });
    ASSERT_TRUE(wait_for([&] { return !commands.reports("results").empty(); }));
    const auto results = *member(commands.reports("results").front(), "results");
    auto result = [&](std::string_view key) { return text(*member(results, key)); };
    EXPECT_EQ(result("platform"), R"({"ok":"linux"})");
    EXPECT_EQ(result("nope"), R"({"error":"Command nope not found"})");
    EXPECT_EQ(result("close"), R"({"error":"Command plugin:window|close not allowed by ACL"})");
    EXPECT_EQ(result("version"), R"({"ok":"0.9.6"})");
    EXPECT_EQ(result("config"), R"({"ok":")" + (home_->path() / ".config").string() + R"("})");
    EXPECT_NE(result("notJson").find(R"({"error":"The message is not JSON)"), std::string::npos);
    EXPECT_EQ(result("noCmd"), R"({"error":"The message names no cmd"})");
    EXPECT_EQ(result("notText"), R"({"error":"The message is not a JSON text"})");
    EXPECT_EQ(result("unlisten"), R"({"ok":null})");
    EXPECT_EQ(result("found"), R"("status 200")");
    EXPECT_EQ(result("missing"), R"("refused")");
    EXPECT_EQ(result("dotdot"), R"("refused")");
    EXPECT_EQ(result("listen"), R"({"ok":1})");
    // Only exact keys were looked up; nothing outside the table was served.
    const auto asked = page.paths_asked();
    EXPECT_TRUE(std::ranges::find(asked, "/missing.txt") != asked.end());
    EXPECT_TRUE(std::ranges::find(asked, "/x") != asked.end());

    // The window: one, named "Velkaro", 1200x800, at least 900x600, showing
    // the fixture's green.
    std::vector<unsigned long> windows;
    ASSERT_TRUE(wait_for([&] { return (windows = windows_named("Velkaro")).size() == 1; }));
    const auto facts = window_facts(windows.front());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->width, 1200);
    EXPECT_EQ(facts->height, 800);
    EXPECT_EQ(facts->min_width, 900);
    EXPECT_EQ(facts->min_height, 600);
    EXPECT_TRUE(wait_for([&] {
      auto picture = capture(windows.front());
      return picture && picture->width == 1200 && picture->at(600, 400) == Rgb{0, 255, 0};
    }));

    // The script's navigation and the frame are refused by the policy, the
    // user's click on a link to a new window too, and a file the view cannot
    // show is not saved.
    ASSERT_TRUE(click(windows.front(), 600, 400));
    ASSERT_TRUE(wait_for([&] {
      const auto now = refused_now();
      std::set<std::string> seen(now.begin(), now.end());
      return seen.contains("http://127.0.0.1:8080/") &&
             seen.contains("http://127.0.0.1:8080/new") &&
             std::ranges::any_of(now, [](const auto& a) { return a.starts_with("data:"); }) &&
             seen.contains("velkaro://app/blob.bin");
    })) << "refused so far: "
        << refused_now().size();

    // An event's payload arrives as data, unchanged, in the page that is
    // still the program's own.
    const std::string payload = R"({"x":"</script>","y":"'); report({kind:'injected'}); ('"})";
    ASSERT_TRUE(shell->emit_to_pages("probe", payload));
    ASSERT_TRUE(wait_for([&] { return !commands.reports("event").empty(); }));
    const auto event = commands.reports("event").front();
    EXPECT_EQ(member(event, "listener")->as_string(), "7");
    EXPECT_EQ(member(event, "event")->as_string(), "probe");
    EXPECT_EQ(member(event, "type")->as_string(), "string");
    EXPECT_EQ(member(event, "payloadText")->as_string(), payload);
    EXPECT_EQ(member(event, "at")->as_string(), "velkaro://app/index.html");
    EXPECT_TRUE(commands.reports("injected").empty());
    EXPECT_EQ(windows_named("Velkaro").size(), 1u);
    // An event for another name reaches no listener.
    ASSERT_TRUE(shell->emit_to_main("other", "{}"));
    ASSERT_TRUE(shell->emit_to_main("probe", "2"));
    ASSERT_TRUE(wait_for([&] { return commands.reports("event").size() == 2; }));
    EXPECT_EQ(member(commands.reports("event").back(), "payloadText")->as_string(), "2");

    // The copy-progress view in a window of its own: held to that window's
    // grants, its own commands pass; "copy-progress" sent to "main" reaches
    // the main window only, sent to every page both.
    ASSERT_TRUE(on_main(*shell, [&] {
      auto made = shell->create_window_from_entry("copy-progress");
      return made ? shell->show_window("copy-progress") : made;
    }));
    ASSERT_TRUE(wait_for([&] { return !commands.reports("copy-results").empty(); }));
    const auto copy_results = *member(commands.reports("copy-results").front(), "results");
    auto copy_result = [&](std::string_view key) { return text(*member(copy_results, key)); };
    EXPECT_EQ(copy_result("version"),
              R"({"error":"Command plugin:app|version not allowed by ACL"})");
    EXPECT_EQ(copy_result("menu"), R"({"error":"Command plugin:menu|new not allowed by ACL"})");
    EXPECT_EQ(copy_result("platform"), R"({"ok":"linux"})");
    EXPECT_EQ(copy_result("listen"), R"({"ok":1})");
    const std::string to_main = R"({"name":"a.bin","received":512,"total":1024})";
    const std::string to_all = R"({"name":"a.bin","received":1024,"total":1024})";
    const std::string copy_view = "velkaro://app/index.html#copy-progress";
    ASSERT_TRUE(shell->emit_to_main("copy-progress", to_main));
    ASSERT_TRUE(shell->emit_to_pages("copy-progress", to_all));
    // Each page gets its events in the order sent: once the second has come
    // to the copy-progress view, the first would have come before it.
    ASSERT_TRUE(wait_for([&] {
      return !events_at(commands, copy_view, "copy-progress").empty() &&
             events_at(commands, "velkaro://app/index.html", "copy-progress").size() == 2;
    }));
    EXPECT_EQ(events_at(commands, copy_view, "copy-progress"), std::vector<std::string>{to_all});
    EXPECT_EQ(events_at(commands, "velkaro://app/index.html", "copy-progress"),
              (std::vector<std::string>{to_main, to_all}));
    ASSERT_TRUE(on_main(*shell, [&] { return shell->hide_window("copy-progress"); }));
    ASSERT_TRUE(wait_for(
        [&] { return !on_main(*shell, [&] { return shell->window_exists("copy-progress"); }); }));

    // A native menu: the first item chosen with the keyboard, then one
    // closed without a choice.
    // The menu is the window that was not there before; a window of the
    // earlier steps that the X server unmaps only now does not count.
    const auto before = visible_windows();
    const auto menu_shown = [&] {
      return std::ranges::any_of(visible_windows(), [&](unsigned long window) {
        return std::ranges::find(before, window) == before.end();
      });
    };
    const std::vector<std::pair<std::string, std::string>> choices{
        {"Down Return", R"({"ok":"first"})"}, {"Escape", R"({"ok":null})"}};
    for (std::size_t i = 0; i < choices.size(); ++i) {
      ASSERT_TRUE(shell->emit_to_main("menu", "null"));
      ASSERT_TRUE(wait_for(menu_shown));
      ASSERT_TRUE(press_keys(choices[i].first));
      ASSERT_TRUE(wait_for([&] { return commands.reports("menu").size() == i + 1; }));
      EXPECT_EQ(text(*member(commands.reports("menu").back(), "chosen")), choices[i].second);
      ASSERT_TRUE(wait_for([&] { return !menu_shown(); }));
    }
  });
}

// The page's surface colour, the theme's --mat, under its light shading.
constexpr Rgb kMat{232, 231, 227};

bool near(Rgb a, Rgb b, int by) {
  return std::abs(a.r - b.r) <= by && std::abs(a.g - b.g) <= by && std::abs(a.b - b.b) <= by;
}

// What the last look at the window found, for the failure message.
std::string last_seen;

// Mostly the surface colour, with the rail drawn at the left: a panel of
// its own shade with text and controls on it.
bool shows_built_page(unsigned long window) {
  auto picture = capture(window);
  if (!picture) {
    last_seen = "no picture";
    return false;
  }
  std::set<std::uint32_t> distinct;
  std::size_t surface = 0;
  for (const auto& p : picture->pixels) {
    if (near(p, kMat, 12)) ++surface;
    distinct.insert(static_cast<std::uint32_t>(p.r) << 16 | static_cast<std::uint32_t>(p.g) << 8 |
                    p.b);
  }
  const double share = static_cast<double>(surface) /
                       static_cast<double>(std::max<std::size_t>(1, picture->pixels.size()));
  const bool sized = picture->width == 1200 && picture->height == 800;
  const bool rail = sized && picture->at(100, 600) != picture->at(700, 600);
  last_seen = std::to_string(picture->width) + "x" + std::to_string(picture->height) + ", " +
              std::to_string(share) + " near the surface colour, " +
              std::to_string(distinct.size()) + " colours, rail " + (rail ? "drawn" : "missing");
  return sized && share > 0.5 && distinct.size() > 50 && rail;
}

TEST_F(GtkShellTest, BuiltPageIsDrawnAndTheClosedWindowComesBackAnew) {
  const auto& table = ui::config::embedded_page_files();
  if (table.entries.empty()) GTEST_SKIP() << "this tree does not embed the page";
  auto context = ui::config::make_app_context(table);
  ASSERT_TRUE(context) << context.error().text();
  FixtureCommands commands;
  GtkShellOptions options;
  std::vector windows_with_copy_view(context->windows.begin(), context->windows.end());
  windows_with_copy_view.push_back(copy_progress_entry());
  options.windows = windows_with_copy_view;
  options.page_files = [&table](std::string_view path) {
    return ui::config::page_file(table, path);
  };
  options.permissions = context->permissions;
  options.dispatch = commands.dispatch();
  options.version = context->package.version_text;
  auto shell = make_shell(std::move(options));
  ASSERT_NE(shell, nullptr);
  // Told on the main thread; read there too.
  std::vector<std::string> destroyed;
  shell->set_window_destroyed_hook([&](std::string_view label) { destroyed.emplace_back(label); });
  auto destroyed_now = [&] { return on_main(*shell, [&] { return destroyed; }); };

  run_scenario(*shell, [&] {
    // Created hidden: nothing is mapped before it is shown.
    ASSERT_TRUE(on_main(*shell, [&] { return shell->create_window_from_entry("main"); }));
    EXPECT_FALSE(on_main(*shell, [&] { return shell->window_visible("main"); }));
    EXPECT_TRUE(windows_named("Velkaro").empty());
    on_main(*shell, [&] { ui::app::show_main_window(*shell); });

    std::vector<unsigned long> windows;
    ASSERT_TRUE(wait_for([&] { return (windows = windows_named("Velkaro")).size() == 1; }));
    EXPECT_TRUE(wait_for([&] { return shows_built_page(windows.front()); }))
        << "the page's surface colour and its rail did not show: " << last_seen;

    // The close button destroys the window, and the hook hears of it; the
    // loop goes on.
    ASSERT_TRUE(request_close(windows.front()));
    ASSERT_TRUE(
        wait_for([&] { return !on_main(*shell, [&] { return shell->window_exists("main"); }); }));
    EXPECT_TRUE(windows_named("Velkaro").empty());
    EXPECT_EQ(destroyed_now(), std::vector<std::string>{"main"});
    const auto devtools = on_main(*shell, [&] { return ui::app::open_main_devtools(*shell); });
    ASSERT_FALSE(devtools);
    EXPECT_EQ(devtools.error().text(), "Main window not found");

    // Shown again: a new window of the entry's size with the page on it.
    on_main(*shell, [&] { ui::app::show_main_window(*shell); });
    ASSERT_TRUE(wait_for([&] { return (windows = windows_named("Velkaro")).size() == 1; }));
    const auto facts = window_facts(windows.front());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->width, 1200);
    EXPECT_EQ(facts->height, 800);
    EXPECT_TRUE(wait_for([&] { return shows_built_page(windows.front()); })) << last_seen;
    EXPECT_TRUE(on_main(*shell, [&] { return ui::app::open_main_devtools(*shell); }));

    // Hiding closes it as the close button does: no hidden window stays.
    ASSERT_TRUE(on_main(*shell, [&] { return shell->hide_window("main"); }));
    ASSERT_TRUE(
        wait_for([&] { return !on_main(*shell, [&] { return shell->window_exists("main"); }); }));
    EXPECT_EQ(destroyed_now(), (std::vector<std::string>{"main", "main"}));

    // Another client destroys the window: GDK's errors about the lost
    // window do not end the program, which hears of the end as of a close.
    on_main(*shell, [&] { ui::app::show_main_window(*shell); });
    ASSERT_TRUE(wait_for([&] { return (windows = windows_named("Velkaro")).size() == 1; }));
    EXPECT_TRUE(wait_for([&] { return shows_built_page(windows.front()); })) << last_seen;
    const auto id = std::to_string(windows.front());
    ASSERT_EQ(std::system(("xdotool windowclose " + id).c_str()), 0);
    ASSERT_TRUE(
        wait_for([&] { return !on_main(*shell, [&] { return shell->window_exists("main"); }); }));
    EXPECT_EQ(destroyed_now(), (std::vector<std::string>{"main", "main", "main"}));
    on_main(*shell, [&] { ui::app::show_main_window(*shell); });
    EXPECT_TRUE(wait_for([&] { return windows_named("Velkaro").size() == 1; }));

    // The page's copy-progress view opens in a window of its own, asks for
    // the copy at mount, and draws the progress that reaches it.
    ASSERT_TRUE(on_main(*shell, [&] {
      auto made = shell->create_window_from_entry("copy-progress");
      return made ? shell->show_window("copy-progress") : made;
    }));
    std::vector<unsigned long> copy_windows;
    ASSERT_TRUE(
        wait_for([&] { return (copy_windows = windows_named("Copy progress")).size() == 1; }));
    ASSERT_TRUE(wait_for([&] { return commands.called("get_copy_progress"); }));
    // The empty view, once its drawing has settled.
    std::optional<Picture> empty = capture(copy_windows.front());
    ASSERT_TRUE(wait_for([&] {
      auto again = capture(copy_windows.front());
      const bool settled = again && empty && again->pixels == empty->pixels;
      empty = std::move(again);
      return settled;
    }));
    EXPECT_TRUE(wait_for([&] {
      // Sent again until drawn: the view subscribes as it mounts.
      (void)shell->emit_to_pages("copy-progress",
                                 R"({"name":"holiday.zip","received":512,"total":1024})");
      const auto drawn = capture(copy_windows.front());
      return drawn && drawn->pixels != empty->pixels;
    }));
  });
}

}  // namespace
}  // namespace velkaro::tests
