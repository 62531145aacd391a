#include "daemon/virtual_files/windows/com_object.hpp"

namespace velkaro::daemon::virtual_files {

HRESULT STDMETHODCALLTYPE WeakReference::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr || is_null_iid(riid)) return E_POINTER;
  *out = nullptr;
  if (riid != IID_IUnknown && riid != kIidWeakReference) return E_NOINTERFACE;
  *out = static_cast<WeakReferenceInterface*>(this);
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE WeakReference::Release() {
  const ULONG left = count_.release();
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE WeakReference::Resolve(REFIID riid, IInspectable** object) {
  if (object == nullptr || is_null_iid(riid)) return E_POINTER;
  *object = nullptr;
  // A reference of our own first, so the object cannot go away while it is
  // asked; none once its last holder has let go.
  if (!lifetime_->strong.try_add()) return S_OK;
  IInspectable* identity = lifetime_->identity;
  const HRESULT result = identity->QueryInterface(riid, reinterpret_cast<void**>(object));
  identity->Release();
  return result;
}

}  // namespace velkaro::daemon::virtual_files
