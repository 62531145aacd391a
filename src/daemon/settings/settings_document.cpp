#include "daemon/settings/settings_document.hpp"

#include <array>
#include <optional>
#include <tuple>
#include <utility>

#include "daemon/settings/lift_error.hpp"
#include "daemon/settings/settings_role.hpp"
#include "ipc/json/errors.hpp"
#include "ipc/json/record.hpp"
#include "ipc/json/text_reader.hpp"
#include "ipc/json/value_read.hpp"
#include "ipc/json/writer.hpp"

namespace velkaro::daemon::settings {

namespace json = ipc::json;

namespace {

// Integers of this file are stricter than the control protocol's: a minus
// sign is refused on an unsigned value even in -0.
template <typename Int, const char* kName>
struct StrictUnsignedCodec {
  static Result<Int> from_text(json::TextReader& r) {
    if (r.peek() == '-') {
      auto n = r.parse_number();
      if (!n) return lift(std::move(n));
      if (n->kind == json::Number::Kind::kFloat) {
        return fail(r.error_here(json::invalid_type(n->found(), kName)));
      }
      return fail(r.error_here(json::invalid_value(n->found(), kName)));
    }
    return r.read_integer<Int>(kName);
  }
  static void write(json::Writer& w, Int i) { w.unsigned_integer(i); }
};
using StrictU64Codec = StrictUnsignedCodec<std::uint64_t, json::kU64Name>;

struct MachineIdCodec {
  static Result<std::optional<std::uint64_t>> from_text(json::TextReader& r) {
    auto null = r.read_null();
    if (!null) return lift(std::move(null));
    if (*null) return std::optional<std::uint64_t>();
    auto id = StrictU64Codec::from_text(r);
    if (!id) return lift(std::move(id));
    return std::optional<std::uint64_t>(*id);
  }
  static void write(json::Writer& w, const std::optional<std::uint64_t>& id) {
    if (id) {
      w.unsigned_integer(*id);
    } else {
      w.null();
    }
  }
};

// An object of texts; inside one map a repeated key is not a fault, the
// later value wins.
struct TextMapCodec {
  static Result<TextMap> from_text(json::TextReader& r) {
    if (r.peek() != '{') return fail(r.invalid_type_next("a map"));
    if (auto e = r.open_container(); !e) return lift(std::move(e));
    TextMap out;
    auto members = r.for_each_member([&](const std::string& key) -> Result<void> {
      auto value = r.read_string();
      if (!value) return lift(std::move(value));
      out.insert_or_assign(key, std::move(*value));
      return {};
    });
    if (!members) return lift(std::move(members));
    if (auto e = r.close_object(); !e) return lift(std::move(e));
    return out;
  }
  static void write(json::Writer& w, const TextMap& map) {
    w.begin_object();
    for (const auto& [key, value] : map) {
      w.key(key);
      w.string(value);
    }
    w.end_object();
  }
};

constexpr std::array<std::string_view, 4> kModifierNames = {"ctrl", "alt", "shift", "meta"};

// Forgiving: a broken JSON text is a fault of the document, but any value
// that is not a usable pair of shortcuts gives the default shortcuts.
struct ShortcutsCodec {
  static Result<Shortcuts> from_text(json::TextReader& r) {
    auto v = r.parse_value();
    if (!v) return lift(std::move(v));
    auto pair = shortcuts_of(*v);
    return pair && check_shortcuts(pair->back, pair->keep) ? *pair : kDefaultShortcuts;
  }

  static void write(json::Writer& w, const Shortcuts& s) {
    w.begin_object();
    w.key("back");
    write_shortcut(w, s.back);
    w.key("keep");
    write_shortcut(w, s.keep);
    w.end_object();
  }

 private:
  // The two members of an object, or the two elements of an array; none when
  // a member is repeated or missing.
  static std::optional<std::pair<const json::Value*, const json::Value*>> pair_of(
      const json::Value& v, std::string_view first_name, std::string_view second_name) {
    const json::Value* first = nullptr;
    const json::Value* second = nullptr;
    if (v.kind() == json::Value::Kind::kObject) {
      for (const auto& m : v.as_object()) {
        const json::Value** slot = m.key == first_name    ? &first
                                   : m.key == second_name ? &second
                                                          : nullptr;
        if (slot == nullptr) continue;
        if (*slot != nullptr) return std::nullopt;
        *slot = &m.value;
      }
    } else if (v.kind() == json::Value::Kind::kArray && v.as_array().size() == 2) {
      first = &v.as_array()[0];
      second = &v.as_array()[1];
    }
    if (first == nullptr || second == nullptr) return std::nullopt;
    return std::pair{first, second};
  }

  static std::optional<Shortcut> shortcut_of(const json::Value& v) {
    auto parts = pair_of(v, "modifiers", "key");
    if (!parts) return std::nullopt;
    const auto& [modifiers, key] = *parts;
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
    auto parts = pair_of(v, "back", "keep");
    if (!parts) return std::nullopt;
    auto b = shortcut_of(*parts->first);
    auto k = shortcut_of(*parts->second);
    if (!b || !k) return std::nullopt;
    return Shortcuts{*b, *k};
  }

  static void write_shortcut(json::Writer& w, const Shortcut& s) {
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
};

}  // namespace

}  // namespace velkaro::daemon::settings

namespace velkaro::ipc::json {

template <>
struct RecordTraits<daemon::settings::PointerApp> {
  static constexpr std::string_view kExpected = "struct PointerApp";
  static constexpr bool kSurplusElementError = true;
  static constexpr auto kFields = std::tuple{required("id", &daemon::settings::PointerApp::id),
                                             required("name", &daemon::settings::PointerApp::name)};
};

template <>
struct RecordTraits<daemon::settings::DaemonSettings> {
  using S = daemon::settings::DaemonSettings;
  static constexpr std::string_view kExpected = "struct DaemonSettings";
  static constexpr bool kSurplusElementError = true;
  static constexpr auto kFields = std::tuple{
      defaulted_with<daemon::settings::MachineIdCodec>("machineId", &S::machine_id),
      defaulted_with<daemon::settings::RoleCodec>("role", &S::role),
      defaulted_with<daemon::settings::RoleCodec>("lastRole", &S::last_role),
      defaulted("autoAccept", &S::auto_accept),
      defaulted_with<daemon::settings::TextMapCodec>("trustedClients", &S::trusted_clients),
      defaulted_with<daemon::settings::TextMapCodec>("knownServers", &S::known_servers),
      defaulted("shareClipboard", &S::share_clipboard),
      defaulted("shareFiles", &S::share_files),
      defaulted("imageFiles", &S::image_files),
      defaulted_with<daemon::settings::StrictU64Codec>("copyLimitMb", &S::copy_limit_mb),
      defaulted("keepNetworkAwake", &S::keep_network_awake),
      defaulted("keepPointerApps", &S::keep_pointer_apps),
      defaulted_with<daemon::settings::ShortcutsCodec>("shortcuts", &S::shortcuts)};
};

}  // namespace velkaro::ipc::json

namespace velkaro::daemon::settings {

Result<DaemonSettings> read_settings_document(std::string_view text) {
  return json::parse_record_text<DaemonSettings>(text);
}

std::string write_settings_document(const DaemonSettings& settings) {
  std::string out;
  json::Writer w(out, json::Writer::Style::kIndented);
  json::write_record(w, settings);
  return out;
}

}  // namespace velkaro::daemon::settings
