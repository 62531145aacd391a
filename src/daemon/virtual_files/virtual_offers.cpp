#include "daemon/virtual_files/virtual_offers.hpp"

#include <utility>

#include "daemon/virtual_files/clipboard_jobs.hpp"
#include "daemon/virtual_files/virtual_content.hpp"

namespace velkaro::daemon::virtual_files {

Result<void> offer_virtual_files(const core::protocol::ClipboardContent& content,
                                 transfer::PullRequester requester) {
  if (!kHasVirtualFiles) return fail(kNoVirtualFiles);
  auto made = virtual_files_content(content.files, std::move(requester));
  if (!made) return fail(std::move(made.error()));
  return post_clipboard_job(std::move(*made));
}

Result<void> offer_virtual_image(const core::protocol::ClipboardImage& image,
                                 std::string_view file_name) {
  if (!kHasVirtualFiles) return fail(kNoVirtualFiles);
  auto made = virtual_image_content(image, file_name);
  if (!made) return fail(std::move(made.error()));
  return post_clipboard_job(std::move(*made));
}

}  // namespace velkaro::daemon::virtual_files
