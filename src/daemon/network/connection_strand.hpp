#pragma once

// Every peer connection, input link or data connection, on either side,
// lives on a strand of its own: the stream is made with that strand as its
// executor, and its reader, its writer, its time limits and its cancel all
// run there. An OpenSSL stream must see one operation at a time, and on a
// runtime of several threads only a strand gives that.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <utility>

#include "runtime/run_on.hpp"

namespace velkaro::daemon::network {

// A new strand on the threads behind `ex`. When `ex` is itself a strand (a
// task's), the new one sits beside it rather than inside it, so that the
// connection is not tied to the task that opened it.
asio::any_io_executor new_connection_strand(const asio::any_io_executor& ex);

// Runs `op` on the connection's strand (the executor of its stream) and
// resumes the caller on its own executor with the result; cancelling the
// caller cancels `op` on that strand.
template <typename Stream, typename T>
asio::awaitable<T> on_connection_strand(Stream& stream, asio::awaitable<T> op) {
  return runtime::run_on(stream.get_executor(), std::move(op));
}

}  // namespace velkaro::daemon::network
