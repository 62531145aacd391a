#pragma once

// Cuts a child's output stream into lines as the bytes arrive. A line ends
// at a line feed, which is not part of it; a line that grows past the cap is
// handed on in pieces of the cap's size, so that a child that never writes a
// line feed cannot make the program hold all of its output.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::ui::shell {

inline constexpr std::size_t kChildLineCap = 64 * 1024;

class ChildOutputLines {
 public:
  explicit ChildOutputLines(std::size_t cap = kChildLineCap) : cap_(cap) {}

  // The lines that `bytes` completes, in order.
  std::vector<std::string> feed(std::string_view bytes);
  // At the end of the stream: the last line when it had no line feed.
  std::optional<std::string> finish();

 private:
  std::size_t cap_;
  std::string partial_;
};

}  // namespace velkaro::ui::shell
