#include "ui/shell/child_output_lines.hpp"

#include <utility>

namespace velkaro::ui::shell {

std::vector<std::string> ChildOutputLines::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const auto lf = bytes.find('\n');
    const auto piece = bytes.substr(0, lf);
    const auto room = cap_ - partial_.size();
    if (piece.size() > room) {
      // The line runs past the cap: hand on a full piece, the rest follows.
      partial_.append(piece.substr(0, room));
      lines.push_back(std::exchange(partial_, {}));
      bytes.remove_prefix(room);
      continue;
    }
    partial_.append(piece);
    if (lf == std::string_view::npos) break;
    lines.push_back(std::exchange(partial_, {}));
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

std::optional<std::string> ChildOutputLines::finish() {
  if (partial_.empty()) return std::nullopt;
  return std::exchange(partial_, {});
}

}  // namespace velkaro::ui::shell
