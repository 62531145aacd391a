#include "daemon/clipboard/read_local_clipboard.hpp"

#include <utility>
#include <variant>

#include "core/platform/png_codec.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "core/text/unicode_white_space.hpp"
#include "daemon/clipboard/image_rules.hpp"
#include "daemon/files/copy_walk.hpp"
#include "daemon/files/sip_hasher.hpp"

namespace velkaro::daemon::clipboard {

namespace {

using core::protocol::ClipboardContent;
using core::protocol::ClipboardFile;
using core::protocol::ClipboardImage;
using Paths = std::vector<std::filesystem::path>;

struct Nothing {};
// A failure of the walk or the choice of formats; `refused` marks the
// refusals that are not reported twice for the same files.
struct ReadFailure {
  bool refused = false;
  Error error;
};
using Outcome = std::variant<Nothing, ClipboardContent, ReadFailure>;

// The copied file list; unreadable or absent counts as empty.
Paths read_file_list(core::platform::SystemClipboard& clipboard) {
  auto files = clipboard.read_files();
  if (!files || !*files) return {};
  return std::move(**files);
}

bool same_paths(const Paths& a, const Paths& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!files::same_offered_path(a[i], b[i])) return false;
  }
  return true;
}

// A text format that is absent, unreadable or empty counts as absent.
std::optional<std::string> read_nonempty(Result<std::optional<std::string>> read) {
  if (!read || !*read || (*read)->empty()) return std::nullopt;
  return std::move(**read);
}

Outcome read_copied_files(const Paths& list, std::uint32_t sequence, ClipboardReadState& state,
                          const ClipboardReadSettings& settings) {
  if (!settings.share_files) return ReadFailure{true, Error(kFilesTurnedOff)};
  auto walk = files::walk_copied_files(list, settings.copy_limit);
  if (!walk) return ReadFailure{walk.error().refused, std::move(walk.error().error)};
  if (walk->entries.empty()) return Nothing{};  // only links were copied
  ClipboardContent content;
  if (walk->total <= kInlineCopyLimit) {
    auto files = files::read_copied_files(std::move(walk->entries));
    if (!files) return ReadFailure{false, std::move(files.error())};
    content.files = std::move(*files);
    return content;
  }
  if (!state.offers) return ReadFailure{false, Error("this machine has no offer queue")};
  std::vector<files::OfferedFile> offered;
  offered.reserve(walk->entries.size());
  for (auto& entry : walk->entries) {
    offered.push_back(entry.size ? files::OfferedFile{entry.local_path} : files::OfferedFile{});
    content.files.push_back(ClipboardFile{std::move(entry.name), entry.size, std::nullopt});
  }
  std::lock_guard lock(state.offers->mu);
  auto offer = sequence != 0
                   ? files::add_offer(*state.offers, std::move(offered))
                   : files::find_or_add_offer(*state.offers, std::move(offered), walk->fingerprint);
  if (!offer) return ReadFailure{false, std::move(offer.error())};
  content.offer = *offer;
  return content;
}

Outcome read_text_html_or_image(core::platform::SystemClipboard& clipboard) {
  auto text = read_nonempty(clipboard.read_text());
  auto html = read_nonempty(clipboard.read_html());
  bool image_check = true;
  if (text) {
    const auto trimmed = core::trim_unicode_white_space(*text);
    image_check = trimmed.empty() || is_lone_url(trimmed);
  }
  if (image_check && html) image_check = html_shows_only_images(*html);
  if (image_check) {
    auto image = clipboard.read_image();
    if (image && *image) {
      auto png = core::platform::encode_png_rgba(**image);
      if (!png) return ReadFailure{false, std::move(png.error())};
      ClipboardContent content;
      content.image = ClipboardImage{(*image)->width, (*image)->height, std::move(*png)};
      return content;
    }
  }
  if (!text && !html) return Nothing{};
  ClipboardContent content;
  content.text = std::move(text);
  content.html = std::move(html);
  return content;
}

}  // namespace

Result<std::optional<ClipboardToSend>> read_local_clipboard(
    core::platform::SystemClipboard& clipboard, ClipboardReadState& state,
    const ClipboardReadSettings& settings) {
  const std::uint32_t sequence = clipboard.sequence_number();
  if (sequence != 0 && state.last_sequence == sequence) return std::nullopt;
  state.last_sequence =
      sequence != 0 ? std::optional<std::uint32_t>(sequence) : std::optional<std::uint32_t>();

  std::optional<Paths> list;
  auto file_list = [&]() -> const Paths& {
    if (!list) list = read_file_list(clipboard);
    return *list;
  };
  // What this machine put there itself is not sent back.
  if (!state.placed_files.empty() && same_paths(file_list(), state.placed_files)) {
    return std::nullopt;
  }
  // Without sequence numbers, the same refusal is not reported again.
  if (sequence == 0 && state.refused_files && settings == state.refused_settings &&
      same_paths(file_list(), *state.refused_files)) {
    return std::nullopt;
  }

  Outcome outcome = file_list().empty() ? read_text_html_or_image(clipboard)
                                        : read_copied_files(file_list(), sequence, state, settings);

  if (auto* failure = std::get_if<ReadFailure>(&outcome)) {
    state.refused_settings = settings;
    state.refused_files.reset();
    if (sequence == 0 && failure->refused) state.refused_files = read_file_list(clipboard);
    return fail(std::move(failure->error));
  }
  state.refused_files.reset();
  auto* content = std::get_if<ClipboardContent>(&outcome);
  if (content == nullptr) return std::nullopt;

  auto bytes = core::protocol::encode_clipboard_content(*content);
  const auto fingerprint = files::content_fingerprint(bytes);
  if (state.last_fingerprint == fingerprint) return std::nullopt;
  state.last_fingerprint = fingerprint;
  if (bytes.size() > kMaxContentBytes) {
    return fail("the clipboard holds " + std::to_string(bytes.size() / 1'048'576) +
                " MB, over the 32 MB limit");
  }
  return ClipboardToSend{std::move(bytes), core::protocol::describe_clipboard_content(*content)};
}

}  // namespace velkaro::daemon::clipboard
