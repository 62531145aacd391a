#pragma once

// The error of the core library: what went wrong in the topology file reader
// or the platform layer, tagged with where it came from.

#include <string>

namespace velkaro::core {

enum class CoreErrorKind { kPlatform, kIo, kSerialization, kConfig, kUsb };

class CoreError {
 public:
  CoreError(CoreErrorKind kind, std::string reason, std::string backtrace = {})
      : kind_(kind), reason_(std::move(reason)), backtrace_(std::move(backtrace)) {}

  static CoreError platform(std::string reason) {
    return {CoreErrorKind::kPlatform, std::move(reason)};
  }
  static CoreError io(std::string reason) { return {CoreErrorKind::kIo, std::move(reason)}; }
  static CoreError serialization(std::string reason) {
    return {CoreErrorKind::kSerialization, std::move(reason)};
  }
  static CoreError config(std::string reason) {
    return {CoreErrorKind::kConfig, std::move(reason)};
  }
  static CoreError usb(std::string reason) { return {CoreErrorKind::kUsb, std::move(reason)}; }

  CoreErrorKind kind() const { return kind_; }
  const std::string& reason() const { return reason_; }
  // Empty when no stack trace was taken.
  const std::string& backtrace() const { return backtrace_; }

  // "Configuration error: <reason>", then a line break and the stack trace
  // when one was taken.
  std::string display() const;

  friend bool operator==(const CoreError&, const CoreError&) = default;

 private:
  CoreErrorKind kind_;
  std::string reason_;
  std::string backtrace_;
};

// The text that starts the display text of an error of this kind.
const char* core_error_prefix(CoreErrorKind kind);

}  // namespace velkaro::core
