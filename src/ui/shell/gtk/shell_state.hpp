#pragma once

// What the GTK shell's sources share: the shell's state, its windows with
// their web views, and the pieces that hand work to the main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json/value.hpp"
#include "ui/shell/gtk/gtk_headers.hpp"
#include "ui/shell/gtk/gtk_shell.hpp"

namespace velkaro::ui::shell::gtk {

struct Subscription {
  std::uint64_t id = 0;
  std::string event;
  std::string listener;
};

// One window and its web view. Owned by the shell's state from its creation
// until GTK destroys the window.
struct PageWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::vector<Subscription> subscriptions;
  std::uint64_t next_subscription = 1;
  std::map<std::uint64_t, ipc::json::Value> menus;  // the items of each menu handle
  std::uint64_t next_menu = 1;
  // The last button press in the view: the page asks for its context menu
  // in answer to one, and the menu's grab is tied to it.
  GdkEvent* last_press = nullptr;
  GtkShell::State* shell = nullptr;
};

struct GtkShell::State {
  GtkShellOptions options;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<PageWindow>> windows;
  std::unique_ptr<TrayItem> tray;
  std::function<void(std::string_view label)> on_window_destroyed;
  int exit_code = 0;
  bool exit_asked = false;
  std::atomic<bool> ended{false};

  PageWindow* find(std::string_view label);
};

// Queues `task` on the main loop, behind what is queued there already.
// Thread-safe.
void post_to_main(std::move_only_function<void()> task);

// A reply the page waits for. It must be answered (or dropped) on the main
// thread: `answer` may be handed to any thread, and hops back itself.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PageReply();
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  // Returns `text` (an answer of the bridge) to the page; once. Main thread.
  void send(const std::string& text);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Makes a window's web view: the page's scheme, the navigation policy and
// the bridge's message handler are attached before the page loads.
void attach_page_view(GtkShell::State& state, PageWindow& page);
// Registers the page's scheme with the web context, once per context.
void register_page_scheme(GtkShell::State& state);

// Answers one message of the page's bridge.
void handle_page_message(PageWindow& page, std::string_view message,
                         std::shared_ptr<PageReply> reply);

// Delivers an event to each subscription of it in the window's page.
void deliver_event(PageWindow& page, std::string_view event, std::string_view payload_json);

// Refused navigations are logged and told to the options' observer.
void report_refused(GtkShell::State& state, std::string_view address);

}  // namespace velkaro::ui::shell::gtk
