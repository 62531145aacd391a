// The data object and its streams through their real COM vtables, in this
// process: the calls a pasting program makes, the interfaces it may ask
// for, and the weak reference it may keep.

#include "daemon/virtual_files/windows/virtual_data_object.hpp"

#include <gtest/gtest.h>
#include <ole2.h>
#include <shlobj.h>

#include <string>

#include "daemon/virtual_files/windows/com_interfaces.hpp"
#include "daemon/virtual_files/windows/virtual_file_stream.hpp"
#include "log_lines.hpp"
#include "virtual_fixture.hpp"

namespace velkaro::daemon::virtual_files {
namespace {

using testing::Bytes;

// Releases what it holds when the test ends, also after a failed check.
template <typename T>
struct Held {
  T* p = nullptr;
  Held() = default;
  explicit Held(T* raw) : p(raw) {}
  Held(const Held&) = delete;
  ~Held() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T** put() { return &p; }
  void** put_void() { return reinterpret_cast<void**>(&p); }
};

CLIPFORMAT format_id(const wchar_t* name) {
  return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name));
}

FORMATETC request(CLIPFORMAT format, DWORD tymed, LONG index = -1,
                  DWORD aspect = DVASPECT_CONTENT) {
  return FORMATETC{format, nullptr, aspect, index, tymed};
}

Bytes global_contents(const STGMEDIUM& medium) {
  const auto* at = static_cast<const std::uint8_t*>(GlobalLock(medium.hGlobal));
  Bytes out(at, at + GlobalSize(medium.hGlobal));
  GlobalUnlock(medium.hGlobal);
  return out;
}

// The references held on `object` right now, by adding one and letting go.
ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

class VirtualDataObjectWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
};

