#include "daemon/machine_identity.hpp"

#include "daemon/network/local_addresses.hpp"
#include "daemon/security/random_number.hpp"
#include "runtime/fnv1a.hpp"

namespace velkaro::daemon {

std::atomic<bool> g_exit_with_parent{false};

Result<std::uint64_t> random_machine_id(security::RandomSource source) {
  // 0 names this machine itself on the wire, so it is drawn again; a source
  // that keeps giving it is as broken as one that gives nothing.
  for (int draw = 0; draw < 8; ++draw) {
    auto id = security::random_u64(source);
    if (!id || *id != 0) return id;
  }
  return fail("the system's random source gave only zeros");
}

std::uint64_t derive_machine_id(std::string_view machine_name) {
  return runtime::nonzero_fnv1a_64(machine_name);
}

std::string settle_machine_name(const Args& args) {
  if (args.name) return *args.name;
  auto host = network::host_name();
  if (!host) return "unknown";
  return host->substr(0, host->find('.'));
}

}  // namespace velkaro::daemon
