#include "daemon/virtual_files/windows/global_bytes.hpp"

#include <windows.h>

#include <cstring>

namespace velkaro::daemon::virtual_files {

std::expected<STGMEDIUM, HRESULT> global_bytes(std::span<const std::uint8_t> bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block == nullptr) return std::unexpected(HRESULT_FROM_WIN32(GetLastError()));
  void* at = GlobalLock(block);
  if (at == nullptr) {
    const HRESULT failure = HRESULT_FROM_WIN32(GetLastError());
    GlobalFree(block);
    return std::unexpected(failure);
  }
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  // 0 from the unlock only says the block is no longer locked.
  GlobalUnlock(block);
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  medium.pUnkForRelease = nullptr;
  return medium;
}

}  // namespace velkaro::daemon::virtual_files
