#pragma once
// A file of a received copy, written as its bytes arrive. Every call blocks:
// run them on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <span>

#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

class ReceivedFile {
 public:
  // Creates the file, or empties one that is there; other programs may read,
  // write or delete it meanwhile. Fails with the system's text.
  static Result<ReceivedFile> create(const std::filesystem::path& path);

  ReceivedFile(ReceivedFile&& other) noexcept;
  ReceivedFile& operator=(ReceivedFile&& other) noexcept;
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;
  ~ReceivedFile();

  // Writes all of `bytes` at the end of what was written so far.
  Result<void> write(std::span<const std::uint8_t> bytes);

 private:
  // The system's handle: a descriptor on POSIX, a HANDLE on Windows.
  using Handle = std::intptr_t;
  explicit ReceivedFile(Handle handle) : handle_(handle) {}
  void close();
  Handle handle_;
  bool open_ = true;
};

}  // namespace velkaro::daemon::transfer
