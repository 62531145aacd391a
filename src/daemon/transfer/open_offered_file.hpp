#pragma once
// Opening one file of an offered copy for a request: the file as it is now
// must still have the size the copy listed, and it is positioned at the
// requested offset. Opening and reading block, so they run on the blocking
// pool.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

// A file open for reading, shared with other programs that read, write or
// delete it. Its calls block.
class OfferedFile {
 public:
  virtual ~OfferedFile() = default;
  // Up to `into.size()` bytes from the current position; 0 at the end of the
  // file. Fails with "<name> cannot be read: <system text>".
  virtual Result<std::size_t> read(std::span<std::uint8_t> into) = 0;
  // The name its messages give: the last component of its path.
  virtual const std::string& name() const = 0;
};

struct OpenedRange {
  std::unique_ptr<OfferedFile> file;  // positioned at the offset
  std::uint64_t length = 0;           // size - offset
};

// The last component of `path` as text (invalid characters replaced), or the
// whole path when it has none.
std::string offered_file_name(const std::filesystem::path& path);

// Blocking: opens `path`, checks its current size against `size` and the
// offset against it, and seeks to `offset`.
Result<OpenedRange> open_offered_file_now(const std::filesystem::path& path, std::uint64_t size,
                                          std::uint64_t offset);

// The same on the blocking pool. A job that fails there gives
// "<name> cannot be read: background task failed".
asio::awaitable<Result<OpenedRange>> open_offered_file(std::filesystem::path path,
                                                       std::uint64_t size, std::uint64_t offset);

// A range opened with its first bytes already read.
struct OpenedStart {
  OpenedRange range;
  std::size_t first = 0;  // bytes read into the caller's buffer
};

// The same as open_offered_file, and in the same job the range's first
// bytes read into `into` (as many as fit, fewer only where the file ends),
// so that a file of one block costs one trip to the blocking pool. A failed
// read fails the whole with its text.
asio::awaitable<Result<OpenedStart>> open_offered_file_and_read(std::filesystem::path path,
                                                                std::uint64_t size,
                                                                std::uint64_t offset,
                                                                std::span<std::uint8_t> into);

// Reads a block of the file on the blocking pool, with the same texts; a
// read that does not complete there gives "<name> cannot be read:
// background task failed".
asio::awaitable<Result<std::size_t>> read_offered_file(OfferedFile& file,
                                                       std::span<std::uint8_t> into);

}  // namespace velkaro::daemon::transfer
