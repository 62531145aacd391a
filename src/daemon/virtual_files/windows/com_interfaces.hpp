#pragma once
// COM interfaces and interface ids that the virtual-file objects answer to
// and that the mingw-w64 headers of the build system do not all declare:
// the weak-reference pair, and the ids of IInspectable and IAgileObject.

#include <inspectable.h>
#include <objidl.h>
#include <unknwn.h>

namespace velkaro::daemon::virtual_files {

// {AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90}
inline constexpr IID kIidInspectable = {
    0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
// {94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90}
inline constexpr IID kIidAgileObject = {
    0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
// {00000037-0000-0000-C000-000000000046}
inline constexpr IID kIidWeakReference = {
    0x00000037, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000038-0000-0000-C000-000000000046}
inline constexpr IID kIidWeakReferenceSource = {
    0x00000038, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// A reference that does not keep its object alive; Resolve gives a new
// reference while the object lives, and a null pointer with S_OK after.
struct WeakReferenceInterface : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** object) = 0;
};

// Hands out weak references to the object it belongs to.
struct WeakReferenceSourceInterface : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetWeakReference(WeakReferenceInterface** reference) = 0;
};

}  // namespace velkaro::daemon::virtual_files
