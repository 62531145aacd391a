#include "fetch_command.hpp"

#include <fmt/format.h>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <fstream>
#include <iterator>
#include <system_error>

#include "client_setup.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/security/random_number.hpp"

namespace peer_harness {
namespace {

namespace net = velkaro::daemon::network;
namespace proto = velkaro::core::protocol;
using Bytes = std::vector<std::uint8_t>;

// Requests sent before their answers, as a pulling machine keeps some.
constexpr std::size_t kAhead = 4;

// The newest saved content (highest N of clip-N.cbor) with `offer`.
std::optional<proto::ClipboardContent> saved_content(const std::filesystem::path& dir,
                                                     std::uint64_t offer) {
  std::optional<proto::ClipboardContent> found;
  std::uint64_t newest = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with("clip-") || !name.ends_with(".cbor")) continue;
    const auto n = decimal_number(name.substr(5, name.size() - 10));
    if (!n || *n <= newest) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto content = proto::decode_clipboard_content(bytes);
    if (!content || content->offer != offer) continue;
    newest = *n;
    found = std::move(*content);
  }
  return found;
}

// A relative name of the copy, safe to put under the fetch folder.
std::optional<std::filesystem::path> relative_target(const std::string& name) {
  std::filesystem::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = std::min(name.find('/', start), name.size());
    const auto piece = name.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == ".." || piece.find('\\') != piece.npos) {
      return std::nullopt;
    }
    out /= piece;
    start = end + 1;
  }
  return out;
}

void close_stream(net::TlsStream& stream) {
  std::error_code ignored;
  stream.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream.lowest_layer().close(ignored);
}

// Copies exactly `length` raw bytes of the stream into `path`.
asio::awaitable<bool> receive_file(net::TlsStream& stream, const std::filesystem::path& path,
                                   std::uint64_t length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Bytes buffer(65'536);
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    std::error_code ec;
    const auto got = co_await asio::async_read(stream, asio::buffer(buffer.data(), want),
                                               asio::redirect_error(asio::use_awaitable, ec));
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(got));
    if (ec) co_return false;
    length -= got;
  }
  co_return static_cast<bool>(out.flush());
}

asio::awaitable<void> fetch(net::TlsStream& stream, const WaitingFetch& job) {
  std::deque<std::uint32_t> asked;  // entry indexes, in the order asked
  std::vector<std::uint32_t> files;
  for (std::uint32_t i = 0; i < job.entries.size(); ++i) {
    const auto target = relative_target(job.entries[i].path);
    if (!target) {
      say("ERROR the copy names an unsafe path: " + job.entries[i].path);
      co_return;
    }
    std::error_code ec;
    const auto& size = job.entries[i].size;
    std::filesystem::create_directories(
        size ? (job.into / *target).parent_path() : job.into / *target, ec);
    if (size) files.push_back(i);
  }
  std::size_t next = 0;
  std::uint64_t written = 0;
  std::uint64_t bytes = 0;
  while (next < files.size() || !asked.empty()) {
    while (next < files.size() && asked.size() < kAhead) {
      const auto i = files[next++];
      const proto::DataMessage request{proto::DataRequest{job.offer, i, 0, *job.entries[i].size}};
      if (!co_await net::send_data_message(stream, request)) {
        say("ERROR the request could not be sent");
        co_return;
      }
      asked.push_back(i);
    }
    auto read = co_await net::read_data_message(stream);
    if (!read || !*read) {
      say("ERROR " +
          (read ? std::string("the client closed the connection") : read.error().text()));
      co_return;
    }
    const auto i = asked.front();
    asked.pop_front();
    const auto& entry = job.entries[i];
    if (const auto* refused = std::get_if<proto::DataRefused>(&**read)) {
      say(fmt::format("REFUSED {} {}", i, refused->reason));
      continue;
    }
    const auto* ready = std::get_if<proto::DataReady>(&**read);
    if (!ready || ready->length != *entry.size) {
      say(fmt::format("ERROR unexpected answer for {}", entry.path));
      co_return;
    }
    if (!co_await receive_file(stream, job.into / *relative_target(entry.path), ready->length)) {
      say("ERROR " + entry.path + " did not arrive whole");
      co_return;
    }
    ++written;
    bytes += ready->length;
  }
  say(fmt::format("FETCHED {} {}", written, bytes));
}

}  // namespace

bool fetch_command(ScriptFetches& fetches, const std::optional<std::filesystem::path>& save_dir,
                   const std::string& command, std::istream& words, const SendMessage& send) {
  if (command != "fetch") return false;
  std::string text;
  words >> text;
  const auto offer = decimal_number(text);
  if (!offer) {
    say("ERROR fetch needs an offer id");
    return true;
  }
  if (!save_dir) {
    say("ERROR fetch needs --save");
    return true;
  }
  auto content = saved_content(*save_dir, *offer);
  if (!content) {
    say(fmt::format("ERROR no saved content has offer {}", *offer));
    return true;
  }
  const auto drawn = velkaro::daemon::security::random_u64();
  if (!drawn) {
    say(fmt::format("ERROR {}", drawn.error().text()));
    return true;
  }
  const auto token = *drawn;
  fetches.by_token[token] = WaitingFetch{*offer, std::move(content->files),
                                         *save_dir / fmt::format("fetched-{}", *offer)};
  send(proto::ServeOfferMessage{*offer, token});
  return true;
}

asio::awaitable<void> fetch_data_connection(ScriptFetches& fetches,
                                            std::shared_ptr<net::TlsStream> stream,
                                            const proto::DataOpen& open) {
  const auto* serve = std::get_if<proto::DataServe>(&open.purpose);
  const auto waiting = serve ? fetches.by_token.find(serve->token) : fetches.by_token.end();
  if (waiting == fetches.by_token.end()) {
    close_stream(*stream);
    co_return;
  }
  const auto job = std::move(waiting->second);
  fetches.by_token.erase(waiting);
  say(fmt::format("DATA serve {}", serve->token));
  co_await fetch(*stream, job);
  close_stream(*stream);
}

}  // namespace peer_harness
