#pragma once

#include <spdlog/logger.h>

namespace velkaro::daemon::network {

// The logger of the peer connections' handshakes and links
// ("velkaro_daemon::network").
spdlog::logger& network_log();

}  // namespace velkaro::daemon::network
