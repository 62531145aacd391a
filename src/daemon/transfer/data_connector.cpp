#include "daemon/transfer/data_connector.hpp"

namespace velkaro::daemon::transfer {

DataConnector client_data_connector(network::DataTarget target, std::uint64_t offer) {
  auto shared = std::make_shared<const network::DataTarget>(std::move(target));
  return [shared, offer]() {
    return network::connect_data_channel(*shared, core::protocol::DataFetch{offer});
  };
}

}  // namespace velkaro::daemon::transfer
