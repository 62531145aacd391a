#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json/record.hpp"

namespace velkaro::ipc::records {

// One key combination: a HID usage on the keyboard page, modifier texts as
// given, and the text under which it is shown.
struct ShortcutInfo {
  std::uint16_t key = 0;
  std::vector<std::string> modifiers;
  std::string label;
  friend bool operator==(const ShortcutInfo&, const ShortcutInfo&) = default;
};

// The two shortcuts: `back` brings input home, `keep` keeps it where it is.
struct ShortcutsInfo {
  ShortcutInfo back;
  ShortcutInfo keep;
  friend bool operator==(const ShortcutsInfo&, const ShortcutsInfo&) = default;
};

}  // namespace velkaro::ipc::records

namespace velkaro::ipc::json {

template <>
struct RecordTraits<records::ShortcutInfo> {
  using R = records::ShortcutInfo;
  static constexpr std::string_view kExpected = "struct ShortcutInfo";
  static constexpr auto kFields =
      std::tuple{required("key", &R::key), required("modifiers", &R::modifiers),
                 defaulted("label", &R::label)};
};

template <>
struct RecordTraits<records::ShortcutsInfo> {
  using R = records::ShortcutsInfo;
  static constexpr std::string_view kExpected = "struct ShortcutsInfo";
  static constexpr auto kFields =
      std::tuple{required("back", &R::back), required("keep", &R::keep)};
};

}  // namespace velkaro::ipc::json
