#pragma once
// The requests the desktop program sends. The shared codec can write every
// request of the protocol; the desktop program builds only these.

#include <string_view>

#include "ipc/messages/ipc_request.hpp"

namespace velkaro::ui {

// True for a request the desktop program sends: every request but
// setInputEnabled, stopDiscovery, ping and updateTopology, and
// setExitWithParent only on Linux (on Windows the job object ties the
// daemon to the program instead).
bool is_desktop_request(const ipc::messages::IpcRequest& request);
bool is_desktop_request_tag(std::string_view tag);

}  // namespace velkaro::ui
