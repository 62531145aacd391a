#include "daemon/machine_identity.hpp"

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

#include "daemon/network/local_addresses.hpp"
#include "runtime/fnv1a.hpp"

namespace velkaro::daemon {

std::atomic<bool> g_exit_with_parent{false};

std::uint64_t random_machine_id() {
  for (;;) {
    std::uint64_t id = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&id);
#ifdef _WIN32
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, bytes, sizeof id, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      continue;
    }
#else
    std::size_t got = 0;
    while (got < sizeof id) {
      const auto n = ::getrandom(bytes + got, sizeof id - got, 0);
      if (n > 0) got += static_cast<std::size_t>(n);
    }
#endif
    if (id != 0) return id;
  }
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
