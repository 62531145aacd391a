#pragma once
// Offering a received copy of files, or a received image as a file, on the
// clipboard as virtual files: the content goes to the clipboard thread,
// which puts it there as a data object.

#include <string_view>

#include "core/protocol/peer_records.hpp"
#include "daemon/transfer/pull_task.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::virtual_files {

// Whether this system can offer virtual files at all.
extern const bool kHasVirtualFiles;
inline constexpr const char* kNoVirtualFiles = "virtual files are not offered on this system";

// The copy's files, whose bytes the streams pull through `requester` while
// a program pastes them. Where the system has no virtual files: "virtual
// files are not offered on this system". Blocks for up to 10 s.
Result<void> offer_virtual_files(const core::protocol::ClipboardContent& content,
                                 transfer::PullRequester requester);

// The image with its "PNG" and bitmap forms, and as one file named
// `file_name` that holds its PNG bytes. Blocks for up to 10 s.
Result<void> offer_virtual_image(const core::protocol::ClipboardImage& image,
                                 std::string_view file_name);

}  // namespace velkaro::daemon::virtual_files
