#pragma once
// A steady load on the client's input connection, for measuring how long
// the client takes to answer while it is busy with something else:
// "load SECONDS" sends a MouseMove and a Ping every millisecond for that
// long, matches each Pong to the oldest Ping without one, and prints
//   "LOAD pings <n> pongs <n> p50 <us> p99 <us>"
// with the round trips' percentiles in microseconds. "load SECONDS served"
// ends sooner: at the first tick after a copy that the harness served from
// then on has ended with no other serve left, so that every round trip it
// times was made while a copy ran.

#include <chrono>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "clipboard_commands.hpp"
#include "core/protocol/message.hpp"

namespace peer_harness {

struct PingLoad {
  std::deque<std::chrono::steady_clock::time_point> waiting;  // Pings without a Pong
  std::vector<std::chrono::steady_clock::duration> round_trips;
  bool running = false;
  bool until_served = false;
  // The harness's serving of copies, kept on the thread that times the load.
  int serves_running = 0;
  std::uint64_t serves_done = 0;
  std::uint64_t serves_done_at_start = 0;
};

// Around each data connection that the harness takes; `served` tells
// whether it served a copy on it.
void serve_began(PingLoad& load);
void serve_ended(PingLoad& load, bool served);

// Carries out "load SECONDS [served]" on `executor`; false for any other command.
bool load_command(const std::shared_ptr<PingLoad>& load, const std::string& command,
                  std::istream& words, const asio::any_io_executor& executor,
                  const SendMessage& send);

// Looks at every message from the client for the Pongs.
void load_received(PingLoad& load, const velkaro::core::protocol::Message& message);

}  // namespace peer_harness
