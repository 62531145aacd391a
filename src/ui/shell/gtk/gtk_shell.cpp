#include "ui/shell/gtk/gtk_shell.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <utility>

#include "ui/app/app_log.hpp"
#include "ui/shell/gtk/bridge_message.hpp"
#include "ui/shell/gtk/lost_window_errors.hpp"
#include "ui/shell/gtk/notices_opener.hpp"
#include "ui/shell/gtk/notifications.hpp"
#include "ui/shell/gtk/resource_folder.hpp"
#include "ui/shell/gtk/shell_state.hpp"

namespace velkaro::ui::shell::gtk {

namespace {

using app::app_log;

gboolean run_posted(gpointer data) {
  (*static_cast<std::move_only_function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); }

void on_window_destroyed(GtkWidget* widget, gpointer data) {
  auto* state = static_cast<GtkShell::State*>(data);
  auto& windows = state->windows;
  auto it = std::ranges::find_if(windows, [&](const auto& w) { return w->window == widget; });
  if (it == windows.end()) return;
  auto& page = **it;
  // The page's handlers point at this record, which goes now.
  g_signal_handlers_disconnect_by_data(page.content, &page);
  g_signal_handlers_disconnect_by_data(page.view, &page);
  g_object_unref(page.content);
  if (page.last_press) gdk_event_free(page.last_press);
  const std::string label = page.label;
  windows.erase(it);
  if (state->on_window_destroyed) state->on_window_destroyed(label);
}

Result<void> open_uri(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    std::string text = error ? error->message : "no application for it";
    g_clear_error(&error);
    return fail(std::move(text));
  }
  return {};
}

}  // namespace

void post_to_main(std::move_only_function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted,
                  new std::move_only_function<void()>(std::move(task)), drop_posted);
}

PageWindow* GtkShell::State::find(std::string_view label) {
  auto it = std::ranges::find_if(windows, [&](const auto& w) { return w->label == label; });
  return it == windows.end() ? nullptr : it->get();
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(GtkShellOptions options) {
  if (!options.permissions || !options.page_files)
    return fail("The shell needs the permission table and the page's files");
  if (!gtk_init_check(nullptr, nullptr)) return fail("GTK found no display to open windows on");
  guard_lost_window_errors();
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  state->context = webkit_web_context_new();
  register_page_scheme(*state);
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(state)));
}

GtkShell::GtkShell(std::unique_ptr<State> state) : state_(std::move(state)) {}

GtkShell::~GtkShell() {
  // What the hook reaches may be gone already.
  state_->on_window_destroyed = nullptr;
  while (!state_->windows.empty()) gtk_widget_destroy(state_->windows.back()->window);
  g_object_unref(state_->context);
}

int GtkShell::run() {
  if (!state_->exit_asked) gtk_main();
  state_->ended = true;
  return state_->exit_code;
}

void GtkShell::set_window_destroyed_hook(std::function<void(std::string_view label)> hook) {
  state_->on_window_destroyed = std::move(hook);
}

Result<void> GtkShell::emit_to_pages(std::string_view event, std::string_view payload_json) {
  if (state_->ended) return fail("The event loop has ended");
  post_to_main(
      [state = state_.get(), event = std::string(event), payload = std::string(payload_json)] {
        for (auto& page : state->windows) deliver_event(*page, event, payload);
      });
  return {};
}

Result<void> GtkShell::emit_to_main(std::string_view event, std::string_view payload_json) {
  if (state_->ended) return fail("The event loop has ended");
  post_to_main(
      [state = state_.get(), event = std::string(event), payload = std::string(payload_json)] {
        if (auto* page = state->find(kMainWindowLabel)) deliver_event(*page, event, payload);
      });
  return {};
}

Result<void> GtkShell::open_address(std::string_view address) {
  return open_uri(std::string(address).c_str());
}

bool GtkShell::window_exists(std::string_view label) { return state_->find(label) != nullptr; }

bool GtkShell::window_visible(std::string_view label) {
  auto* page = state_->find(label);
  return page && gtk_widget_get_visible(page->window);
}

Result<void> GtkShell::show_window(std::string_view label) {
  auto* page = state_->find(label);
  if (!page) return fail(fmt::format("Window {} not found", label));
  gtk_widget_show_all(page->window);
  return {};
}

