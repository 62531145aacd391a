#include "daemon/clipboard/apply_remote_content.hpp"

#include <cstdio>
#include <utility>

#include "core/platform/png_codec.hpp"
#include "core/protocol/clipboard_content.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/files/clipboard_cache.hpp"
#include "daemon/files/copy_names.hpp"
#include "daemon/files/copy_walk.hpp"
#include "daemon/files/format_size.hpp"
#include "daemon/files/sip_hasher.hpp"
#include "daemon/virtual_files/virtual_offers.hpp"
#include "runtime/atomic_file.hpp"

namespace velkaro::daemon::clipboard {

namespace {

using core::protocol::ClipboardContent;

Result<ClipboardContent> decode(std::span<const std::uint8_t> bytes) {
  auto content = core::protocol::decode_clipboard_content(bytes);
  if (!content) return fail(content.error().to_error().context("undecodable clipboard"));
  return std::move(*content);
}

// What a successful write leaves in the state, so that the next read takes
// the clipboard for unchanged.
void record_write(core::platform::SystemClipboard& clipboard, ClipboardReadState& state,
                  std::span<const std::uint8_t> bytes) {
  const auto sequence = clipboard.sequence_number();
  state.last_sequence =
      sequence != 0 ? std::optional<std::uint32_t>(sequence) : std::optional<std::uint32_t>();
  state.last_fingerprint = files::content_fingerprint(bytes);
  state.refused_files.reset();
}

// Checks a received list of files before anything is written: its size, its
// names, and that every file brought its bytes.
Result<std::vector<std::filesystem::path>> check_received_files(
    const ClipboardContent& content, const ClipboardReadSettings& settings,
    const std::filesystem::path& folder) {
  if (content.files.size() > files::kMaxCopyEntries) return fail(files::kTooManyEntries);
  std::uint64_t total = 0;
  std::vector<std::filesystem::path> targets;
  targets.reserve(content.files.size());
  for (const auto& file : content.files) {
    auto target = files::check_file_name(folder, file.path);
    if (!target) return fail(std::move(target.error()));
    if (file.size) {
      if (!file.contents) return fail("the files of this copy have to be fetched first");
      // Sizes a peer announces may add up past 2^64: that is over any limit.
      if (total > UINT64_MAX - *file.size) {
        return fail("the copied files are over the " + files::format_size(settings.copy_limit) +
                    " limit");
      }
      total += *file.size;
    }
    targets.push_back(std::move(*target));
  }
  return targets;
}

Result<void> put_received_files(core::platform::SystemClipboard& clipboard,
                                ClipboardReadState& state, const ClipboardContent& content,
                                const ClipboardReadSettings& settings,
                                const Result<std::filesystem::path>& cache_dir) {
  // The names are checked against a stand-in folder first, so that a content
  // with a bad name wipes no earlier copy.
  if (auto checked = check_received_files(content, settings, {}); !checked) {
    return fail(std::move(checked.error()));
  }
  if (!cache_dir) return fail(cache_dir.error());
  auto folder = files::cache_file_path(*cache_dir);
  if (!folder) return fail(std::move(folder.error()));
  auto targets = check_received_files(content, settings, *folder);
  if (!targets) return fail(std::move(targets.error()));
  std::vector<std::filesystem::path> top_level;
  for (std::size_t i = 0; i < content.files.size(); ++i) {
    const auto& file = content.files[i];
    const auto& target = (*targets)[i];
    std::error_code ec;
    if (file.size) {
      const auto& data = *file.contents;
      auto written = runtime::write_file_atomically(
          target, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      if (!written) return fail(std::move(written.error()));
    } else {
      std::filesystem::create_directories(target, ec);
      if (ec) return fail(ec.message());
    }
    if (file.path.find('/') == std::string::npos) top_level.push_back(target);
  }
  if (auto cleared = clipboard.clear(); !cleared) return fail(std::move(cleared.error()));
  if (auto put = clipboard.put_files(top_level); !put) return fail(std::move(put.error()));
  state.placed_files = std::move(top_level);
  return {};
}

}  // namespace

std::string image_file_name(int year, int month, int day, int hour, int minute, int second) {
  char text[64];
  std::snprintf(text, sizeof text, "Image %04d-%02d-%02d %02d.%02d.%02d.png", year, month, day,
                hour, minute, second);
  return text;
}

Result<std::optional<std::string>> offer_image_file(core::platform::SystemClipboard& clipboard,
                                                    const core::protocol::ClipboardImage& image,
                                                    bool file_wanted,
                                                    const VirtualImageOffer& virtual_image) {
  if (file_wanted) {
    auto name = image_file_name_now();
    auto offered =
        virtual_image ? virtual_image(image, name) : fail(virtual_files::kNoVirtualFiles);
    if (offered) return std::optional<std::string>(std::move(name));
    daemon_log().debug("The image goes without its file: {}", offered.error().chain_text());
  }
  auto decoded = core::platform::decode_png_rgba(image.png, image.width, image.height);
  if (!decoded) return fail(std::move(decoded.error()));
  if (auto put = clipboard.put_image(*decoded, image.png); !put) {
    return fail(std::move(put.error()));
  }
  return std::optional<std::string>();
}

namespace {

Result<std::string> apply_content(core::platform::SystemClipboard& clipboard,
                                  ClipboardReadState& state, std::span<const std::uint8_t> bytes,
                                  const ClipboardReadSettings& settings,
                                  const Result<std::filesystem::path>& cache_dir,
                                  const VirtualImageOffer& virtual_image) {
  auto content = decode(bytes);
  if (!content) return fail(std::move(content.error()));
  if (!content->files.empty() && !settings.share_files) {
    return fail("files are turned off on this machine");
  }
  state.placed_files.clear();
  std::optional<std::string> also_as;
  if (!content->files.empty()) {
    if (auto put = put_received_files(clipboard, state, *content, settings, cache_dir); !put) {
      return fail(std::move(put.error()));
    }
  } else if (content->html) {
    if (auto put = clipboard.put_html(*content->html, content->text); !put) {
      return fail(std::move(put.error()));
    }
  } else if (!content->text) {
    if (content->image) {
      const auto& image = *content->image;
      // Announced sizes are checked before the image is decoded.
      if (auto size = core::platform::check_image_size(image.width, image.height); !size) {
        return fail(std::move(size.error()));
      }
      const bool file_wanted =
          settings.share_files && settings.image_files && image.png.size() <= settings.copy_limit;
      auto offered = offer_image_file(clipboard, image, file_wanted, virtual_image);
      if (!offered) return fail(std::move(offered.error()));
      if (*offered) also_as = files::path_display_text(files::path_from_utf8(**offered).filename());
    } else if (auto cleared = clipboard.clear(); !cleared) {
      return fail(std::move(cleared.error()));
    }
  } else if (auto put = clipboard.put_text(*content->text); !put) {
    return fail(std::move(put.error()));
  }
  record_write(clipboard, state, bytes);
  auto summary = core::protocol::describe_clipboard_content(*content);
  if (also_as) summary += ", also as " + *also_as;
  return summary;
}

}  // namespace

Result<std::string> apply_remote_content(core::platform::SystemClipboard& clipboard,
                                         ClipboardReadState& state,
                                         std::span<const std::uint8_t> bytes,
                                         const ClipboardReadSettings& settings,
                                         const VirtualImageOffer& virtual_image) {
  return apply_content(clipboard, state, bytes, settings, files::clipboard_cache_dir(),
                       virtual_image);
}

Result<std::string> apply_remote_content_in(core::platform::SystemClipboard& clipboard,
                                            ClipboardReadState& state,
                                            std::span<const std::uint8_t> bytes,
                                            const ClipboardReadSettings& settings,
                                            const std::filesystem::path& cache_dir,
                                            const VirtualImageOffer& virtual_image) {
  return apply_content(clipboard, state, bytes, settings, cache_dir, virtual_image);
}

Result<std::string> apply_remote_files(core::platform::SystemClipboard& clipboard,
                                       ClipboardReadState& state,
                                       std::span<const std::uint8_t> bytes,
                                       transfer::PullRequester requester,
                                       const VirtualFilesOffer& offer) {
  auto content = decode(bytes);
  if (!content) return fail(std::move(content.error()));
  auto offered = offer ? offer(*content, std::move(requester))
                       : virtual_files::offer_virtual_files(*content, std::move(requester));
  if (!offered) return fail(std::move(offered.error()));
  state.placed_files.clear();
  record_write(clipboard, state, bytes);
  return core::protocol::describe_clipboard_content(*content);
}

Result<std::string> apply_fetched_files(core::platform::SystemClipboard& clipboard,
                                        ClipboardReadState& state,
                                        std::span<const std::uint8_t> bytes,
                                        std::span<const std::filesystem::path> paths) {
  auto content = decode(bytes);
  if (!content) return fail(std::move(content.error()));
  if (auto cleared = clipboard.clear(); !cleared) return fail(std::move(cleared.error()));
  if (auto put = clipboard.put_files(paths); !put) return fail(std::move(put.error()));
  state.placed_files.assign(paths.begin(), paths.end());
  record_write(clipboard, state, bytes);
  return core::protocol::describe_clipboard_content(*content);
}

}  // namespace velkaro::daemon::clipboard