TEST_F(VirtualDataObjectWindowsTest, AnswersEveryInterfaceFromOneIdentity) {
  Held<IDataObject> object(create_virtual_data_object(testing::folder_with_file()));
  ASSERT_TRUE(object.p);
  Held<IUnknown> identity;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
  for (const IID* iid : {&kIidInspectable, &kIidAgileObject}) {
    Held<IUnknown> same;
    ASSERT_EQ(object->QueryInterface(*iid, same.put_void()), S_OK);
    EXPECT_EQ(same.p, identity.p);
  }
  Held<IDataObject> data;
  ASSERT_EQ(identity->QueryInterface(IID_IDataObject, data.put_void()), S_OK);
  EXPECT_EQ(data.p, object.p);
  Held<WeakReferenceSourceInterface> source;
  ASSERT_EQ(object->QueryInterface(kIidWeakReferenceSource, source.put_void()), S_OK);
  ASSERT_TRUE(source.p);
  // Every interface still held counts one reference, the creator's too.
  EXPECT_EQ(references(identity.p), 4u);

  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  const IID* no_iid = nullptr;
  EXPECT_EQ(object->QueryInterface(*no_iid, &none), E_POINTER);

  auto* inspectable = reinterpret_cast<IInspectable*>(identity.p);
  ULONG count = 9;
  IID* iids = reinterpret_cast<IID*>(1);
  EXPECT_EQ(inspectable->GetIids(&count, &iids), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(iids, nullptr);
  HSTRING name = reinterpret_cast<HSTRING>(1);
  EXPECT_EQ(inspectable->GetRuntimeClassName(&name), S_OK);
  EXPECT_EQ(name, nullptr);
  TrustLevel trust = FullTrust;
  EXPECT_EQ(inspectable->GetTrustLevel(&trust), S_OK);
  EXPECT_EQ(trust, BaseTrust);
}

TEST_F(VirtualDataObjectWindowsTest, AWeakReferenceResolvesUntilTheLastReleaseAndNotAfter) {
  IDataObject* object = create_virtual_data_object(testing::folder_with_file());
  ASSERT_TRUE(object);
  Held<WeakReferenceInterface> weak;
  {
    Held<WeakReferenceSourceInterface> source;
    ASSERT_EQ(object->QueryInterface(kIidWeakReferenceSource, source.put_void()), S_OK);
    ASSERT_EQ(source->GetWeakReference(weak.put()), S_OK);
  }
  ASSERT_TRUE(weak.p);
  {
    IInspectable* resolved = nullptr;
    ASSERT_EQ(weak->Resolve(IID_IDataObject, &resolved), S_OK);
    EXPECT_EQ(static_cast<void*>(resolved), static_cast<void*>(object));
    // The resolved reference keeps the object when its creator lets go.
    EXPECT_EQ(object->Release(), 1u);
    FORMATETC f = request(format_id(L"Preferred DropEffect"), TYMED_HGLOBAL);
    EXPECT_EQ(reinterpret_cast<IDataObject*>(resolved)->QueryGetData(&f), S_OK);
    EXPECT_EQ(resolved->Release(), 0u);
  }
  IInspectable* gone = reinterpret_cast<IInspectable*>(1);
  EXPECT_EQ(weak->Resolve(IID_IDataObject, &gone), S_OK);
  EXPECT_EQ(gone, nullptr);
  Held<IUnknown> weak_identity;
  EXPECT_EQ(weak->QueryInterface(kIidWeakReference, weak_identity.put_void()), S_OK);
}

TEST_F(VirtualDataObjectWindowsTest, GetDataHandsOutTheDescriptorTheDropEffectAndStreams) {
  Held<IDataObject> object(create_virtual_data_object(testing::folder_with_file()));
  ASSERT_TRUE(object.p);
  const CLIPFORMAT descriptor = format_id(L"FileGroupDescriptorW");
  const CLIPFORMAT contents = format_id(L"FileContents");
  const CLIPFORMAT effect = format_id(L"Preferred DropEffect");

  STGMEDIUM medium{};
  FORMATETC f = request(descriptor, TYMED_HGLOBAL);
  ASSERT_EQ(object->GetData(&f, &medium), S_OK);
  EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  EXPECT_EQ(medium.pUnkForRelease, nullptr);
  const Bytes block = global_contents(medium);
  ReleaseStgMedium(&medium);
  ASSERT_GE(block.size(), 1188u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 1188), testing::folder_with_file().descriptor);

  f = request(effect, TYMED_HGLOBAL);
  ASSERT_EQ(object->GetData(&f, &medium), S_OK);
  const Bytes value = global_contents(medium);
  ReleaseStgMedium(&medium);
  ASSERT_GE(value.size(), 4u);
  EXPECT_EQ(Bytes(value.begin(), value.begin() + 4), (Bytes{1, 0, 0, 0}));

  struct Refused {
    FORMATETC f;
    HRESULT get, query;
  };
  const Refused refused[] = {
      {request(contents, TYMED_ISTREAM, -1), DV_E_LINDEX, S_OK},
      {request(contents, TYMED_ISTREAM, 0), DV_E_LINDEX, S_OK},  // the folder
      {request(contents, TYMED_ISTREAM, 2), DV_E_LINDEX, S_OK},  // the count
      {request(contents, TYMED_HGLOBAL, 1), DV_E_FORMATETC, DV_E_FORMATETC},
      {request(contents, TYMED_ISTREAM, 1, DVASPECT_THUMBNAIL), DV_E_DVASPECT, DV_E_DVASPECT},
      {request(format_id(L"PNG"), TYMED_HGLOBAL), DV_E_FORMATETC, DV_E_FORMATETC},
      {request(CF_DIBV5, TYMED_HGLOBAL), DV_E_FORMATETC, DV_E_FORMATETC},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(::testing::Message() << r.f.cfFormat << " " << r.f.lindex << " " << r.f.tymed);
    FORMATETC copy = r.f;
    EXPECT_EQ(object->GetData(&copy, &medium), r.get);
    EXPECT_EQ(object->QueryGetData(&copy), r.query);
  }
  EXPECT_EQ(object->GetData(nullptr, &medium), E_POINTER);
  EXPECT_EQ(object->QueryGetData(nullptr), E_POINTER);
  EXPECT_EQ(object->GetDataHere(&f, &medium), E_NOTIMPL);
  EXPECT_EQ(object->SetData(&f, &medium, FALSE), E_NOTIMPL);
  FORMATETC canonical{};
  EXPECT_EQ(object->GetCanonicalFormatEtc(&f, &canonical), E_NOTIMPL);
  DWORD connection = 0;
  EXPECT_EQ(object->DAdvise(&f, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(object->DUnadvise(0), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(object->EnumDAdvise(nullptr), OLE_E_ADVISENOTSUPPORTED);

  // Each request makes a new stream, which outlives the object.
  f = request(contents, TYMED_ISTREAM, 1);
  STGMEDIUM first{}, second{};
  ASSERT_EQ(object->GetData(&f, &first), S_OK);
  ASSERT_EQ(object->GetData(&f, &second), S_OK);
  EXPECT_EQ(first.tymed, static_cast<DWORD>(TYMED_ISTREAM));
  EXPECT_EQ(first.pUnkForRelease, nullptr);
  EXPECT_NE(first.pstm, second.pstm);
  ReleaseStgMedium(&second);
  object.p->Release();
  object.p = nullptr;
  char buffer[8] = {};
  ULONG done = 0;
  EXPECT_EQ(first.pstm->Read(buffer, sizeof buffer, &done), S_FALSE);
  EXPECT_EQ(std::string(buffer, done), "hello");
  ReleaseStgMedium(&first);
}

std::vector<FORMATETC> enumerated(IDataObject* object) {
  Held<IEnumFORMATETC> formats;
  EXPECT_EQ(object->EnumFormatEtc(DATADIR_GET, formats.put()), S_OK);
  std::vector<FORMATETC> out;
  if (!formats.p) return out;
  FORMATETC f{};
  while (formats->Next(1, &f, nullptr) == S_OK) out.push_back(f);
  return out;
}

TEST_F(VirtualDataObjectWindowsTest, EnumeratesThreeFormatsOrFiveWithPngFirst) {
  Held<IDataObject> files(create_virtual_data_object(testing::folder_with_file()));
  Held<IDataObject> image(
      create_virtual_data_object(testing::image_content(2, 1, testing::red_green_png())));
  ASSERT_TRUE(files.p && image.p);
  const auto listed_files = enumerated(files.p);
  ASSERT_EQ(listed_files.size(), 3u);
  EXPECT_EQ(listed_files[0].cfFormat, format_id(L"FileGroupDescriptorW"));
  EXPECT_EQ(listed_files[1].cfFormat, format_id(L"FileContents"));
  EXPECT_EQ(listed_files[1].tymed, static_cast<DWORD>(TYMED_ISTREAM));
  EXPECT_EQ(listed_files[2].cfFormat, format_id(L"Preferred DropEffect"));
  for (const auto& f : listed_files) {
    EXPECT_EQ(f.lindex, -1);
    EXPECT_EQ(f.dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
    EXPECT_EQ(f.ptd, nullptr);
  }
  const auto listed_image = enumerated(image.p);
  ASSERT_EQ(listed_image.size(), 5u);
  EXPECT_EQ(listed_image[0].cfFormat, format_id(L"PNG"));
  EXPECT_EQ(listed_image[1].cfFormat, CF_DIBV5);

  IEnumFORMATETC* none = nullptr;
  EXPECT_EQ(files->EnumFormatEtc(DATADIR_SET, &none), E_NOTIMPL);
  EXPECT_EQ(files->EnumFormatEtc(DATADIR_GET, nullptr), E_POINTER);
}

TEST_F(VirtualDataObjectWindowsTest, AnImageGivesItsPngAndABitmapOrRefusesTheBitmapEachTime) {
  const Bytes png = testing::red_green_png();
  Held<IDataObject> image(create_virtual_data_object(testing::image_content(2, 1, png)));
  ASSERT_TRUE(image.p);
  STGMEDIUM medium{};
  FORMATETC f = request(format_id(L"PNG"), TYMED_HGLOBAL);
  ASSERT_EQ(image->GetData(&f, &medium), S_OK);
  const Bytes given = global_contents(medium);
  ReleaseStgMedium(&medium);
  ASSERT_GE(given.size(), png.size());
  EXPECT_EQ(Bytes(given.begin(), given.begin() + png.size()), png);
  f = request(CF_DIBV5, TYMED_HGLOBAL);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(image->GetData(&f, &medium), S_OK);
    const Bytes dib = global_contents(medium);
    ReleaseStgMedium(&medium);
    ASSERT_GE(dib.size(), 132u);
    EXPECT_EQ(Bytes(dib.begin() + 124, dib.begin() + 132), (Bytes{0, 0, 255, 255, 0, 255, 0, 128}));
  }

  velkaro::testing::LogLines log;
  Held<IDataObject> broken(create_virtual_data_object(testing::image_content(2, 1, Bytes{1, 2})));
  ASSERT_TRUE(broken.p);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(broken->GetData(&f, &medium), DV_E_FORMATETC);
  EXPECT_TRUE(log.has("debug The image could not be rendered as a bitmap: "));
}

TEST_F(VirtualDataObjectWindowsTest, TheStreamReadsSeeksAndStatsThroughItsVtable) {
  Held<IStream> stream(create_virtual_file_stream(
      FileStreamState::in_memory(std::u16string(u"f.bin\0", 6), 0, testing::hundred_bytes(), 100)));
  ASSERT_TRUE(stream.p);
  Held<ISequentialStream> sequential;
  ASSERT_EQ(stream->QueryInterface(IID_ISequentialStream, sequential.put_void()), S_OK);
  EXPECT_EQ(static_cast<void*>(sequential.p), static_cast<void*>(stream.p));
  for (const IID* iid : {&kIidInspectable, &kIidAgileObject, &kIidWeakReferenceSource}) {
    Held<IUnknown> part;
    EXPECT_EQ(stream->QueryInterface(*iid, part.put_void()), S_OK);
  }
  Held<IUnknown> none;
  EXPECT_EQ(stream->QueryInterface(IID_IDataObject, none.put_void()), E_NOINTERFACE);

  LARGE_INTEGER move{};
  ULARGE_INTEGER at{};
  move.QuadPart = 95;
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 95u);
  std::uint8_t buffer[16] = {};
  ULONG done = 0;
  EXPECT_EQ(stream->Read(buffer, 10, &done), S_FALSE);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(buffer[0], 95);
  EXPECT_EQ(buffer[4], 99);
  move.QuadPart = 200;
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(stream->Read(buffer, 10, &done), S_FALSE);
  EXPECT_EQ(done, 0u);
  move.QuadPart = -1;
  at.QuadPart = 7;
  EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, &at), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(at.QuadPart, 7u);
  EXPECT_EQ(stream->Seek(move, 3, &at), STG_E_INVALIDFUNCTION);
  move.QuadPart = 0;
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 100u);
  EXPECT_EQ(stream->Read(nullptr, 1, &done), STG_E_INVALIDPOINTER);

  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  ASSERT_TRUE(stat.pwcsName);
  EXPECT_EQ(std::wstring(stat.pwcsName), L"f.bin");
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.cbSize.QuadPart, 100u);
  CoTaskMemFree(stat.pwcsName);
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(stream->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);

  ULONG written = 0;
  EXPECT_EQ(stream->Write(buffer, 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{}), STG_E_ACCESSDENIED);
  EXPECT_EQ(stream->CopyTo(nullptr, ULARGE_INTEGER{}, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(stream->Revert(), S_OK);
  EXPECT_EQ(stream->LockRegion(ULARGE_INTEGER{}, ULARGE_INTEGER{}, 0), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->UnlockRegion(ULARGE_INTEGER{}, ULARGE_INTEGER{}, 0), STG_E_INVALIDFUNCTION);
  IStream* clone = nullptr;
  EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
}

}  // namespace
}  // namespace velkaro::daemon::virtual_files
