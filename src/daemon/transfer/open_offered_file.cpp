#include "daemon/transfer/open_offered_file.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "daemon/transfer/file_jobs.hpp"
#include "daemon/transfer/offered_file_texts.hpp"
#include "runtime/utf8.hpp"

namespace velkaro::daemon::transfer {
namespace {

// Valid UTF-8 of `bytes`, each broken sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const auto step = runtime::decode_utf8(bytes);
    if (step.length == 0) break;
    if (step.valid()) {
      out.append(bytes.substr(0, step.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(step.length);
  }
  return out;
}

}  // namespace

std::string offered_file_name(const std::filesystem::path& path) {
  const auto last = path.filename();
  const auto& shown = last.empty() ? path : last;
  const auto text = shown.u8string();
  return lossy_utf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

asio::awaitable<Result<OpenedRange>> open_offered_file(std::filesystem::path path,
                                                       std::uint64_t size, std::uint64_t offset) {
  const std::string name = offered_file_name(path);
  // Named apart from the co_await: g++ 12 destroys a temporary closure of a
  // co_await expression twice.
  auto job = [path = std::move(path), size, offset] {
    return open_offered_file_now(path, size, offset);
  };
  auto opened = co_await run_file_job(FileJob::open, std::move(job));
  if (!opened) co_return fail(cannot_read(name, std::string(kBackgroundFailed)));
  co_return std::move(*opened);
}

asio::awaitable<Result<OpenedStart>> open_offered_file_and_read(std::filesystem::path path,
                                                                std::uint64_t size,
                                                                std::uint64_t offset,
                                                                std::span<std::uint8_t> into) {
  const std::string name = offered_file_name(path);
  auto job = [path = std::move(path), size, offset, into]() -> Result<OpenedStart> {
    if (file_job_fails(FileJob::open)) throw std::runtime_error(std::string(kBackgroundFailed));
    auto opened = open_offered_file_now(path, size, offset);
    if (!opened) return fail(std::move(opened.error()));
    OpenedStart start{std::move(*opened), 0};
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(start.range.length, into.size()));
    if (want == 0) return start;
    if (file_job_fails(FileJob::read)) throw std::runtime_error(std::string(kBackgroundFailed));
    auto got = start.range.file->read(into.first(want));
    if (!got) return fail(std::move(got.error()));
    start.first = *got;
    return start;
  };
  auto opened = co_await run_on_pool(std::move(job));
  if (!opened) co_return fail(cannot_read(name, std::string(kBackgroundFailed)));
  co_return std::move(*opened);
}

asio::awaitable<Result<std::size_t>> read_offered_file(OfferedFile& file,
                                                       std::span<std::uint8_t> into) {
  // On the pool even when the bytes are in the system's cache: the caller
  // sends the block before while this one is read, and copying a block here
  // would take the connection's thread from that.
  auto read = [&file, into] { return file.read(into); };
  if (auto got = co_await run_file_job(FileJob::read, std::move(read))) co_return std::move(*got);
  co_return fail(cannot_read(file.name(), std::string(kBackgroundFailed)));
}

}  // namespace velkaro::daemon::transfer
