#pragma once
// Reading the daemon's token file on the client's side. The file is trusted
// only when it is a plain file of this user: a link, or a file another user
// owns, could hand the client a token of someone else's choosing (or show
// this client's token to another program).

#include <cstddef>
#include <filesystem>
#include <string>

#include "runtime/result.hpp"

namespace velkaro::ipc::client {

// Far more than the 64 digits a daemon writes; a longer file is refused.
inline constexpr std::size_t kIpcTokenFileCap = 4096;

// The token in the file at `path`, trimmed of white space at both ends. Fails
// with the reason when the file cannot be read, is a link, is not a plain
// file, belongs to another user or holds more than kIpcTokenFileCap bytes.
Result<std::string> read_ipc_token(const std::filesystem::path& path);

}  // namespace velkaro::ipc::client