Result<void> GtkShell::hide_window(std::string_view label) {
  auto* page = state_->find(label);
  if (!page) return fail(fmt::format("Window {} not found", label));
  // A window never shown has no X window to ask; it goes at once.
  if (!gtk_widget_get_realized(page->window)) {
    gtk_widget_destroy(page->window);
    return {};
  }
  gtk_window_close(GTK_WINDOW(page->window));
  return {};
}

Result<void> GtkShell::focus_window(std::string_view label) {
  auto* page = state_->find(label);
  if (!page) return fail(fmt::format("Window {} not found", label));
  gtk_window_present(GTK_WINDOW(page->window));
  return {};
}

Result<void> GtkShell::open_devtools(std::string_view label) {
  auto* page = state_->find(label);
  if (!page) return fail(fmt::format("Window {} not found", label));
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(page->view), TRUE);
  webkit_web_inspector_show(webkit_web_view_get_inspector(page->view));
  return {};
}

std::optional<std::string> GtkShell::first_window_label() {
  if (state_->options.windows.empty()) return std::nullopt;
  return std::string(state_->options.windows.front().label);
}

Result<void> GtkShell::create_window_from_entry(std::string_view label) {
  const auto& entries = state_->options.windows;
  auto entry = std::ranges::find_if(entries, [&](const auto& e) { return e.label == label; });
  if (entry == entries.end()) return fail(fmt::format("No window entry {}", label));
  if (state_->find(label)) return fail(fmt::format("A window {} exists already", label));

  auto page = std::make_unique<PageWindow>();
  page->label = std::string(label);
  page->shell = state_.get();
  page->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  watch_for_lost_window(page->window);
  auto* window = GTK_WINDOW(page->window);
  gtk_window_set_title(window, std::string(entry->title).c_str());
  gtk_window_set_default_size(window, static_cast<int>(entry->inner_size.width),
                              static_cast<int>(entry->inner_size.height));
  if (entry->min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(entry->min_inner_size->width);
    hints.min_height = static_cast<int>(entry->min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, entry->resizable);
  gtk_window_set_decorated(window, entry->decorations);
  if (entry->center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  attach_page_view(*state_, *page);
  gtk_container_add(GTK_CONTAINER(page->window), GTK_WIDGET(page->view));
  g_signal_connect(page->window, "destroy", G_CALLBACK(on_window_destroyed), state_.get());

  auto address = std::string(kPageOrigin) + std::string(entry->content);
  webkit_web_view_load_uri(page->view, address.c_str());
  state_->windows.push_back(std::move(page));
  return {};
}

Result<void> GtkShell::notify(std::string_view title, std::string_view body) {
  return show_desktop_notification(title, body);
}

Result<void> GtkShell::open_path(const std::filesystem::path& path) {
  return open_with_default_app(path);
}

Result<std::filesystem::path> GtkShell::resource_dir() { return program_resource_folder(); }

void GtkShell::exit_program(int code) {
  state_->exit_code = code;
  state_->exit_asked = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

Result<void> GtkShell::run_on_main_thread(std::move_only_function<void()> task) {
  if (state_->ended) return fail("The event loop has ended");
  post_to_main(std::move(task));
  return {};
}

Result<void> GtkShell::create_tray_icon(const TrayPicture& picture, std::string_view tooltip,
                                        TrayHandlers handlers) {
  if (state_->tray) return fail("The tray icon main exists already");
  auto item = TrayItem::create(picture, tooltip, std::move(handlers));
  if (!item) return std::unexpected(item.error());
  state_->tray = std::move(*item);
  return {};
}

std::string GtkShell::tray_bus_name() const {
  return state_->tray ? state_->tray->bus_name() : std::string();
}

Result<void> GtkShell::set_tray_picture(const TrayPicture& picture) {
  if (!state_->tray) return fail("Tray icon main not found");
  return state_->tray->set_picture(picture);
}

Result<void> GtkShell::set_tray_tooltip(std::string_view text) {
  if (!state_->tray) return fail("Tray icon main not found");
  return state_->tray->set_tooltip(text);
}

Result<void> GtkShell::set_tray_menu(const TrayMenu& menu) {
  if (!state_->tray) return fail("Tray icon main not found");
  return state_->tray->set_menu(menu);
}

}  // namespace velkaro::ui::shell::gtk
