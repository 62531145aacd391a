#include "ui/control/desktop_requests.hpp"

#include <algorithm>
#include <array>
#include <variant>

namespace velkaro::ui {

namespace {

// What the desktop program never sends.
constexpr std::array<std::string_view, 5> kNotSent = {"setInputEnabled", "stopDiscovery", "ping",
                                                      "updateTopology",
#ifdef _WIN32
                                                      "setExitWithParent"
#else
                                                      ""
#endif
};

}  // namespace

bool is_desktop_request_tag(std::string_view tag) {
  if (tag.empty()) return false;
  if (std::ranges::find(ipc::messages::kIpcRequestTags, tag) ==
      ipc::messages::kIpcRequestTags.end())
    return false;
  return std::ranges::find(kNotSent, tag) == kNotSent.end();
}

bool is_desktop_request(const ipc::messages::IpcRequest& request) {
  return is_desktop_request_tag(ipc::messages::kIpcRequestTags[request.index()]);
}

}  // namespace velkaro::ui
