#pragma once

// The scripted server fetching a client's offered copy: "fetch OFFER" looks
// up the newest saved content (--save DIR) that carries that offer id, asks
// the client with ServeOffer{OFFER, token} and waits for the client's Serve
// connection with that token. On it every entry of the content is asked for
// (files as Requests, a few ahead of their answers; folders made), written
// under DIR/fetched-OFFER/ by its relative name, and printed:
//   DATA serve <token>        the client's Serve connection arrived
//   REFUSED <index> <reason>  a file the client refused
//   FETCHED <n> <bytes>       done: n files written, bytes in all
//   ERROR <why>               the fetch could not be made or broke off
// The connection is then closed.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "clipboard_commands.hpp"
#include "core/protocol/peer_records.hpp"
#include "daemon/network/connection.hpp"

namespace peer_harness {

struct WaitingFetch {
  std::uint64_t offer = 0;
  std::vector<velkaro::core::protocol::ClipboardFile> entries;
  std::filesystem::path into;
};

struct ScriptFetches {
  std::map<std::uint64_t, WaitingFetch> by_token;
};

// Carries out `command` when it is "fetch"; false when it is another one.
bool fetch_command(ScriptFetches& fetches, const std::optional<std::filesystem::path>& save_dir,
                   const std::string& command, std::istream& words, const SendMessage& send);

// A data connection the client opened: a Serve connection with a waiting
// token is fetched from; any other one is closed.
asio::awaitable<void> fetch_data_connection(
    ScriptFetches& fetches, std::shared_ptr<velkaro::daemon::network::TlsStream> stream,
    const velkaro::core::protocol::DataOpen& open);

}  // namespace peer_harness
