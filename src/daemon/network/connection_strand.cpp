#include "daemon/network/connection_strand.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <typeinfo>

namespace velkaro::daemon::network {

asio::any_io_executor new_connection_strand(const asio::any_io_executor& ex) {
  // Asio's target() does not check the type itself.
  using AnyStrand = asio::strand<asio::any_io_executor>;
  using IoStrand = asio::strand<asio::io_context::executor_type>;
  if (ex.target_type() == typeid(AnyStrand)) {
    return new_connection_strand(ex.target<AnyStrand>()->get_inner_executor());
  }
  if (ex.target_type() == typeid(IoStrand)) {
    return asio::make_strand(ex.target<IoStrand>()->get_inner_executor());
  }
  return asio::make_strand(ex);
}

}  // namespace velkaro::daemon::network
