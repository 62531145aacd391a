#include "daemon/settings.hpp"

#include <array>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

#include "ipc/json/errors.hpp"
#include "ipc/json/text_reader.hpp"
#include "ipc/json/value_read.hpp"
#include "ipc/json/writer.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/logging.hpp"
#include "runtime/user_dirs.hpp"

namespace velkaro::daemon {

namespace json = ipc::json;

namespace {

// A file larger than this is not read into memory; it counts as unreadable.
constexpr std::uintmax_t kMaxFileBytes = 16u * 1024u * 1024u;

constexpr std::array<std::string_view, 13> kKeys = {
    "machineId",      "role",         "lastRole",         "autoAccept",
    "trustedClients", "knownServers", "shareClipboard",   "shareFiles",
    "imageFiles",     "copyLimitMb",  "keepNetworkAwake", "keepPointerApps",
    "shortcuts"};

constexpr std::array<std::string_view, 3> kModes = {"idle", "server", "client"};
constexpr std::array<std::string_view, 4> kModifierNames = {"ctrl", "alt", "shift", "meta"};

template <typename T>
std::unexpected<Error> lift(Result<T>&& r) {
  return std::unexpected(std::move(r.error()));
}

// The path of a file that exists but could not be loaded; the next save moves
// it aside before overwriting it.
struct UnreadableFile {
  std::mutex mu;
  std::optional<std::filesystem::path> path;
};
UnreadableFile& unreadable_file() {
  static UnreadableFile file;
  return file;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

class DocumentReader {
 public:
  explicit DocumentReader(std::string_view text) : r_(text) {}

  Result<DaemonSettings> document() {
    DaemonSettings s;
    const int c = r_.peek();
    if (c == '{') {
      if (auto e = r_.open_container(); !e) return lift(std::move(e));
      std::uint32_t seen = 0;
      bool first = true;
      for (;;) {
        std::string_view key;
        auto more = r_.next_key(first, scratch_, key);
        if (!more) return lift(std::move(more));
        if (!*more) break;
        std::size_t index = kKeys.size();
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
          if (kKeys[i] == key) index = i;
        }
        if (index < kKeys.size() && (seen & (1u << index)) != 0) {
          return fail(r_.error_here(json::duplicate_field(kKeys[index])));
        }
        if (auto e = r_.colon(); !e) return lift(std::move(e));
        if (index == kKeys.size()) {
          if (auto e = r_.skip_value(); !e) return lift(std::move(e));
          continue;
        }
        seen |= 1u << index;
        if (auto e = field(index, s); !e) return lift(std::move(e));
      }
      if (auto e = r_.close_object(); !e) return lift(std::move(e));
    } else if (c == '[') {
      if (auto e = r_.open_container(); !e) return lift(std::move(e));
      bool first = true;
      std::size_t index = 0;
      for (;;) {
        auto more = r_.next_element(first);
        if (!more) return lift(std::move(more));
        if (!*more) break;
        if (index >= kKeys.size()) {
          return fail(r_.error_next(json::invalid_length_sequence(index + 1, kKeys.size())));
        }
        if (auto e = field(index, s); !e) return lift(std::move(e));
        ++index;
      }
      if (auto e = r_.close_array(); !e) return lift(std::move(e));
    } else if (c < 0) {
      return fail(r_.error_next(json::syntax::kEofValue));
    } else {
      return fail(r_.invalid_type_next("struct DaemonSettings"));
    }
    if (auto e = r_.finish(); !e) return lift(std::move(e));
    return s;
  }

 private:
  Result<void> field(std::size_t index, DaemonSettings& s) {
    switch (index) {
      case 0: {
        auto null = r_.read_null();
        if (!null) return lift(std::move(null));
        if (*null) {
          s.machine_id.reset();
          return {};
        }
        auto id = r_.read_integer<std::uint64_t>("u64");
        if (!id) return lift(std::move(id));
        s.machine_id = *id;
        return {};
      }
      case 1:
        return role(s.role);
      case 2:
        return role(s.last_role);
      case 3:
        return boolean(s.auto_accept);
      case 4:
        return text_map(s.trusted_clients);
      case 5:
        return text_map(s.known_servers);
      case 6:
        return boolean(s.share_clipboard);
      case 7:
        return boolean(s.share_files);
      case 8:
        return boolean(s.image_files);
      case 9: {
        auto v = r_.read_integer<std::uint64_t>("u64");
        if (!v) return lift(std::move(v));
        s.copy_limit_mb = *v;
        return {};
      }
      case 10:
        return boolean(s.keep_network_awake);
      case 11:
        return pointer_apps(s.keep_pointer_apps);
      default:
        return shortcuts(s.shortcuts);
    }
  }

  Result<void> boolean(bool& out) {
    auto b = r_.read_bool();
    if (!b) return lift(std::move(b));
    out = *b;
    return {};
  }

  Result<void> text_map(TextMap& out) {
    if (r_.peek() != '{') return fail(r_.invalid_type_next("a map"));
    if (auto e = r_.open_container(); !e) return e;
    out.clear();
    bool first = true;
    for (;;) {
      std::string_view key_view;
      auto more = r_.next_key(first, scratch_, key_view);
      if (!more) return lift(std::move(more));
      if (!*more) break;
      std::string key(key_view);
      if (auto e = r_.colon(); !e) return e;
      auto value = r_.read_string();
      if (!value) return lift(std::move(value));
      // Inside one map a repeated key is not a fault: the later value wins.
      out.insert_or_assign(std::move(key), std::move(*value));
    }
    return r_.close_object();
  }

  Result<void> pointer_apps(std::vector<PointerApp>& out) {
    if (r_.peek() != '[') return fail(r_.invalid_type_next("a sequence"));
    if (auto e = r_.open_container(); !e) return e;
    out.clear();
    bool first = true;
    for (;;) {
      auto more = r_.next_element(first);
      if (!more) return lift(std::move(more));
      if (!*more) break;
      auto app = pointer_app();
      if (!app) return lift(std::move(app));
      out.push_back(std::move(*app));
    }
    return r_.close_array();
  }

  Result<PointerApp> pointer_app() {
    PointerApp app;
    const int c = r_.peek();
    if (c == '{') {
      if (auto e = r_.open_container(); !e) return lift(std::move(e));
      bool have_id = false;
      bool have_name = false;
      bool first = true;
      for (;;) {
        std::string_view key;
        auto more = r_.next_key(first, scratch_, key);
        if (!more) return lift(std::move(more));
        if (!*more) break;
        const bool is_id = key == "id";
        const bool is_name = key == "name";
        if ((is_id && have_id) || (is_name && have_name)) {
          return fail(r_.error_here(json::duplicate_field(is_id ? "id" : "name")));
        }
        if (auto e = r_.colon(); !e) return lift(std::move(e));
        if (!is_id && !is_name) {
          if (auto e = r_.skip_value(); !e) return lift(std::move(e));
          continue;
        }
        auto text = r_.read_string();
        if (!text) return lift(std::move(text));
        (is_id ? app.id : app.name) = std::move(*text);
        (is_id ? have_id : have_name) = true;
      }
      if (!have_id || !have_name) {
        return fail(r_.container_error(json::missing_field(have_id ? "name" : "id"), '}'));
      }
      if (auto e = r_.close_object(); !e) return lift(std::move(e));
      return app;
    }
    if (c == '[') {
      if (auto e = r_.open_container(); !e) return lift(std::move(e));
      bool first = true;
      std::size_t count = 0;
      for (;;) {
        auto more = r_.next_element(first);
        if (!more) return lift(std::move(more));
        if (!*more) break;
        if (count >= 2) return fail(r_.error_next(json::invalid_length_sequence(count + 1, 2)));
        auto text = r_.read_string();
        if (!text) return lift(std::move(text));
        (count == 0 ? app.id : app.name) = std::move(*text);
        ++count;
      }
      if (count < 2) {
        return fail(
            r_.container_error(json::invalid_length_struct(count, "struct PointerApp", 2), ']'));
      }
      if (auto e = r_.close_array(); !e) return lift(std::move(e));
      return app;
    }
    return fail(r_.invalid_type_next("struct PointerApp"));
  }

  static Result<Role> role_of(std::string_view mode, const std::optional<json::Value>& port,
                              const std::optional<json::Value>& address) {
    if (mode == "idle") return Role{RoleIdle{}};
    if (mode == "server") {
      if (!port) return fail(json::missing_field("port"));
      auto p = json::read_integer<std::uint16_t>(*port, "u16");
      if (!p) return lift(std::move(p));
      return Role{RoleServer{*p}};
    }
    if (!address) return fail(json::missing_field("address"));
    auto a = json::read_string(*address);
    if (!a) return lift(std::move(a));
    return Role{RoleClient{std::move(*a)}};
  }

  Result<void> role(Role& out) {
    const int c = r_.peek();
    std::optional<std::string> mode;
    std::optional<json::Value> port;
    std::optional<json::Value> address;
    if (c == '{') {
      if (auto e = r_.open_container(); !e) return e;
      bool first = true;
      for (;;) {
        std::string_view key_view;
        auto more = r_.next_key(first, scratch_, key_view);
        if (!more) return lift(std::move(more));
        if (!*more) break;
        const std::string key(key_view);
        if (auto e = r_.colon(); !e) return e;
        if (key == "mode") {
          if (mode) return fail(r_.error_here(json::duplicate_field("mode")));
          auto m = r_.read_string();
          if (!m) return lift(std::move(m));
          if (auto e = check_mode(*m); !e) return e;
          mode = std::move(*m);
        } else if (key == "port" || key == "address") {
          auto& slot = key == "port" ? port : address;
          if (slot) return fail(r_.error_here(json::duplicate_field(key)));
          auto v = r_.parse_value();
          if (!v) return lift(std::move(v));
          slot = std::move(*v);
        } else if (auto e = r_.skip_value(); !e) {
          return e;
        }
      }
      if (!mode) return fail(r_.container_error(json::missing_field("mode"), '}'));
      if (auto e = r_.close_object(); !e) return e;
      auto role = role_of(*mode, port, address);
      if (!role) return lift(std::move(role));
      out = std::move(*role);
      return {};
    }
    if (c == '[') {
      if (auto e = r_.open_container(); !e) return e;
      bool first = true;
      std::size_t count = 0;
      std::size_t wanted = 1;
      for (;;) {
        auto more = r_.next_element(first);
        if (!more) return lift(std::move(more));
        if (!*more) break;
        if (count == 0) {
          auto m = r_.read_string();
          if (!m) return lift(std::move(m));
          if (auto e = check_mode(*m); !e) return e;
          mode = std::move(*m);
          wanted = *mode == "idle" ? 1 : 2;
        } else if (count < wanted) {
          auto v = r_.parse_value();
          if (!v) return lift(std::move(v));
          (*mode == "server" ? port : address) = std::move(*v);
        } else {
          return fail(r_.error_next(json::invalid_length_sequence(count + 1, wanted)));
        }
        ++count;
      }
      if (count < wanted) {
        return fail(r_.container_error(json::invalid_length_sequence(count, wanted), ']'));
      }
      if (auto e = r_.close_array(); !e) return e;
      auto role = role_of(*mode, port, address);
      if (!role) return lift(std::move(role));
      out = std::move(*role);
      return {};
    }
    return fail(r_.invalid_type_next("internally tagged enum Role"));
  }

  Result<void> check_mode(std::string_view mode) {
    for (auto m : kModes) {
      if (m == mode) return {};
    }
    return fail(r_.error_here(json::unknown_variant(mode, kModes)));
  }

  // Forgiving: a broken JSON text is a fault of the document, but any value
  // that is not a usable pair of shortcuts gives the default shortcuts.
  Result<void> shortcuts(Shortcuts& out) {
    auto v = r_.parse_value();
    if (!v) return lift(std::move(v));
    auto pair = shortcuts_of(*v);
    out = pair && check_shortcuts(pair->back, pair->keep) ? *pair : kDefaultShortcuts;
    return {};
  }

  static std::optional<Shortcut> shortcut_of(const json::Value& v) {
    const json::Value* modifiers = nullptr;
    const json::Value* key = nullptr;
    if (v.kind() == json::Value::Kind::kObject) {
      for (const auto& m : v.as_object()) {
        const json::Value** slot = m.key == "modifiers" ? &modifiers
                                   : m.key == "key"     ? &key
                                                        : nullptr;
        if (slot == nullptr) continue;
        if (*slot != nullptr) return std::nullopt;
        *slot = &m.value;
      }
    } else if (v.kind() == json::Value::Kind::kArray && v.as_array().size() == 2) {
      modifiers = &v.as_array()[0];
      key = &v.as_array()[1];
    }
    if (modifiers == nullptr || key == nullptr) return std::nullopt;
    if (modifiers->kind() != json::Value::Kind::kArray) return std::nullopt;
    Shortcut s;
    for (const auto& name : modifiers->as_array()) {
      if (name.kind() != json::Value::Kind::kString) return std::nullopt;
      bool known = false;
      for (std::size_t i = 0; i < kModifierNames.size(); ++i) {
        if (name.as_string() == kModifierNames[i]) {
          s.modifiers = static_cast<Modifiers>(s.modifiers | (1u << i));
          known = true;
        }
      }
      if (!known) return std::nullopt;
    }
    auto k = json::read_integer<std::uint16_t>(*key, "u16");
    if (!k) return std::nullopt;
    s.key = *k;
    return s;
  }

  static std::optional<Shortcuts> shortcuts_of(const json::Value& v) {
    const json::Value* back = nullptr;
    const json::Value* keep = nullptr;
    if (v.kind() == json::Value::Kind::kObject) {
      for (const auto& m : v.as_object()) {
        const json::Value** slot = m.key == "back" ? &back : m.key == "keep" ? &keep : nullptr;
        if (slot == nullptr) continue;
        if (*slot != nullptr) return std::nullopt;
        *slot = &m.value;
      }
    } else if (v.kind() == json::Value::Kind::kArray && v.as_array().size() == 2) {
      back = &v.as_array()[0];
      keep = &v.as_array()[1];
    }
    if (back == nullptr || keep == nullptr) return std::nullopt;
    auto b = shortcut_of(*back);
    auto k = shortcut_of(*keep);
    if (!b || !k) return std::nullopt;
    return Shortcuts{*b, *k};
  }

  json::TextReader r_;
  std::string scratch_;
};

void write_role(json::Writer& w, const Role& role) {
  w.begin_object();
  w.key("mode");
  if (std::holds_alternative<RoleIdle>(role)) {
    w.string("idle");
  } else if (const auto* server = std::get_if<RoleServer>(&role)) {
    w.string("server");
    w.key("port");
    w.unsigned_integer(server->port);
  } else {
    w.string("client");
    w.key("address");
    w.string(std::get<RoleClient>(role).address);
  }
  w.end_object();
}

void write_map(json::Writer& w, const TextMap& map) {
  w.begin_object();
  for (const auto& [key, value] : map) {
    w.key(key);
    w.string(value);
  }
  w.end_object();
}

void write_shortcut(json::Writer& w, const Shortcut& s) {
  w.begin_object();
  w.key("modifiers");
  w.begin_array();
  for (std::size_t i = 0; i < kModifierNames.size(); ++i) {
    if (s.modifiers & (1u << i)) w.string(kModifierNames[i]);
  }
  w.end_array();
  w.key("key");
  w.unsigned_integer(s.key);
  w.end_object();
}

std::shared_ptr<spdlog::logger> settings_log() {
  return runtime::make_module_logger("velkaro_daemon::settings");
}

}  // namespace

std::string role_debug(const Role& role) {
  if (std::holds_alternative<RoleIdle>(role)) return "Idle";
  if (const auto* server = std::get_if<RoleServer>(&role)) {
    return "Server { port: " + std::to_string(server->port) + " }";
  }
  std::string out = "Client { address: \"";
  for (char c : std::get<RoleClient>(role).address) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<unsigned char>(c) >= 0x10) out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += "\" }";
  return out;
}

