#include "ui/shell/gtk/tray_item.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "ui/app/app_log.hpp"
#include "ui/shell/gtk/gtk_headers.hpp"
#include "ui/shell/gtk/shell_state.hpp"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace velkaro::ui::shell::gtk {

namespace {

using app::app_log;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kIdKey = "velkaro-menu-id";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Category" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The item's picture as the protocol carries it: 32-bit ARGB in network byte
// order, so alpha, red, green, blue for each pixel.
Result<std::vector<std::uint8_t>> argb_network_order(const TrayPicture& picture) {
  const std::size_t pixels = std::size_t{picture.side} * picture.side;
  if (picture.side == 0 || picture.side > 1024 || picture.rgba.size() != pixels * 4) {
    return fail(fmt::format("The tray picture is not {0} by {0} pixels", picture.side));
  }
  std::vector<std::uint8_t> argb(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    argb[i * 4] = picture.rgba[i * 4 + 3];
    argb[i * 4 + 1] = picture.rgba[i * 4];
    argb[i * 4 + 2] = picture.rgba[i * 4 + 1];
    argb[i * 4 + 3] = picture.rgba[i * 4 + 2];
  }
  return argb;
}

GVariant* pixmap_variant(std::uint32_t side, const std::vector<std::uint8_t>& argb) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (!argb.empty()) {
    g_variant_builder_add(
        &builder, "(ii@ay)", static_cast<gint32>(side), static_cast<gint32>(side),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  return g_variant_builder_end(&builder);
}

// The bus carries only valid UTF-8: other bytes become U+FFFD.
std::string valid_text(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  app_log()->warn("The tray watcher refused the tray icon: {}", error->message);
  g_error_free(error);
}

}  // namespace

struct TrayItem::Impl {
  GDBusConnection* bus = nullptr;
  std::string name;
  guint object_id = 0;
  guint watch_id = 0;
  DbusmenuServer* menu = nullptr;
  std::uint32_t side = 0;
  std::vector<std::uint8_t> argb;
  std::string tooltip;
  // Handlers run from the main loop after the bus call was answered, and
  // only while the item exists.
  std::shared_ptr<TrayHandlers> handlers;

  void emit(const char* signal) {
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(bus, nullptr, kItemPath, kItemInterface, signal, nullptr,
                                       &error)) {
      app_log()->warn("The tray icon could not signal {}: {}", signal, error->message);
      g_error_free(error);
    }
  }

  void post_click(TrayIconClick click) {
    post_to_main([weak = std::weak_ptr(handlers), click] {
      if (auto h = weak.lock(); h && h->on_click) h->on_click(click);
    });
  }
};

namespace {

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* impl = static_cast<TrayItem::Impl*>(data);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const std::string_view name(method);
  if (name == "Activate") impl->post_click(TrayIconClick::kLeftRelease);
  if (name == "ContextMenu") impl->post_click(TrayIconClick::kRightPress);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError** error, gpointer data) {
  auto* impl = static_cast<TrayItem::Impl*>(data);
  const std::string_view name(property);
  if (name == "Id") return g_variant_new_string("app.velkaro.kvm");
  if (name == "Title") return g_variant_new_string("Velkaro");
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string("");
  if (name == "IconPixmap") return pixmap_variant(impl->side, impl->argb);
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant(0, {}), impl->tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

const GDBusInterfaceVTable kVtable = {on_method, on_get_property, nullptr, {}};

void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  auto* impl = static_cast<TrayItem::Impl*>(data);
  g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", impl->name.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_registered, nullptr);
}

void on_tray_menu_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
  auto* impl = static_cast<TrayItem::Impl*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  if (!id) return;
  post_to_main([weak = std::weak_ptr(impl->handlers), id = std::string(id)] {
    if (auto h = weak.lock(); h && h->on_menu) h->on_menu(id);
  });
}

