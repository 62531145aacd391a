#pragma once
// The COM and OLE values that the virtual-file object and stream answer
// with and look at, as plain integers, so that their decisions build and run
// on every system. The Windows glue checks them against the system headers.

#include <cstdint>

namespace velkaro::daemon::virtual_files {

using HResult = std::int32_t;

constexpr HResult hresult(std::uint32_t bits) { return static_cast<HResult>(bits); }

inline constexpr HResult kSOk = 0;
inline constexpr HResult kSFalse = 1;
inline constexpr HResult kENotImpl = hresult(0x80004001);
inline constexpr HResult kENoInterface = hresult(0x80004002);
inline constexpr HResult kEPointer = hresult(0x80004003);
inline constexpr HResult kOleEAdviseNotSupported = hresult(0x80040003);
inline constexpr HResult kDvEFormatEtc = hresult(0x80040064);
inline constexpr HResult kDvELindex = hresult(0x80040068);
inline constexpr HResult kDvEDvAspect = hresult(0x8004006B);
inline constexpr HResult kStgEInvalidFunction = hresult(0x80030001);
inline constexpr HResult kStgEAccessDenied = hresult(0x80030005);
inline constexpr HResult kStgEInvalidPointer = hresult(0x80030009);
// The Win32 error ERROR_UNEXP_NET_ERR (59) as an HRESULT.
inline constexpr HResult kUnexpectedNetworkError = hresult(0x8007003B);

inline constexpr std::uint32_t kDvAspectContent = 1;
inline constexpr std::uint32_t kDvAspectThumbnail = 2;
inline constexpr std::uint32_t kTymedHGlobal = 1;
inline constexpr std::uint32_t kTymedIStream = 4;
inline constexpr std::uint32_t kDataDirGet = 1;
inline constexpr std::uint32_t kDataDirSet = 2;
inline constexpr std::uint16_t kCfDibV5 = 17;

inline constexpr std::uint32_t kStreamSeekSet = 0;
inline constexpr std::uint32_t kStreamSeekCur = 1;
inline constexpr std::uint32_t kStreamSeekEnd = 2;
inline constexpr std::uint32_t kStatFlagNoName = 1;

// DROPEFFECT_COPY: what "Preferred DropEffect" asks of the pasting program.
inline constexpr std::uint32_t kDropEffectCopy = 1;

}  // namespace velkaro::daemon::virtual_files
