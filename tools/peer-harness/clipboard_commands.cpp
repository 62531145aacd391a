#include "clipboard_commands.hpp"

#include <fmt/format.h>

#include <fstream>
#include <utility>

#include "client_setup.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "peer_hex.hpp"

namespace proto = velkaro::core::protocol;

namespace peer_harness {

namespace {

void save(ScriptClipboard& clipboard, const std::vector<std::uint8_t>& content) {
  if (!clipboard.save_dir) return;
  ++clipboard.saved;
  std::error_code ec;
  std::filesystem::create_directories(*clipboard.save_dir, ec);
  const auto path = *clipboard.save_dir / fmt::format("clip-{}.cbor", clipboard.saved);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  if (!out.flush()) say(fmt::format("ERROR could not write {}", path.string()));
}

void print_content(const std::vector<std::uint8_t>& content) {
  auto decoded = proto::decode_clipboard_content(content);
  if (!decoded) {
    say("CLIPBOARD undecodable: " + decoded.error().to_error().text());
    return;
  }
  const auto summary = proto::describe_clipboard_content(*decoded);
  say(summary.empty() ? "CLIPBOARD" : "CLIPBOARD " + summary);
  if (decoded->offer) say(fmt::format("OFFER {}", *decoded->offer));
}

}  // namespace

bool clipboard_command(ScriptClipboard& clipboard, const std::string& command, std::istream& words,
                       const SendMessage& send) {
  if (command != "clipboard") return false;
  std::string rest;
  std::getline(words, rest);
  auto bytes = parse_hex(rest);
  if (!bytes) {
    say("ERROR not hexadecimal bytes");
    return true;
  }
  ++clipboard.sent_id;
  for (auto& chunk : proto::split_clipboard_chunks(clipboard.sent_id, *bytes)) {
    send(proto::Message{std::move(chunk)});
  }
  return true;
}

void clipboard_received(ScriptClipboard& clipboard, const proto::Message& message) {
  if (const auto* notice = std::get_if<proto::NoticeMessage>(&message)) {
    say("NOTICE " + notice->title + " | " + notice->body);
    return;
  }
  const auto* chunk = std::get_if<proto::ClipboardChunk>(&message);
  if (!chunk) return;
  auto outcome = proto::reassemble_clipboard_chunk(clipboard.reassembly, *chunk);
  if (const auto* refused = std::get_if<proto::ChunkRefused>(&outcome)) {
    say("CLIPBOARD-REFUSED " + refused->reason);
  } else if (const auto* complete = std::get_if<proto::ChunkComplete>(&outcome)) {
    save(clipboard, complete->content);
    print_content(complete->content);
  }
}

void clipboard_new_client(ScriptClipboard& clipboard) { clipboard.reassembly = {}; }

}  // namespace peer_harness
