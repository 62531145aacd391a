#pragma once
// Where a control client finds the daemon: the loopback address the control
// endpoint listens on, and the token file the daemon writes at each start.
// The daemon and every client take both from here, so they cannot disagree.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ipc {

inline constexpr const char* kIpcAddress = "127.0.0.1:24901";

// A token is 64 lower-case hex digits.
inline constexpr std::size_t kIpcTokenLength = 64;

struct IpcHostPort {
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;
};

// "127.0.0.1:24901" -> {"127.0.0.1", "24901"}, "[::1]:5" -> {"::1", "5"};
// nothing when the text has no colon.
std::optional<IpcHostPort> split_ipc_address(std::string_view address);

// ipc.token in the per-user configuration folder. There is no fallback to a
// shared folder: without a configuration folder there is no token file.
Result<std::filesystem::path> ipc_token_path();

}  // namespace velkaro::ipc
