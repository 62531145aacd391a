#include "ui/updates/update_log.hpp"

#include "runtime/logging.hpp"

namespace velkaro::ui::updates {

spdlog::logger& update_log() {
  static auto logger = runtime::make_module_logger("velkaro_ui::updates");
  return *logger;
}

}  // namespace velkaro::ui::updates
