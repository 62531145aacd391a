#pragma once
// What the clipboard task that starts a copy's receive or pull lends it: the
// state and events it reports through, and where the copy goes once its
// files are here or can be read while they are pasted.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "daemon/daemon_state.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

class PullRequester;

// Where a received copy of files goes on this machine's clipboard. The
// clipboard task implements it over its own read state, so that its next
// read of the clipboard does not send the copy back. `content` is the
// encoded ClipboardContent; a put returns the copy's summary. Every call
// blocks: on the blocking pool only.
class CopyDestination {
 public:
  virtual ~CopyDestination() = default;

  // Fails where the copy cannot go on the clipboard as virtual files, so
  // that the caller fetches it whole without starting its pull.
  virtual Result<void> check_virtual_files() const = 0;
  // Puts the copy on the clipboard as virtual files whose bytes are read
  // through `requester` while a program pastes them. The requester goes
  // with the offer: dropped on failure, it ends the pull.
  virtual Result<std::string> put_virtual_files(std::span<const std::uint8_t> content,
                                                PullRequester requester) = 0;
  // Puts a copy fetched whole on the clipboard: `paths` (its top-level
  // entries, in the copy's order) as a file list.
  virtual Result<std::string> put_fetched_files(std::span<const std::uint8_t> content,
                                                std::span<const std::filesystem::path> paths) = 0;
};

struct CopyHandles {
  SharedState state;
  EventSender events;
  std::shared_ptr<CopyDestination> destination;
};

}  // namespace velkaro::daemon::transfer
