#pragma once
// The scripted server's own copies of files: "offer DIR" sends the client a
// clipboard content whose one top-level entry is the folder DIR, with every
// file and folder in it, their sizes and a new offer id, and the fetch
// connections the client opens for it are answered from DIR.
//   Prints "OFFERED <offer> <entries> <bytes>" for the sent content and
//   "DATA fetch <offer>" for each fetch connection.

#include <istream>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "clipboard_commands.hpp"
#include "core/protocol/peer_records.hpp"
#include "daemon/files/local_offers.hpp"
#include "daemon/network/connection.hpp"

namespace peer_harness {

struct ScriptOffers {
  std::shared_ptr<velkaro::daemon::files::OfferQueue> queue =
      std::make_shared<velkaro::daemon::files::OfferQueue>();
};

// Carries out "offer DIR"; false for any other command. The content goes in
// chunks with the next chunk id of `clipboard`.
bool offer_command(ScriptOffers& offers, ScriptClipboard& clipboard, const std::string& command,
                   std::istream& words, const SendMessage& send);

// Serves a data connection whose DataOpen is `open` until the client is done;
// false for a purpose other than Fetch, which is left to the caller.
asio::awaitable<bool> serve_data_connection(ScriptOffers& offers,
                                            velkaro::daemon::network::TlsStream& stream,
                                            const velkaro::core::protocol::DataOpen& open);

}  // namespace peer_harness
