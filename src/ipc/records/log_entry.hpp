#pragma once

#include <cstdint>
#include <string>

#include "ipc/json/record.hpp"

namespace velkaro::ipc::records {

// One entry of the daemon's log meant for the user.
struct DaemonLogEntry {
  std::string id;
  std::uint64_t timestamp_ms = 0;
  std::string level;
  std::string source;
  std::string message;
  friend bool operator==(const DaemonLogEntry&, const DaemonLogEntry&) = default;
};

}  // namespace velkaro::ipc::records

namespace velkaro::ipc::json {

template <>
struct RecordTraits<records::DaemonLogEntry> {
  using R = records::DaemonLogEntry;
  static constexpr std::string_view kExpected = "struct DaemonLogEntry";
  static constexpr auto kFields =
      std::tuple{required("id", &R::id), required("timestampMs", &R::timestamp_ms),
                 required("level", &R::level), required("source", &R::source),
                 required("message", &R::message)};
};

}  // namespace velkaro::ipc::json
