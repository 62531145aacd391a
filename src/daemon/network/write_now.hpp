#pragma once

// How a write that may not wait went: one made on the thread that has the
// bytes, while no other write of the stream is under way.

#include <cstdint>

namespace velkaro::daemon::network {

enum class WriteNow : std::uint8_t {
  kUnable,   // nothing was written: the stream cannot write now; write it the usual way
  kWritten,  // all of it is in the socket
  kPartly,   // all of it is encrypted; what the socket did not take waits for a flush
  kFailed,   // the session or the socket failed
};

}  // namespace velkaro::daemon::network
