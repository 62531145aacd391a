#include "daemon/virtual_files/windows/virtual_file_stream.hpp"

#include <shlwapi.h>

#include <new>

#include "daemon/virtual_files/windows/com_object.hpp"

namespace velkaro::daemon::virtual_files {

namespace {

class VirtualFileStream final : public ComObject<IStream> {
 public:
  explicit VirtualFileStream(FileStreamState state) : state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    try {
      std::uint32_t done = 0;
      const HRESULT result = state_.read(pv, cb, &done);
      if (SUCCEEDED(result) && pcbRead != nullptr) *pcbRead = done;
      return result;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                 ULARGE_INTEGER* plibNewPosition) override {
    std::uint64_t position = 0;
    const HRESULT result = state_.seek(dlibMove.QuadPart, dwOrigin, &position);
    if (result == S_OK && plibNewPosition != nullptr) plibNewPosition->QuadPart = position;
    return result;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
    LPOLESTR name = nullptr;
    if ((grfStatFlag & STATFLAG_NONAME) == 0) {
      const HRESULT copied =
          SHStrDupW(reinterpret_cast<const wchar_t*>(state_.name().c_str()), &name);
      if (FAILED(copied)) return copied;
    }
    *pstatstg = STATSTG{};
    pstatstg->pwcsName = name;
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = state_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  bool is_part(REFIID riid) const override {
    return riid == IID_IStream || riid == IID_ISequentialStream;
  }

  FileStreamState state_;
};

}  // namespace

IStream* create_virtual_file_stream(FileStreamState state) {
  return new (std::nothrow) VirtualFileStream(std::move(state));
}

}  // namespace velkaro::daemon::virtual_files
