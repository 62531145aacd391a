#pragma once
// Putting a content received from another machine on the local clipboard,
// recorded in the clipboard task's read state so that the next local read
// does not send it back.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/clipboard.hpp"
#include "core/protocol/peer_records.hpp"
#include "daemon/clipboard/clipboard_read_state.hpp"
#include "daemon/transfer/pull_task.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::clipboard {

// Offers an image on the clipboard together with a virtual file of the given
// name holding its PNG bytes. Only platforms with virtual files have one.
using VirtualImageOffer = std::function<Result<void>(const core::protocol::ClipboardImage& image,
                                                     std::string_view file_name)>;

// A content that carries all it needs: text, HTML, an image, or files small
// enough to travel inside it (written into a new copy folder of the
// clipboard cache, whose top-level entries go on the clipboard as a file
// list). Returns the content's summary, with ", also as <name>" when an
// image was offered as a file as well. Blocks: run it on the blocking pool
// with the task's state mutex held.
Result<std::string> apply_remote_content(core::platform::SystemClipboard& clipboard,
                                         ClipboardReadState& state,
                                         std::span<const std::uint8_t> bytes,
                                         const ClipboardReadSettings& settings,
                                         const VirtualImageOffer& virtual_image = {});

// The same with the clipboard cache folder given (tests).
Result<std::string> apply_remote_content_in(core::platform::SystemClipboard& clipboard,
                                            ClipboardReadState& state,
                                            std::span<const std::uint8_t> bytes,
                                            const ClipboardReadSettings& settings,
                                            const std::filesystem::path& cache_dir,
                                            const VirtualImageOffer& virtual_image = {});

// Offers a decoded copy's files on the clipboard as virtual files whose
// bytes are pulled through `requester` while a program pastes them.
using VirtualFilesOffer = std::function<Result<void>(
    const core::protocol::ClipboardContent& content, transfer::PullRequester requester)>;

// A copy of files whose bytes stay on the machine that offers them, put on
// the clipboard as virtual files (by `offer`; empty: the platform's). The
// requester goes with the offer, so a failure ends its pull. Blocks: run it
// on the blocking pool with the task's state mutex held.
Result<std::string> apply_remote_files(core::platform::SystemClipboard& clipboard,
                                       ClipboardReadState& state,
                                       std::span<const std::uint8_t> bytes,
                                       transfer::PullRequester requester,
                                       const VirtualFilesOffer& offer = {});

// A copy that was fetched whole: `paths` (its top-level entries, in the
// copy's order) go on the clipboard as a file list.
Result<std::string> apply_fetched_files(core::platform::SystemClipboard& clipboard,
                                        ClipboardReadState& state,
                                        std::span<const std::uint8_t> bytes,
                                        std::span<const std::filesystem::path> paths);

// Puts an image on the clipboard; when `file_wanted` and `virtual_image` can
// offer it, as a file too, whose name is the result. Without one (or when it
// fails) the image goes alone and the result is none.
Result<std::optional<std::string>> offer_image_file(core::platform::SystemClipboard& clipboard,
                                                    const core::protocol::ClipboardImage& image,
                                                    bool file_wanted,
                                                    const VirtualImageOffer& virtual_image);

// "Image <yyyy>-<mm>-<dd> <hh>.<mm>.<ss>.png" for a local date and time.
std::string image_file_name(int year, int month, int day, int hour, int minute, int second);
// The same for the current local time.
std::string image_file_name_now();

}  // namespace velkaro::daemon::clipboard