// Asks the bus for the item's name; a name that another process holds is a
// failure, not a queue to wait in.
Result<void> own_name(GDBusConnection* bus, const std::string& name) {
  constexpr guint32 kDoNotQueue = 4;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    auto text = fmt::format("Could not own {} on the session bus: {}", name, error->message);
    g_error_free(error);
    return fail(std::move(text));
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  constexpr guint32 kPrimaryOwner = 1;
  constexpr guint32 kAlreadyOwner = 4;
  if (answer != kPrimaryOwner && answer != kAlreadyOwner) {
    return fail(fmt::format("{} is taken on the session bus", name));
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<TrayItem>> TrayItem::create(const TrayPicture& picture,
                                                   std::string_view tooltip,
                                                   TrayHandlers handlers) {
  auto argb = argb_network_order(picture);
  if (!argb) return std::unexpected(argb.error());

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    auto text = fmt::format("No session bus for the tray icon: {}", error->message);
    g_error_free(error);
    return fail(std::move(text));
  }
  auto impl = std::make_unique<Impl>();
  impl->bus = bus;
  impl->name = fmt::format("org.kde.StatusNotifierItem-{}-1", getpid());
  impl->side = picture.side;
  impl->argb = std::move(*argb);
  impl->tooltip = valid_text(tooltip);
  impl->handlers = std::make_shared<TrayHandlers>(std::move(handlers));
  impl->menu = dbusmenu_server_new(kMenuPath);
  // An empty menu until the first one is set.
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  dbusmenu_server_set_root(impl->menu, root);
  g_object_unref(root);
  auto item = std::unique_ptr<TrayItem>(new TrayItem(std::move(impl)));
  auto& state = *item->impl_;

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  state.object_id = g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &kVtable,
                                                      &state, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (state.object_id == 0) {
    auto text = fmt::format("Could not serve the tray icon on the session bus: {}", error->message);
    g_error_free(error);
    return fail(std::move(text));
  }
  if (auto owned = own_name(bus, state.name); !owned) return std::unexpected(owned.error());
  // Called at once when a watcher runs, and again each time the name gets a
  // new owner (a tray host that starts or restarts).
  state.watch_id = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  on_watcher_appeared, nullptr, &state, nullptr);
  return item;
}

TrayItem::TrayItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TrayItem::~TrayItem() {
  auto& state = *impl_;
  if (state.watch_id) g_bus_unwatch_name(state.watch_id);
  if (state.object_id) {
    g_dbus_connection_unregister_object(state.bus, state.object_id);
    g_dbus_connection_call(state.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ReleaseName",
                           g_variant_new("(s)", state.name.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  g_object_unref(state.menu);
  g_object_unref(state.bus);
}

const std::string& TrayItem::bus_name() const { return impl_->name; }

Result<void> TrayItem::set_picture(const TrayPicture& picture) {
  auto argb = argb_network_order(picture);
  if (!argb) return std::unexpected(argb.error());
  // Hosts fetch the picture again on each signal; an unchanged one is not
  // signalled.
  if (impl_->side == picture.side && impl_->argb == *argb) return {};
  impl_->side = picture.side;
  impl_->argb = std::move(*argb);
  impl_->emit("NewIcon");
  return {};
}

Result<void> TrayItem::set_tooltip(std::string_view text) {
  auto tooltip = valid_text(text);
  if (tooltip == impl_->tooltip) return {};
  impl_->tooltip = std::move(tooltip);
  impl_->emit("NewToolTip");
  return {};
}

Result<void> TrayItem::set_menu(const TrayMenu& menu) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const auto& entry : menu) {
    DbusmenuMenuitem* child = dbusmenu_menuitem_new();
    if (entry.separator) {
      dbusmenu_menuitem_property_set(child, DBUSMENU_MENUITEM_PROP_TYPE,
                                     DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(child, DBUSMENU_MENUITEM_PROP_LABEL,
                                     valid_text(entry.text).c_str());
      dbusmenu_menuitem_property_set_bool(child, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
      g_object_set_data_full(G_OBJECT(child), kIdKey, g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(child, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(on_tray_menu_item_activated), impl_.get());
    }
    dbusmenu_menuitem_child_append(root, child);
    g_object_unref(child);
  }
  // The server drops the old items; a host asks for the new layout.
  dbusmenu_server_set_root(impl_->menu, root);
  g_object_unref(root);
  return {};
}

}  // namespace velkaro::ui::shell::gtk
