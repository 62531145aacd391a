#pragma once
// Receiving a copy of files whole before it is pasted: every file of the
// copy comes over one data connection into a fresh folder of the clipboard
// cache, the desktop program sees the progress, and at the end the copy's
// top-level files and folders go on the clipboard as a file list.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "daemon/transfer/copy_handles.hpp"
#include "daemon/transfer/data_connector.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

// Two buffers of this size carry every fetched file: one is filled from the
// connection while the other is written.
inline constexpr std::size_t kReceiveBufferSize = 262'144;
// Requests sent ahead of the file being received.
inline constexpr std::size_t kRequestsAhead = 32;

// What a receive asks of this machine besides the copy's handles; tests
// drive the clock and give a folder and a free space of their own.
struct ReceiveSurroundings {
  runtime::Clock* clock = &runtime::system_clock();
  // None: the clipboard cache folder.
  std::function<Result<std::filesystem::path>()> cache_dir;
  // None: what the volume of the cache folder has free.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;
};

// "the copy takes <total>, and only <free> are free here"
std::string short_of_space(std::uint64_t total, std::uint64_t free);

// Receives the copy (an encoded ClipboardContent with an offer id) and puts
// it on the clipboard. It reports only through the log ring and events: on
// success the final copyProgress {name, total, total}, "Pasteable here: …"
// and the notice "Copy ready to paste"; on failure the empty copyProgress,
// "Not received: …" and the notice "Copy didn't arrive", files written so
// far kept. Aborted, it stops at its next wait and reports nothing.
asio::awaitable<void> receive_copy_files(std::shared_ptr<const std::vector<std::uint8_t>> copy,
                                         DataConnector connector, CopyHandles handles,
                                         ReceiveSurroundings surroundings = {});

}  // namespace velkaro::daemon::transfer
