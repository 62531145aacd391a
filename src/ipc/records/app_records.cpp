#include "ipc/records/app_records.hpp"

namespace velkaro::ipc::records {

Result<AppInfo> read_app_info(const json::Value& v) { return json::read_record<AppInfo>(v); }

Result<FinderExtension> read_finder_extension(const json::Value& v) {
  return json::read_record<FinderExtension>(v);
}

void write_apps_field(json::Writer& w, std::string_view name, const std::vector<AppInfo>& apps) {
  w.key(name);
  json::Codec<std::vector<AppInfo>>::write(w, apps);
}

}  // namespace velkaro::ipc::records
