#include "runtime/result.hpp"

namespace velkaro {

std::string Error::chain_text() const {
  std::string out = text_;
  for (const auto& c : causes_) {
    out += ": ";
    out += c;
  }
  return out;
}

std::string Error::render() const {
  std::string out = "Error: " + text_ + "\n";
  if (!causes_.empty()) {
    out += "\nCaused by:\n";
    for (const auto& c : causes_) {
      out += "    ";
      out += c;
      out += "\n";
    }
  }
  return out;
}

}  // namespace velkaro
