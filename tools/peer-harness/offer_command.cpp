#include "offer_command.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "client_setup.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "daemon/files/copy_walk.hpp"
#include "daemon/transfer/serve_offers.hpp"

namespace proto = velkaro::core::protocol;
namespace files = velkaro::daemon::files;

namespace peer_harness {

bool offer_command(ScriptOffers& offers, ScriptClipboard& sent, const std::string& command,
                   std::istream& words, const SendMessage& send) {
  if (command != "offer") return false;
  std::string folder;
  std::getline(words >> std::ws, folder);
  // The folder is walked as a clipboard read walks a copied folder.
  const std::vector<std::filesystem::path> paths{std::filesystem::path(folder)};
  auto walk = files::walk_copied_files(paths, std::numeric_limits<std::uint64_t>::max());
  if (!walk) {
    say("ERROR " + walk.error().error.text());
    return true;
  }
  proto::ClipboardContent content;
  std::vector<files::OfferedFile> offered;
  for (const auto& entry : walk->entries) {
    content.files.push_back({entry.name, entry.size, std::nullopt});
    offered.push_back(entry.size ? files::OfferedFile{entry.local_path} : files::OfferedFile{});
  }
  {
    std::lock_guard lock(offers.queue->mu);
    auto offer = files::add_offer(*offers.queue, std::move(offered));
    if (!offer) {
      say("ERROR " + offer.error().chain_text());
      return true;
    }
    content.offer = *offer;
  }
  ++sent.sent_id;
  for (auto& chunk :
       proto::split_clipboard_chunks(sent.sent_id, proto::encode_clipboard_content(content))) {
    send(proto::Message{std::move(chunk)});
  }
  say(fmt::format("OFFERED {} {} {}", *content.offer, content.files.size(), walk->total));
  return true;
}

asio::awaitable<bool> serve_data_connection(ScriptOffers& offers,
                                            velkaro::daemon::network::TlsStream& stream,
                                            const proto::DataOpen& open) {
  const auto* fetch = std::get_if<proto::DataFetch>(&open.purpose);
  if (!fetch) co_return false;
  say(fmt::format("DATA fetch {}", fetch->offer));
  auto served = co_await velkaro::daemon::transfer::serve_offer_requests(stream, offers.queue);
  if (!served) say("DATA-ERROR " + served.error().text());
  co_return true;
}

}  // namespace peer_harness
