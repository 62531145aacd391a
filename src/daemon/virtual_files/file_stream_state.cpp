#include "daemon/virtual_files/file_stream_state.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "daemon/virtual_files/virtual_files_log.hpp"

namespace velkaro::daemon::virtual_files {

FileStreamState FileStreamState::in_memory(std::u16string name, std::uint32_t index,
                                           SharedBytes bytes, std::uint64_t size) {
  FileStreamState stream(std::move(name), index, size);
  stream.bytes_ = std::move(bytes);
  return stream;
}

FileStreamState FileStreamState::pulling(std::u16string name, std::uint32_t index,
                                         transfer::PullRequester requester, std::uint64_t size) {
  FileStreamState stream(std::move(name), index, size);
  stream.requester_ = std::move(requester);
  return stream;
}

HResult FileStreamState::read(void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (buffer == nullptr) return kStgEInvalidPointer;
  std::uint64_t n = 0;
  if (requester_) {
    auto reply = transfer::pull_range_blocking(*requester_, index_, position_, count);
    if (!reply) {
      virtual_files_log()->debug("Pasting file {} failed: {}", index_, reply.error().text());
      return kUnexpectedNetworkError;
    }
    // The pull answers at most `count` bytes; a longer answer is cut rather
    // than written past the caller's buffer.
    n = std::min<std::uint64_t>(reply->size(), count);
    if (n > 0) std::memcpy(buffer, reply->data(), n);
  } else {
    const std::uint64_t length = bytes_ ? bytes_->size() : 0;
    const std::uint64_t start = std::min(position_, length);
    n = std::min<std::uint64_t>(count, length - start);
    if (n > 0) std::memcpy(buffer, bytes_->data() + start, n);
  }
  if (done != nullptr) *done = static_cast<std::uint32_t>(n);
  // n is below 2^32, and a position this close to 2^64 can only be reached
  // by a seek; it stays at the largest position instead of wrapping.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - position_;
  position_ += std::min(n, room);
  return n < count ? kSFalse : kSOk;
}

HResult FileStreamState::seek(std::int64_t move, std::uint32_t origin,
                              std::uint64_t* new_position) {
  std::uint64_t base = 0;
  switch (origin) {
    case kStreamSeekSet:
      if (move < 0) return kStgEInvalidFunction;
      break;
    case kStreamSeekCur:
      base = position_;
      break;
    case kStreamSeekEnd:
      base = size_;
      break;
    default:
      return kStgEInvalidFunction;
  }
  std::uint64_t target = 0;
  if (move >= 0) {
    const auto forward = static_cast<std::uint64_t>(move);
    if (forward > std::numeric_limits<std::uint64_t>::max() - base) return kStgEInvalidFunction;
    target = base + forward;
  } else {
    // The magnitude of a negative move, also of the smallest one, which has
    // no positive counterpart as a signed value.
    const std::uint64_t back = std::uint64_t{0} - static_cast<std::uint64_t>(move);
    if (back > base) return kStgEInvalidFunction;
    target = base - back;
  }
  position_ = target;
  if (new_position != nullptr) *new_position = target;
  return kSOk;
}

}  // namespace velkaro::daemon::virtual_files
