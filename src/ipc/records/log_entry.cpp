#include "ipc/records/log_entry.hpp"

namespace velkaro::ipc::records {

Result<DaemonLogEntry> read_daemon_log_entry(const json::Value& v) {
  return json::read_record<DaemonLogEntry>(v);
}

}  // namespace velkaro::ipc::records
