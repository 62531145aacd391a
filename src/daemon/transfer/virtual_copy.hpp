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

// Starts the copy's pull and puts the copy on the clipboard as virtual files
// read through it; the result is the copy's summary. Any failure ends the
// pull at once, and the caller fetches the copy whole instead. Where the
// system has no virtual files it fails at once with "virtual files are not
// offered on this system", before any pull starts.
asio::awaitable<Result<std::string>> offer_virtual_copy(std::span<const std::uint8_t> content,
                                                        const DataConnector& connector,
                                                        const CopyHandles& handles);

}  // namespace velkaro::daemon::transfer
