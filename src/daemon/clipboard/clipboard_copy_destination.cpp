#include "daemon/clipboard/clipboard_copy_destination.hpp"

#include <mutex>
#include <utility>

#include "daemon/clipboard/apply_remote_content.hpp"
#include "daemon/transfer/pull_task.hpp"
#include "daemon/virtual_files/virtual_offers.hpp"

namespace velkaro::daemon::clipboard {
namespace {

class ClipboardCopyDestination final : public transfer::CopyDestination {
 public:
  ClipboardCopyDestination(std::shared_ptr<ClipboardTaskState> task, ClipboardSource source)
      : task_(std::move(task)), source_(std::move(source)) {}

  Result<void> check_virtual_files() const override {
    if (!virtual_files::kHasVirtualFiles) return fail(virtual_files::kNoVirtualFiles);
    return {};
  }

  Result<std::string> put_virtual_files(std::span<const std::uint8_t> content,
                                        transfer::PullRequester requester) override {
    return with_clipboard([&](core::platform::SystemClipboard& board, ClipboardReadState& read) {
      return apply_remote_files(board, read, content, std::move(requester));
    });
  }

  Result<std::string> put_fetched_files(std::span<const std::uint8_t> content,
                                        std::span<const std::filesystem::path> paths) override {
    return with_clipboard([&](core::platform::SystemClipboard& board, ClipboardReadState& read) {
      return apply_fetched_files(board, read, content, paths);
    });
  }

 private:
  Result<std::shared_ptr<core::platform::SystemClipboard>> open() const {
    if (source_) return source_();
    static const auto* platform = new ClipboardSource(platform_clipboard_source());
    return (*platform)();
  }

  // Opens the clipboard, then runs `apply` on it with the task's read state,
  // holding its lock, or with a scratch state where there is no task.
  template <class Apply>
  Result<std::string> with_clipboard(Apply&& apply) {
    auto opened = open();
    if (!opened) return fail(std::move(opened.error()));
    const auto board = std::move(*opened);
    if (!task_) {
      ClipboardReadState scratch;
      return apply(*board, scratch);
    }
    std::lock_guard lock(task_->mu);
    return apply(*board, task_->read);
  }

  std::shared_ptr<ClipboardTaskState> task_;
  ClipboardSource source_;
};

}  // namespace

std::shared_ptr<transfer::CopyDestination> clipboard_copy_destination(
    std::shared_ptr<ClipboardTaskState> task, ClipboardSource source) {
  return std::make_shared<ClipboardCopyDestination>(std::move(task), std::move(source));
}

}  // namespace velkaro::daemon::clipboard
