// clip-probe paste DIR [--read BYTES]: pastes the virtual files on the
// clipboard into DIR as a program would, reading each file's stream in
// pieces of BYTES (default 65536). Prints "PASTED <files> files <bytes>".

#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>
#include <windows.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "daemon/files/copy_names.hpp"
#include "probe_output.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::tools::clip_probe {
namespace {

namespace fs = std::filesystem;

std::string hresult_hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

int paste_error(const std::string& text) {
  std::cout << "ERROR " << escape_line(text) << "\n";
  return 1;
}

// Releases a COM interface when it goes out of scope.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
};

struct Medium {
  STGMEDIUM m{};
  ~Medium() { ::ReleaseStgMedium(&m); }
};

// The target of a descriptor name under `dir`, or an error for a name that
// would leave it (a root, a drive, "..", a stream name and the like).
Result<fs::path> target_of(const fs::path& dir, const wchar_t* name) {
  std::string relative = runtime::from_wide(name);
  for (auto& c : relative) {
    if (c == '\\') c = '/';
  }
  return daemon::files::check_file_name(dir, relative);
}

int paste(const fs::path& dir, std::size_t piece) {
  Held<IDataObject> object;
  if (const HRESULT got = ::OleGetClipboard(&object.p); FAILED(got) || !object.p) {
    return paste_error("OleGetClipboard failed: " + hresult_hex(got));
  }
  const auto descriptor_format =
      static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"FileGroupDescriptorW"));
  const auto contents_format = static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"FileContents"));

  FORMATETC asked{descriptor_format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  Medium descriptor;
  if (const HRESULT got = object.p->GetData(&asked, &descriptor.m); FAILED(got)) {
    return paste_error("no file group descriptor: " + hresult_hex(got));
  }
  if (descriptor.m.tymed != TYMED_HGLOBAL) return paste_error("the descriptor is not in memory");
  const SIZE_T size = ::GlobalSize(descriptor.m.hGlobal);
  std::vector<std::uint8_t> block(size);
  if (void* locked = ::GlobalLock(descriptor.m.hGlobal)) {
    std::memcpy(block.data(), locked, size);
    ::GlobalUnlock(descriptor.m.hGlobal);
  }
  if (block.size() < sizeof(UINT)) return paste_error("the descriptor is too short");
  UINT count = 0;
  std::memcpy(&count, block.data(), sizeof count);
  if ((block.size() - sizeof(UINT)) / sizeof(FILEDESCRIPTORW) < count) {
    return paste_error("the descriptor lists more files than it holds");
  }

  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::vector<char> buffer(piece);
  for (UINT i = 0; i < count; ++i) {
    FILEDESCRIPTORW entry;
    std::memcpy(&entry, block.data() + sizeof(UINT) + i * sizeof(FILEDESCRIPTORW), sizeof entry);
    entry.cFileName[MAX_PATH - 1] = L'\0';
    auto target = target_of(dir, entry.cFileName);
    if (!target) return paste_error(target.error().text());
    std::error_code ec;
    if ((entry.dwFlags & FD_ATTRIBUTES) && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      fs::create_directories(*target, ec);
      if (ec) return paste_error(ec.message());
      continue;
    }
    fs::create_directories(target->parent_path(), ec);
    if (ec) return paste_error(ec.message());
    FORMATETC file{contents_format, nullptr, DVASPECT_CONTENT, static_cast<LONG>(i), TYMED_ISTREAM};
    Medium stream;
    if (const HRESULT got = object.p->GetData(&file, &stream.m); FAILED(got)) {
      return paste_error("no stream for file " + std::to_string(i) + ": " + hresult_hex(got));
    }
    if (stream.m.tymed != TYMED_ISTREAM || !stream.m.pstm) {
      return paste_error("file " + std::to_string(i) + " is not a stream");
    }
    std::ofstream out(*target, std::ios::binary | std::ios::trunc);
    if (!out) return paste_error("cannot write " + path_text(*target));
    for (;;) {
      ULONG read = 0;
      const HRESULT got =
          stream.m.pstm->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
      if (FAILED(got)) {
        return paste_error("reading file " + std::to_string(i) + " failed: " + hresult_hex(got));
      }
      if (read > buffer.size()) return paste_error("a read gave more bytes than asked for");
      if (read == 0) break;
      out.write(buffer.data(), read);
      bytes += read;
    }
    out.close();
    if (!out) return paste_error("cannot write " + path_text(*target));
    ++files;
  }
  std::cout << "PASTED " << files << " files " << bytes << "\n";
  return 0;
}

}  // namespace

int run_paste(Args args) {
  std::size_t piece = 65'536;
  if (args.empty()) {
    std::cerr << "usage: clip-probe paste DIR [--read BYTES]\n";
    return 2;
  }
  const fs::path dir = path_of_text(args[0]);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--read" && i + 1 < args.size()) {
      const auto text = args[++i];
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), piece);
      if (ec != std::errc() || end != text.data() + text.size() || piece == 0 ||
          piece > 0x7FFF'FFFF) {
        std::cerr << "clip-probe paste: --read takes a number of bytes\n";
        return 2;
      }
    } else {
      std::cerr << "usage: clip-probe paste DIR [--read BYTES]\n";
      return 2;
    }
  }
  if (const HRESULT started = ::OleInitialize(nullptr); FAILED(started)) {
    return paste_error("OLE did not start: " + hresult_hex(started));
  }
  const int code = paste(dir, piece);
  ::OleUninitialize();
  return code;
}

}  // namespace velkaro::tools::clip_probe
