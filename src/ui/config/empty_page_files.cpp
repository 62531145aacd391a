// The page table of build trees that build no page (the Windows cross build,
// the fuzz and sanitizer trees): no files at all.
#include "ui/config/page_files.hpp"

namespace velkaro::ui::config {

const PageFileTable& embedded_page_files() {
  static constexpr PageFileTable table{};
  return table;
}

}  // namespace velkaro::ui::config
