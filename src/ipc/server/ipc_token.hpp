#pragma once
// The secret of one daemon run: 32 random bytes as 64 lower-case hex digits,
// written to the token file (ipc/endpoint/ipc_endpoint.hpp) so that programs
// of the same user can read it, and presented by every control client before
// anything else.

#include <filesystem>
#include <string>
#include <string_view>

#include "ipc/endpoint/ipc_endpoint.hpp"
#include "runtime/result.hpp"

namespace velkaro::ipc::server {

// A fresh token from the system's secure random source.
Result<std::string> make_ipc_token();

// Makes a fresh token and writes it to `path` (atomically, owner-only, no
// line end); gives the token.
Result<std::string> write_ipc_token(const std::filesystem::path& path);

// Whether `presented` is `current`, in time that depends only on the length
// of `current`.
bool ipc_token_matches(std::string_view presented, std::string_view current);

}  // namespace velkaro::ipc::server