std::optional<Role> resumable_role(const DaemonSettings& settings) {
  if (!is_idle_role(settings.role)) return settings.role;
  if (!is_idle_role(settings.last_role)) return settings.last_role;
  return std::nullopt;
}

Result<void> check_shortcuts(const Shortcut& back, const Shortcut& keep) {
  for (const Shortcut& s : {back, keep}) {
    if (auto c = core::shortcut_key_class(s); c != core::ShortcutKeyClass::kAllowed) {
      return fail(core::shortcut_error_display(c));
    }
  }
  if (back == keep) {
    return fail("Bringing keyboard and mouse back and keeping them need different shortcuts.");
  }
  return {};
}

Result<std::filesystem::path> daemon_settings_path() {
  auto dir = runtime::config_dir();
  if (!dir) return lift(std::move(dir));
  return *dir / "daemon.json";
}

Result<DaemonSettings> read_settings_document(std::string_view text) {
  return DocumentReader(text).document();
}

std::string write_settings_document(const DaemonSettings& s) {
  std::string out;
  json::Writer w(out, json::Writer::Style::kIndented);
  w.begin_object();
  w.key("machineId");
  if (s.machine_id) {
    w.unsigned_integer(*s.machine_id);
  } else {
    w.null();
  }
  w.key("role");
  write_role(w, s.role);
  w.key("lastRole");
  write_role(w, s.last_role);
  w.key("autoAccept");
  w.boolean(s.auto_accept);
  w.key("trustedClients");
  write_map(w, s.trusted_clients);
  w.key("knownServers");
  write_map(w, s.known_servers);
  w.key("shareClipboard");
  w.boolean(s.share_clipboard);
  w.key("shareFiles");
  w.boolean(s.share_files);
  w.key("imageFiles");
  w.boolean(s.image_files);
  w.key("copyLimitMb");
  w.unsigned_integer(s.copy_limit_mb);
  w.key("keepNetworkAwake");
  w.boolean(s.keep_network_awake);
  w.key("keepPointerApps");
  w.begin_array();
  for (const auto& app : s.keep_pointer_apps) {
    w.begin_object();
    w.key("id");
    w.string(app.id);
    w.key("name");
    w.string(app.name);
    w.end_object();
  }
  w.end_array();
  w.key("shortcuts");
  w.begin_object();
  w.key("back");
  write_shortcut(w, s.shortcuts.back);
  w.key("keep");
  write_shortcut(w, s.shortcuts.keep);
  w.end_object();
  w.end_object();
  return out;
}

