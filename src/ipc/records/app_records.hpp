#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json/record.hpp"

namespace velkaro::ipc::records {

// One application: its identifier (the program file's path on the daemon's
// machine) and the name the user sees.
struct AppInfo {
  std::string id;
  std::string name;
  friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

// The state of the file-manager extension of another platform.
struct FinderExtension {
  bool available = false;
  bool enabled = false;
  std::optional<std::string> error;
  friend bool operator==(const FinderExtension&, const FinderExtension&) = default;
};

}  // namespace velkaro::ipc::records

namespace velkaro::ipc::json {

template <>
struct RecordTraits<records::AppInfo> {
  using R = records::AppInfo;
  static constexpr std::string_view kExpected = "struct AppInfo";
  static constexpr auto kFields = std::tuple{required("id", &R::id), required("name", &R::name)};
};

template <>
struct RecordTraits<records::FinderExtension> {
  using R = records::FinderExtension;
  static constexpr std::string_view kExpected = "struct FinderExtension";
  static constexpr auto kFields =
      std::tuple{required("available", &R::available), required("enabled", &R::enabled),
                 optional("error", &R::error)};
};

}  // namespace velkaro::ipc::json
