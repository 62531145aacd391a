#include "ipc/records/shortcut_records.hpp"

namespace velkaro::ipc::records {

Result<ShortcutInfo> read_shortcut_info(const json::Value& v) {
  return json::read_record<ShortcutInfo>(v);
}
Result<ShortcutsInfo> read_shortcuts_info(const json::Value& v) {
  return json::read_record<ShortcutsInfo>(v);
}
void write_shortcut_field(json::Writer& w, std::string_view name, const ShortcutInfo& shortcut) {
  w.key(name);
  json::write_record(w, shortcut);
}

}  // namespace velkaro::ipc::records
