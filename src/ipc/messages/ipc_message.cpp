#include "ipc/messages/ipc_message.hpp"

#include <utility>

#include "ipc/json/text_reader.hpp"

namespace velkaro::ipc::messages {

namespace {

constexpr std::string_view kTopLevelExpected = "internally tagged enum IpcMessage";

// The kind tag's value, read in place so that its errors carry a position.
Result<IpcMessageKind> read_kind(json::TextReader& reader) {
  if (reader.peek() != '"') return std::unexpected(reader.invalid_type_next("variant identifier"));
  auto text = reader.read_string();
  if (!text) return std::unexpected(std::move(text.error()));
  for (std::size_t i = 0; i < kIpcMessageKinds.size(); ++i) {
    if (kIpcMessageKinds[i] == *text) return static_cast<IpcMessageKind>(i);
  }
  return std::unexpected(reader.error_here(json::unknown_variant(*text, kIpcMessageKinds)));
}

struct TopLevel {
  IpcMessageKind kind;
  json::Value content;  // the other members (object) or elements (array)
};

// Step one: the text walked directly, the kind recognised where it stands,
// everything else stored as a value tree.
Result<TopLevel> walk_top_level(json::TextReader& reader, std::optional<IpcMessageKind>& kind) {
  int c = reader.peek();
  if (c < 0) return std::unexpected(reader.error_next(json::syntax::kEofValue));
  if (c == '{') {
    if (auto e = reader.open_container(); !e) return std::unexpected(std::move(e.error()));
    json::Value::Object members;
    bool first = true;
    std::string scratch;
    for (;;) {
      std::string_view key;
      auto more = reader.next_key(first, scratch, key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      if (key == "kind") {
        if (kind) return std::unexpected(reader.error_here(json::duplicate_field("kind")));
        if (auto e = reader.colon(); !e) return std::unexpected(std::move(e.error()));
        auto k = read_kind(reader);
        if (!k) return std::unexpected(std::move(k.error()));
        kind = *k;
        continue;
      }
      std::string owned_key(key);
      if (auto e = reader.colon(); !e) return std::unexpected(std::move(e.error()));
      auto value = reader.parse_value();
      if (!value) return std::unexpected(std::move(value.error()));
      members.push_back(json::Member{std::move(owned_key), std::move(*value)});
    }
    if (!kind) return std::unexpected(reader.container_error(json::missing_field("kind"), '}'));
    if (auto e = reader.close_object(); !e) return std::unexpected(std::move(e.error()));
    return TopLevel{*kind, json::Value::object(std::move(members))};
  }
  if (c == '[') {
    if (auto e = reader.open_container(); !e) return std::unexpected(std::move(e.error()));
    bool first = true;
    auto more = reader.next_element(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::unexpected(reader.container_error(json::missing_field("kind"), ']'));
    auto k = read_kind(reader);
    if (!k) return std::unexpected(std::move(k.error()));
    kind = *k;
    json::Value::Array elements;
    for (;;) {
      auto next = reader.next_element(first);
      if (!next) return std::unexpected(std::move(next.error()));
      if (!*next) break;
      auto value = reader.parse_value();
      if (!value) return std::unexpected(std::move(value.error()));
      elements.push_back(std::move(*value));
    }
    if (auto e = reader.close_array(); !e) return std::unexpected(std::move(e.error()));
    return TopLevel{*kind, json::Value::array(std::move(elements))};
  }
  return std::unexpected(reader.invalid_type_next(kTopLevelExpected));
}

// Step two: the content read from the value tree.
Result<IpcMessage> read_content(TopLevel top) {
  switch (top.kind) {
    case IpcMessageKind::kAuth: {
      auto auth = json::read_record<Auth>(top.content);
      if (!auth) return std::unexpected(std::move(auth.error()));
      return IpcMessage(std::move(*auth));
    }
    case IpcMessageKind::kRequest: {
      auto request = read_tagged<IpcRequest>(std::move(top.content));
      if (!request) return std::unexpected(std::move(request.error()));
      return IpcMessage(Request{std::move(*request)});
    }
    case IpcMessageKind::kResponse: {
      auto response = read_tagged<IpcResponse>(std::move(top.content));
      if (!response) return std::unexpected(std::move(response.error()));
      return IpcMessage(Response{std::move(*response)});
    }
    case IpcMessageKind::kEvent: {
      auto event = read_tagged<IpcEvent>(std::move(top.content));
      if (!event) return std::unexpected(std::move(event.error()));
      return IpcMessage(Event{std::move(*event)});
    }
  }
  return fail("unknown message kind");
}

void write_message(const IpcMessage& message, std::string& out, bool hide_token) {
  json::Writer w(out);
  std::visit(
      [&](const auto& m) {
        using M = std::remove_cvref_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Auth>) {
          w.begin_object();
          w.key("kind");
          w.string(Auth::kTag);
          w.key("token");
          w.string(hide_token ? std::string_view("<hidden>") : std::string_view(m.token));
          w.end_object();
        } else if constexpr (std::is_same_v<M, Request>) {
          write_tagged(w, M::kTag, m.request);
        } else if constexpr (std::is_same_v<M, Response>) {
          write_tagged(w, M::kTag, m.response);
        } else {
          write_tagged(w, M::kTag, m.event);
        }
      },
      message);
}

}  // namespace

IpcReadResult read_ipc_message(std::string_view line) {
  json::TextReader reader(line);
  std::optional<IpcMessageKind> kind;
  auto top = walk_top_level(reader, kind);
  if (!top) return std::unexpected(IpcReadError{std::move(top.error()), kind});
  if (auto e = reader.finish(); !e)
    return std::unexpected(IpcReadError{std::move(e.error()), kind});
  auto message = read_content(std::move(*top));
  if (!message) return std::unexpected(IpcReadError{std::move(message.error()), kind});
  return std::move(*message);
}

void write_ipc_message(const IpcMessage& message, std::string& out) {
  write_message(message, out, false);
}

std::string write_ipc_message(const IpcMessage& message) {
  std::string out;
  write_ipc_message(message, out);
  return out;
}

std::string describe_ipc_message(const IpcMessage& message) {
  std::string out;
  write_message(message, out, true);
  return out;
}

}  // namespace velkaro::ipc::messages
