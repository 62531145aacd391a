#include "daemon/transfer/virtual_copy.hpp"

#include "daemon/clipboard/apply_remote_content.hpp"

namespace velkaro::daemon::transfer {

asio::awaitable<Result<std::string>> offer_virtual_copy(std::span<const std::uint8_t> /*content*/,
                                                        const DataConnector& /*connector*/,
                                                        const CopyHandles& /*handles*/) {
  co_return fail(clipboard::kNoVirtualFiles);
}

}  // namespace velkaro::daemon::transfer
