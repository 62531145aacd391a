// The page's calls: each one read, checked against the permission table for
// its window, then carried out by the shell (its built-in commands) or handed
// to the program's command dispatch. And the events the page subscribed to.

#include <fmt/format.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ipc/json/writer.hpp"
#include "ui/app/app_log.hpp"
#include "ui/shell/gtk/bridge_message.hpp"
#include "ui/shell/gtk/shell_state.hpp"

namespace velkaro::ui::shell::gtk {

namespace {

namespace json = ipc::json;
using app::app_log;

const json::Value* member(const json::Value& object, std::string_view key) {
  if (object.kind() != json::Value::Kind::kObject) return nullptr;
  for (const auto& m : object.as_object())
    if (m.key == key) return &m.value;
  return nullptr;
}

std::string text_of(const json::Value* value) {
  if (!value) return {};
  switch (value->kind()) {
    case json::Value::Kind::kString:
      return value->as_string();
    case json::Value::Kind::kUnsigned:
      return std::to_string(value->as_unsigned());
    case json::Value::Kind::kSigned:
      return std::to_string(value->as_signed());
    default:
      return {};
  }
}

std::string json_string_text(std::string_view text) {
  std::string out;
  json::Writer w(out);
  w.string(text);
  return out;
}

std::optional<std::uint64_t> handle_of(const json::Value* value) {
  if (!value) return std::nullopt;
  if (value->kind() == json::Value::Kind::kUnsigned) return value->as_unsigned();
  return std::nullopt;
}

// The user's configuration folder, as the desktop's base directories name it.
std::string config_folder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home)
    return (std::filesystem::path(home) / ".config").string();
  return (std::filesystem::path(g_get_home_dir()) / ".config").string();
}

struct MenuPopup {
  std::shared_ptr<PageReply> reply;
  WebKitWebView* view = nullptr;  // referenced while the menu lives
  GtkWidget* menu = nullptr;
  std::optional<std::string> chosen;
  bool answered = false;
};

struct MenuChoice {
  MenuPopup* popup;
  std::string id;
  const char* edit = nullptr;  // an editing command of the view
};

void on_item_activated(GtkMenuItem*, gpointer data) {
  auto& choice = *static_cast<MenuChoice*>(data);
  if (choice.edit)
    webkit_web_view_execute_editing_command(choice.popup->view, choice.edit);
  else
    choice.popup->chosen = choice.id;
}

// A chosen item is activated after the menu has closed, so the answer waits
// for the main loop's next turn.
void on_menu_closed(GtkMenuShell*, gpointer data) {
  auto* popup = static_cast<MenuPopup*>(data);
  if (popup->answered) return;
  popup->answered = true;
  post_to_main([popup] {
    popup->reply->send(ok_reply(popup->chosen ? json_string_text(*popup->chosen) : "null"));
    gtk_widget_destroy(popup->menu);
    g_object_unref(popup->view);
    delete popup;
  });
}

const char* edit_command(std::string_view item) {
  if (item == "Cut") return WEBKIT_EDITING_COMMAND_CUT;
  if (item == "Copy") return WEBKIT_EDITING_COMMAND_COPY;
  if (item == "Paste") return WEBKIT_EDITING_COMMAND_PASTE;
  if (item == "SelectAll") return WEBKIT_EDITING_COMMAND_SELECT_ALL;
  return nullptr;
}

const char* edit_label(std::string_view item) {
  if (item == "Cut") return "Cut";
  if (item == "Copy") return "Copy";
  if (item == "Paste") return "Paste";
  return "Select All";
}

void popup_menu(PageWindow& page, const json::Value& items, std::shared_ptr<PageReply> reply) {
  auto* popup = new MenuPopup{std::move(reply), WEBKIT_WEB_VIEW(g_object_ref(page.view)),
                              gtk_menu_new(), std::nullopt, false};
  if (items.kind() == json::Value::Kind::kArray) {
    for (const auto& item : items.as_array()) {
      GtkWidget* widget = nullptr;
      auto* choice = new MenuChoice{popup, {}, nullptr};
      if (const auto kind = text_of(member(item, "item")); !kind.empty()) {
        if (kind == "Separator") {
          widget = gtk_separator_menu_item_new();
        } else if (auto edit = edit_command(kind)) {
          widget = gtk_menu_item_new_with_label(edit_label(kind));
          choice->edit = edit;
        }
      } else if (member(item, "id")) {
        choice->id = text_of(member(item, "id"));
        widget = gtk_menu_item_new_with_label(text_of(member(item, "text")).c_str());
        const auto* enabled = member(item, "enabled");
        gtk_widget_set_sensitive(
            widget, !enabled || enabled->kind() != json::Value::Kind::kBool || enabled->as_bool());
      }
      if (!widget) {
        delete choice;
        continue;
      }
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(on_item_activated), choice,
          [](gpointer p, GClosure*) { delete static_cast<MenuChoice*>(p); }, GConnectFlags{});
      gtk_menu_shell_append(GTK_MENU_SHELL(popup->menu), widget);
    }
  }
  gtk_widget_show_all(popup->menu);
  gtk_menu_attach_to_widget(GTK_MENU(popup->menu), page.window, nullptr);
  g_signal_connect(popup->menu, "deactivate", G_CALLBACK(on_menu_closed), popup);
  // The call arrives after the click that asked for the menu has been
  // handled, so the menu opens where the pointer is now.
  GdkWindow* where = gtk_widget_get_window(GTK_WIDGET(page.view));
  if (where) {
    auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(page.window));
    GdkRectangle at{0, 0, 1, 1};
    gdk_window_get_device_position(where, gdk_seat_get_pointer(seat), &at.x, &at.y, nullptr);
    gtk_menu_popup_at_rect(GTK_MENU(popup->menu), where, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, page.last_press);
  }
  // A menu that could not be shown is closed at once, without a choice.
  if (!gtk_widget_get_visible(popup->menu)) on_menu_closed(nullptr, popup);
}

