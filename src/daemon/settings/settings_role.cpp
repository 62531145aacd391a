#include "daemon/settings/settings_role.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "daemon/settings/lift_error.hpp"
#include "ipc/json/errors.hpp"
#include "ipc/json/text_reader.hpp"
#include "ipc/json/value_read.hpp"
#include "ipc/json/writer.hpp"

namespace velkaro::daemon::settings {

namespace json = ipc::json;

namespace {

constexpr std::array<std::string_view, 3> kModes = {"idle", "server", "client"};

// The members of a role as read, checked once the role is complete.
struct RoleParts {
  std::optional<std::string> mode;
  std::optional<json::Value> port;
  bool port_has_minus = false;  // -0 is an integer, but not a port in this file
  std::optional<json::Value> address;
};

Result<void> check_mode(json::TextReader& r, std::string_view mode) {
  for (auto m : kModes) {
    if (m == mode) return {};
  }
  return fail(r.error_here(json::unknown_variant(mode, kModes)));
}

Result<void> read_mode(json::TextReader& r, RoleParts& parts) {
  auto m = r.read_string();
  if (!m) return lift(std::move(m));
  if (auto e = check_mode(r, *m); !e) return e;
  parts.mode = std::move(*m);
  return {};
}

Result<void> read_port(json::TextReader& r, RoleParts& parts) {
  parts.port_has_minus = r.peek() == '-';
  auto v = r.parse_value();
  if (!v) return lift(std::move(v));
  parts.port = std::move(*v);
  return {};
}

Result<Role> role_of(const RoleParts& parts) {
  if (*parts.mode == "idle") return Result<Role>(std::in_place, RoleIdle{});
  if (*parts.mode == "server") {
    if (!parts.port) return fail(json::missing_field("port"));
    if (parts.port_has_minus && parts.port->kind() == json::Value::Kind::kUnsigned) {
      return fail(json::invalid_value(json::Found::negative_zero(), "u16"));
    }
    auto p = json::read_integer<std::uint16_t>(*parts.port, "u16");
    if (!p) return lift(std::move(p));
    return Result<Role>(std::in_place, RoleServer{*p});
  }
  if (!parts.address) return fail(json::missing_field("address"));
  auto a = json::read_string(*parts.address);
  if (!a) return lift(std::move(a));
  return Result<Role>(std::in_place, RoleClient{std::move(*a)});
}

Result<Role> role_object(json::TextReader& r) {
  if (auto e = r.open_container(); !e) return lift(std::move(e));
  RoleParts parts;
  auto members = r.for_each_member([&](const std::string& key) -> Result<void> {
    if (key == "mode") {
      if (parts.mode) return fail(r.error_here(json::duplicate_field("mode")));
      return read_mode(r, parts);
    }
    if (key == "port") {
      if (parts.port) return fail(r.error_here(json::duplicate_field(key)));
      return read_port(r, parts);
    }
    if (key == "address") {
      if (parts.address) return fail(r.error_here(json::duplicate_field(key)));
      auto v = r.parse_value();
      if (!v) return lift(std::move(v));
      parts.address = std::move(*v);
      return {};
    }
    return r.skip_value();
  });
  if (!members) return lift(std::move(members));
  if (!parts.mode) return fail(r.container_error(json::missing_field("mode"), '}'));
  if (auto e = r.close_object(); !e) return lift(std::move(e));
  return role_of(parts);
}

Result<Role> role_array(json::TextReader& r) {
  if (auto e = r.open_container(); !e) return lift(std::move(e));
  RoleParts parts;
  bool first = true;
  std::size_t count = 0;
  std::size_t wanted = 1;
  for (;;) {
    auto more = r.next_element(first);
    if (!more) return lift(std::move(more));
    if (!*more) break;
    if (count == 0) {
      if (auto e = read_mode(r, parts); !e) return lift(std::move(e));
      wanted = *parts.mode == "idle" ? 1 : 2;
    } else if (count < wanted) {
      if (*parts.mode == "server") {
        if (auto e = read_port(r, parts); !e) return lift(std::move(e));
      } else {
        auto v = r.parse_value();
        if (!v) return lift(std::move(v));
        parts.address = std::move(*v);
      }
    } else {
      return fail(r.error_next(json::invalid_length_sequence(count + 1, wanted)));
    }
    ++count;
  }
  if (count < wanted) {
    return fail(r.container_error(json::invalid_length_sequence(count, wanted), ']'));
  }
  if (auto e = r.close_array(); !e) return lift(std::move(e));
  return role_of(parts);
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

Result<Role> RoleCodec::from_text(json::TextReader& r) {
  const int c = r.peek();
  if (c == '{') return role_object(r);
  if (c == '[') return role_array(r);
  return fail(r.invalid_type_next("internally tagged enum Role"));
}

void RoleCodec::write(json::Writer& w, const Role& role) {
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

}  // namespace velkaro::daemon::settings
