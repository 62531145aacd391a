#pragma once
// The secret of one daemon run: 32 random bytes as 64 lower-case hex digits,
// written to the configuration folder so that programs of the same user can
// read it, and presented by every control client before anything else.

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ipc::server {

inline constexpr std::size_t kIpcTokenLength = 64;

// ipc.token in the per-user configuration folder. There is no fallback to a
// shared folder: without a configuration folder there is no token file.
Result<std::filesystem::path> ipc_token_path();

// A fresh token from the system's secure random source.
Result<std::string> make_ipc_token();

// Makes a fresh token and writes it to `path` (atomically, owner-only, no
// line end); gives the token.
Result<std::string> write_ipc_token(const std::filesystem::path& path);

// Whether `presented` is `current`, in time that depends only on the length
// of `current`.
bool ipc_token_matches(std::string_view presented, std::string_view current);

}  // namespace velkaro::ipc::server
