#include "daemon/virtual_files/virtual_content.hpp"

namespace velkaro::daemon::virtual_files {

// Placeholders until the descriptor is built here.
Result<VirtualContent> virtual_files_content(
    std::span<const core::protocol::ClipboardFile> /*files*/,
    std::optional<transfer::PullRequester> /*requester*/) {
  return fail("virtual files are not offered on this system");
}

Result<VirtualContent> virtual_image_content(const core::protocol::ClipboardImage& /*image*/,
                                             std::string_view /*file_name*/) {
  return fail("virtual files are not offered on this system");
}

}  // namespace velkaro::daemon::virtual_files
