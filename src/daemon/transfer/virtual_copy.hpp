#pragma once
// Offering a received copy of files on the clipboard as virtual files, whose
// contents are pulled from the machine that has them while the user pastes.

#include <cstdint>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

#include "daemon/transfer/copy_handles.hpp"
#include "daemon/transfer/data_connector.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

// Puts the copy on the clipboard as virtual files and gives its summary.
// This build has no virtual files on any system: it always fails with
// "virtual files are not offered on this system", and the caller fetches
// the copy whole instead.
asio::awaitable<Result<std::string>> offer_virtual_copy(std::span<const std::uint8_t> content,
                                                        const DataConnector& connector,
                                                        const CopyHandles& handles);

}  // namespace velkaro::daemon::transfer
