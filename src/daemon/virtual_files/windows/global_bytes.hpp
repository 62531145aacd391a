#pragma once
// Bytes handed to a pasting program in movable global memory.

#include <objidl.h>

#include <cstdint>
#include <expected>
#include <span>

namespace velkaro::daemon::virtual_files {

// A TYMED_HGLOBAL medium holding a copy of `bytes`, owned by the caller;
// or the HRESULT of the allocation or lock that failed.
std::expected<STGMEDIUM, HRESULT> global_bytes(std::span<const std::uint8_t> bytes);

}  // namespace velkaro::daemon::virtual_files
