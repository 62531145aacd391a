#include "daemon/network/connection_strand.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <typeinfo>

namespace velkaro::daemon::network {

namespace {

// A connection's strand hands its own next handler on as a continuation.
// A read completes on the thread that saw the socket ready and runs its
// handler there; what that handler queues on the strand (the session woken
// with the frame just read, say) is then handed back to the io_context when
// the handler returns. As new work that hand-over wakes a sleeping runtime
// thread, tens of microseconds on idle processors, paid by the thread that
// hands over; as a continuation it waits in that thread's own queue and runs
// there next. Work posted to the strand from elsewhere (asio::post) is still
// new work. The relationship is a bit the executor carries, not part of its
// type: the strand is the same type as a plain one.
asio::any_io_executor strand_on(const asio::io_context::executor_type& inner) {
  return asio::make_strand(asio::prefer(inner, asio::execution::relationship.continuation));
}

}  // namespace

asio::any_io_executor new_connection_strand(const asio::any_io_executor& ex) {
  // A strand straight on the io_context's executor is small enough to sit
  // inside an any_io_executor; a strand of an any_io_executor is not, and
  // every operation on the stream would then allocate a copy of it. Asio's
  // target() does not check the type itself.
  using IoExecutor = asio::io_context::executor_type;
  using AnyStrand = asio::strand<asio::any_io_executor>;
  using IoStrand = asio::strand<IoExecutor>;
  if (ex.target_type() == typeid(IoExecutor)) return strand_on(*ex.target<IoExecutor>());
  if (ex.target_type() == typeid(IoStrand)) {
    return strand_on(ex.target<IoStrand>()->get_inner_executor());
  }
  if (ex.target_type() == typeid(AnyStrand)) {
    return new_connection_strand(ex.target<AnyStrand>()->get_inner_executor());
  }
  return asio::make_strand(ex);
}

}  // namespace velkaro::daemon::network
