#include "ipc/records/daemon_status.hpp"

#include <array>

namespace velkaro::ipc::json {

namespace {

constexpr std::array<std::string_view, 2> kRoleNames = {"server", "client"};

Result<records::ResumableRole> role_named(std::string_view name) {
  if (name == kRoleNames[0]) return records::ResumableRole::kServer;
  if (name == kRoleNames[1]) return records::ResumableRole::kClient;
  return fail(unknown_variant(name, kRoleNames));
}

}  // namespace

Result<records::ResumableRole> Codec<records::ResumableRole>::from_value(const Value& v) {
  if (v.kind() == Value::Kind::kString) return role_named(v.as_string());
  if (v.kind() == Value::Kind::kObject) {
    const auto& members = v.as_object();
    if (members.size() != 1) {
      return fail(invalid_value(Found::map(), "map with a single key"));
    }
    auto role = role_named(members[0].key);
    if (!role) return role;
    const Value& unit = members[0].value;
    bool is_unit =
        unit.is_null() || (unit.kind() == Value::Kind::kObject && unit.as_object().empty());
    if (!is_unit) return fail(invalid_type(Found::of(unit), "unit"));
    return role;
  }
  return fail(invalid_type(Found::of(v), "string or map"));
}

void Codec<records::ResumableRole>::write(Writer& w, records::ResumableRole role) {
  w.string(kRoleNames[static_cast<std::size_t>(role)]);
}

}  // namespace velkaro::ipc::json

namespace velkaro::ipc::records {

Result<DaemonStatus> read_daemon_status(const json::Value& v) {
  return json::read_record<DaemonStatus>(v);
}

void write_daemon_status(json::Writer& w, std::string_view kind, std::string_view type,
                         const DaemonStatus& status) {
  w.begin_object();
  w.key("kind");
  w.string(kind);
  w.key("type");
  w.string(type);
  json::write_record_members(w, status);
  w.end_object();
}

}  // namespace velkaro::ipc::records
