#pragma once
// What one pasting program's stream over one virtual file knows and does:
// the file's name, size and read position, and where its bytes come from,
// either a share of bytes held in memory or reads pulled from the machine
// with the files. The COM stream forwards its calls here.

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/transfer/pull_task.hpp"
#include "daemon/virtual_files/com_values.hpp"
#include "daemon/virtual_files/virtual_content.hpp"

namespace velkaro::daemon::virtual_files {

class FileStreamState {
 public:
  // Serves `bytes` from memory.
  static FileStreamState in_memory(std::u16string name, std::uint32_t index, SharedBytes bytes,
                                   std::uint64_t size);
  // Pulls every read of entry `index` through `requester`.
  static FileStreamState pulling(std::u16string name, std::uint32_t index,
                                 transfer::PullRequester requester, std::uint64_t size);

  // IStream::Read: at most `count` bytes at the position into `buffer`;
  // S_FALSE when fewer came (the end of the file). A failed pull is logged
  // and answered with ERROR_UNEXP_NET_ERR, the position and `*done` left as
  // they were.
  HResult read(void* buffer, std::uint32_t count, std::uint32_t* done);
  // IStream::Seek: STG_E_INVALIDFUNCTION for an unknown origin or a
  // position below 0 or beyond 2^64 - 1, the position then unchanged. A
  // position past the end is allowed.
  HResult seek(std::int64_t move, std::uint32_t origin, std::uint64_t* new_position);

  const std::u16string& name() const { return name_; }  // ends in one NUL unit
  std::uint64_t size() const { return size_; }          // what Stat reports
  std::uint64_t position() const { return position_; }
  std::uint32_t index() const { return index_; }

 private:
  FileStreamState(std::u16string name, std::uint32_t index, std::uint64_t size)
      : name_(std::move(name)), index_(index), size_(size) {}

  std::u16string name_;
  std::uint32_t index_ = 0;
  SharedBytes bytes_;                                 // in memory
  std::optional<transfer::PullRequester> requester_;  // pulling
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace velkaro::daemon::virtual_files
