#include "daemon/network/connection_strand.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <typeinfo>

namespace velkaro::daemon::network {

asio::any_io_executor new_connection_strand(const asio::any_io_executor& ex) {
  // A strand straight on the io_context's executor is small enough to sit
  // inside an any_io_executor; a strand of an any_io_executor is not, and
  // every operation on the stream would then allocate a copy of it. Asio's
  // target() does not check the type itself.
  using IoExecutor = asio::io_context::executor_type;
  using AnyStrand = asio::strand<asio::any_io_executor>;
  using IoStrand = asio::strand<IoExecutor>;
  if (ex.target_type() == typeid(IoExecutor)) return asio::make_strand(*ex.target<IoExecutor>());
  if (ex.target_type() == typeid(IoStrand)) {
    return asio::make_strand(ex.target<IoStrand>()->get_inner_executor());
  }
  if (ex.target_type() == typeid(AnyStrand)) {
    return new_connection_strand(ex.target<AnyStrand>()->get_inner_executor());
  }
  return asio::make_strand(ex);
}

}  // namespace velkaro::daemon::network
