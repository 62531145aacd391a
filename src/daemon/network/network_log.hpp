#pragma once
// The loggers of the network folder's modules, one function each, for every
// file of the daemon that logs as one of them.

#include <spdlog/logger.h>

namespace velkaro::daemon::network {

// The peer connections' handshakes and links ("velkaro_daemon::network").
spdlog::logger& network_log();
// The server's writers of its links to clients ("velkaro_daemon::network::link").
spdlog::logger& link_log();
// One peer connection's set-up and end ("velkaro_daemon::network::connection").
spdlog::logger& connection_log();
// The multicast DNS responder, browser and discovery ("velkaro_daemon::network::mdns").
spdlog::logger& mdns_log();

}  // namespace velkaro::daemon::network
