#include "core/core_error.hpp"

namespace velkaro::core {

const char* core_error_prefix(CoreErrorKind kind) {
  switch (kind) {
    case CoreErrorKind::kPlatform:
      return "Platform error: ";
    case CoreErrorKind::kIo:
      return "I/O error: ";
    case CoreErrorKind::kSerialization:
      return "Serialization error: ";
    case CoreErrorKind::kConfig:
      return "Configuration error: ";
    case CoreErrorKind::kUsb:
      return "USB error: ";
  }
  return "";
}

std::string CoreError::display() const {
  std::string text = core_error_prefix(kind_);
  text += reason_;
  if (!backtrace_.empty()) {
    text += '\n';
    text += backtrace_;
  }
  return text;
}

}  // namespace velkaro::core
