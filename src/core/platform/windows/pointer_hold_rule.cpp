#include "core/platform/windows/pointer_hold_rule.hpp"

namespace velkaro::core::platform::windows {

bool pointer_held_from(std::optional<CursorFacts> cursor, std::optional<Rect> clip,
                       const DesktopExtent& desktop) {
  bool hidden = false;
  if (cursor && (cursor->flags & 2) == 0) {
    hidden = (cursor->flags & 1) == 0 || !cursor->has_shape;
  }
  if (!clip) return hidden;
  // In 64 bits: the desktop's far edges are sums of outside values.
  const std::int64_t right = std::int64_t{desktop.left} + desktop.width;
  const std::int64_t bottom = std::int64_t{desktop.top} + desktop.height;
  const bool confined = clip->left > desktop.left || clip->top > desktop.top ||
                        clip->right < right || clip->bottom < bottom;
  return hidden || confined;
}

}  // namespace velkaro::core::platform::windows