// The shell's own commands. `reply` is answered here or by the menu.
void run_builtin(PageWindow& page, const config::BuiltinCall& call, std::string_view command,
                 const json::Value& args, std::shared_ptr<PageReply> reply) {
  const auto& ns = call.name_space;
  const auto& name = call.command;
  if (ns == "event" && name == "listen") {
    const auto event = text_of(member(args, "event"));
    const auto listener = text_of(member(args, "listener"));
    // Both travel back to the page as GVariant strings, which must be UTF-8.
    const auto valid = [](const std::string& t) {
      return g_utf8_validate(t.data(), static_cast<gssize>(t.size()), nullptr);
    };
    if (event.empty() || listener.empty() || !valid(event) || !valid(listener)) {
      reply->send(error_reply("plugin:event|listen needs an event and a listener"));
      return;
    }
    const auto id = page.next_subscription++;
    page.subscriptions.push_back({id, event, listener});
    reply->send(ok_reply(std::to_string(id)));
    return;
  }
  if (ns == "event" && name == "unlisten") {
    if (auto id = handle_of(member(args, "id")))
      std::erase_if(page.subscriptions, [&](const auto& s) { return s.id == *id; });
    reply->send(ok_reply("null"));
    return;
  }
  if (ns == "app" && name == "version") {
    reply->send(ok_reply(json_string_text(page.shell->options.version)));
    return;
  }
  if (ns == "path" && name == "resolve_directory") {
    const auto directory = text_of(member(args, "directory"));
    if (directory != "Config") {
      reply->send(error_reply(fmt::format("The folder {} is not known to this build", directory)));
      return;
    }
    reply->send(ok_reply(json_string_text(config_folder())));
    return;
  }
  if (ns == "menu" && name == "new") {
    const auto* items = member(args, "items");
    if (!items || items->kind() != json::Value::Kind::kArray) {
      reply->send(error_reply("plugin:menu|new needs a list of items"));
      return;
    }
    const auto id = page.next_menu++;
    page.menus.emplace(id, *items);
    reply->send(ok_reply(std::to_string(id)));
    return;
  }
  if (ns == "menu" && name == "popup") {
    auto id = handle_of(member(args, "menu"));
    auto it = id ? page.menus.find(*id) : page.menus.end();
    if (it == page.menus.end()) {
      reply->send(error_reply("The menu is not known"));
      return;
    }
    // Each menu the page builds is shown once.
    auto items = std::move(it->second);
    page.menus.erase(it);
    popup_menu(page, items, std::move(reply));
    return;
  }
  reply->send(error_reply(config::command_not_available_text(command)));
}

}  // namespace

void handle_page_message(PageWindow& page, std::string_view text,
                         std::shared_ptr<PageReply> reply) {
  auto message = read_page_message(text);
  if (!message) {
    reply->send(error_reply(message.error().text()));
    return;
  }
  auto& state = *page.shell;
  const char* uri = webkit_web_view_get_uri(page.view);
  const auto label = calling_window_label(uri ? uri : "", page.label);
  const auto verdict =
      config::check_command(*state.options.permissions, message->cmd, label, label, true);
  if (const auto* refused = std::get_if<config::RefusedCall>(&verdict)) {
    reply->send(error_reply(refused->text));
    return;
  }
  if (const auto* builtin = std::get_if<config::BuiltinCall>(&verdict)) {
    run_builtin(page, *builtin, message->cmd, message->args, std::move(reply));
    return;
  }
  const auto name = message->cmd;
  auto sink = [reply](CommandAnswer answer) mutable {
    post_to_main([reply = std::move(reply), answer = std::move(answer)] {
      if (answer.ok) {
        reply->send(ok_reply(answer.json));
        return;
      }
      std::string out = R"({"error":)";
      out += answer.json;
      out += '}';
      reply->send(out);
    });
  };
  if (!state.options.dispatch ||
      !state.options.dispatch(name, std::move(message->args), std::move(sink)))
    reply->send(error_reply(config::command_not_found_text(name)));
}

void deliver_event(PageWindow& page, std::string_view event, std::string_view payload_json) {
  const char* uri = webkit_web_view_get_uri(page.view);
  if (!uri || !is_page_address(uri)) return;
  if (!g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr) ||
      !g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr)) {
    app_log()->warn("Dropped the event {}: not UTF-8", event);
    return;
  }
  const std::string event_text(event);
  const std::string payload_text(payload_json);
  for (const auto& s : page.subscriptions) {
    if (s.event != event) continue;
    // The values travel as the function's arguments, never inside its text.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "listener", g_variant_new_string(s.listener.c_str()));
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event_text.c_str()));
    g_variant_builder_add(&args, "{sv}", "payloadText", g_variant_new_string(payload_text.c_str()));
    webkit_web_view_call_async_javascript_function(
        page.view, "window.__velkaro.deliver(listener, event, payloadText)", -1,
        g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace velkaro::ui::shell::gtk