DaemonSettings load_daemon_settings() {
  auto path = daemon_settings_path();
  if (!path) {
    settings_log()->warn("{}", path.error().text());
    return {};
  }
  return load_daemon_settings_from(*path);
}

DaemonSettings load_daemon_settings_from(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  auto remember_unreadable = [&path] {
    auto& file = unreadable_file();
    std::lock_guard lock(file.mu);
    file.path = path;
  };
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxFileBytes) {
    settings_log()->warn("Ignoring unreadable {}: the file is larger than 16 MiB", path.string());
    remember_unreadable();
    return {};
  }
  auto text = runtime::read_file(path);
  if (!text || !valid_utf8(*text)) {
    if (text) remember_unreadable();
    return {};
  }
  auto settings = read_settings_document(*text);
  if (!settings) {
    settings_log()->warn("Ignoring unreadable {}: {}", path.string(), settings.error().text());
    remember_unreadable();
    return {};
  }
  return std::move(*settings);
}

Result<void> save_daemon_settings(const DaemonSettings& settings) {
  auto path = daemon_settings_path();
  if (!path) return lift(std::move(path));
  return save_daemon_settings_to(*path, settings);
}

Result<void> save_daemon_settings_to(const std::filesystem::path& path,
                                     const DaemonSettings& settings) {
  {
    auto& file = unreadable_file();
    std::lock_guard lock(file.mu);
    if (file.path && *file.path == path) {
      if (auto moved = runtime::move_aside_as_bad(path)) {
        settings_log()->warn("Moved the unreadable {} aside as {}", path.string(), moved->string());
      }
      file.path.reset();
    }
  }
  return runtime::write_file_atomically(path, write_settings_document(settings));
}

}  // namespace velkaro::daemon
