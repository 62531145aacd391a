#pragma once

// The logger of the update code: the module `velkaro_ui::updates`.

#include <spdlog/logger.h>

namespace velkaro::ui::updates {

spdlog::logger& update_log();

}  // namespace velkaro::ui::updates
