#include "daemon/virtual_files/windows/virtual_data_object.hpp"

#include <shlobj.h>

#include <new>
#include <variant>
#include <vector>

#include "daemon/virtual_files/virtual_formats.hpp"
#include "daemon/virtual_files/windows/com_object.hpp"
#include "daemon/virtual_files/windows/global_bytes.hpp"
#include "daemon/virtual_files/windows/register_virtual_formats.hpp"
#include "daemon/virtual_files/windows/virtual_file_stream.hpp"

namespace velkaro::daemon::virtual_files {

namespace {

FormatRequest format_request(const FORMATETC& f) {
  return {static_cast<std::uint16_t>(f.cfFormat), f.dwAspect, f.lindex, f.tymed};
}

class VirtualDataObject final : public ComObject<IDataObject> {
 public:
  explicit VirtualDataObject(VirtualContent content) : content_(std::move(content)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override {
    if (pformatetcIn == nullptr || pmedium == nullptr) return E_POINTER;
    try {
      auto format =
          format_matches(content_, format_request(*pformatetcIn), register_virtual_formats());
      if (!format) return format.error();
      auto data = virtual_data(content_, *format);
      if (!data) return data.error();
      if (auto* global = std::get_if<GlobalData>(&*data)) {
        auto medium = global_bytes(global->bytes);
        if (!medium) return medium.error();
        *pmedium = *medium;
        return S_OK;
      }
      IStream* stream = create_virtual_file_stream(std::move(std::get<StreamData>(*data).stream));
      if (stream == nullptr) return E_OUTOFMEMORY;
      *pmedium = STGMEDIUM{};
      pmedium->tymed = TYMED_ISTREAM;
      pmedium->pstm = stream;
      pmedium->pUnkForRelease = nullptr;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pformatetc) override {
    if (pformatetc == nullptr) return E_POINTER;
    auto format = format_matches(content_, format_request(*pformatetc), register_virtual_formats());
    return format ? S_OK : format.error();
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD dwDirection,
                                          IEnumFORMATETC** ppenumFormatEtc) override {
    if (ppenumFormatEtc == nullptr) return E_POINTER;
    *ppenumFormatEtc = nullptr;
    try {
      auto listed = listed_formats(content_, dwDirection, register_virtual_formats());
      if (!listed) return listed.error();
      std::vector<FORMATETC> formats;
      formats.reserve(listed->size());
      for (const auto& f : *listed) {
        formats.push_back(FORMATETC{f.format, nullptr, f.aspect, f.index, f.media});
      }
      return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(),
                                   ppenumFormatEtc);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  bool is_part(REFIID riid) const override { return riid == IID_IDataObject; }

  VirtualContent content_;
};

}  // namespace

IDataObject* create_virtual_data_object(VirtualContent content) {
  try {
    return new VirtualDataObject(std::move(content));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace velkaro::daemon::virtual_files
