#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "runtime/expected_fallback.hpp"

namespace velkaro {

// A failure meant for a person: the text of the step that failed and, where
// that step wrapped another, the chain of causes (outermost first).
class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // Wraps this error as the cause of a new outer step.
  [[nodiscard]] Error context(std::string outer) && {
    Error wrapped(std::move(outer));
    wrapped.causes_.reserve(causes_.size() + 1);
    wrapped.causes_.push_back(std::move(text_));
    for (auto& c : causes_) wrapped.causes_.push_back(std::move(c));
    return wrapped;
  }
  [[nodiscard]] Error context(std::string outer) const& {
    return Error(*this).context(std::move(outer));
  }

  // "outer: cause: cause", for a single log line.
  std::string chain_text() const;

  // The form a program prints when it ends with this error:
  // "Error: <text>\n", then "\nCaused by:\n" and one indented cause a line.
  std::string render() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string text_;
  std::vector<std::string> causes_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for an error result: `return fail("the port is taken");`
inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error(std::move(text)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace velkaro
