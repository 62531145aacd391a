#pragma once
// Opening the data connections of one received copy of files. Whoever puts
// the copy on this machine's clipboard chooses how: a client asks its server
// for the copy, the server has the relay ask the client that offers it. The
// pull and the whole-copy receive only see the opener.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "daemon/network/connection.hpp"
#include "daemon/network/data_channel.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

// Neither a pull nor a whole-copy receive can start on a copy without an
// offer id: nothing is offered to fetch.
inline constexpr std::string_view kCopyOffersNoFiles = "the copy offers no files";
// A connection that ended before the bytes asked for had all come.
inline constexpr std::string_view kFilesClosedConnection =
    "the machine with the files closed the connection";

// Opens a new data connection for the copy, on which the machine with the
// files answers Requests, or fails with an error text. Copies share what
// they hold, and every call opens a connection of its own.
using DataConnector = std::function<asio::awaitable<Result<std::unique_ptr<network::TlsStream>>>()>;

// A client's connector: a connection to its server with the purpose
// Fetch{offer}, checked against the key of the input connection.
DataConnector client_data_connector(network::DataTarget target, std::uint64_t offer);

}  // namespace velkaro::daemon::transfer
