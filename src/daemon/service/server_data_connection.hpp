#pragma once
// The server's end of a data connection, once its DataOpen has been read:
// admission by machine id and key, then serving a copy this machine offers,
// relaying a fetch to the client that offers the copy, or handing a Serve
// connection to the relay that waits for it. A data connection never
// changes the client table, the peers or the layout.

#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/protocol/peer_records.hpp"
#include "daemon/clipboard/server_clipboard.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/network/connection.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon::service {

inline constexpr std::string_view kNoInputConnection =
    "a data connection from a machine without an input connection";

struct DataConnectionInputs {
  std::unique_ptr<network::TlsStream> stream;
  std::string address;      // the peer's, for log lines
  std::string fingerprint;  // of the key this connection presented
  core::protocol::DataOpen open;
  SharedState state;
  EventSender events;
  std::shared_ptr<clipboard::ClipboardShare> share;
  runtime::Clock* clock = &runtime::system_clock();
};

// Runs the connection to its end. Every failure ends it with one debug line
// "Data connection from {}: {}"; a DataOpen naming machine 0 gets a warn
// entry in the log ring instead.
asio::awaitable<void> serve_data_connection(DataConnectionInputs in);

}  // namespace velkaro::daemon::service
