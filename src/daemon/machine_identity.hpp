#pragma once
// Who this machine is to its peers: its name, its 64-bit id, and whether the
// daemon ends with the program that started it.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "daemon/args.hpp"
#include "daemon/security/random_number.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon {

// Written at start-up and by the request that changes it.
extern std::atomic<bool> g_exit_with_parent;

// 64-bit FNV-1a of the name's bytes; 0 becomes 1.
std::uint64_t derive_machine_id(std::string_view machine_name);

// A non-zero id from the secure random source, or why there is none.
Result<std::uint64_t> random_machine_id(
    security::RandomSource source = security::system_random_bytes);

// The --name value, else the host name up to its first ".", else "unknown".
std::string settle_machine_name(const Args& args);

}  // namespace velkaro::daemon
