#pragma once
// The COM plumbing that the virtual-file data object and stream share: an
// identity part (IUnknown and IInspectable, also answering IAgileObject,
// which adds no methods), one working interface `Part`, weak-reference
// support, and a reference count that weak references can resolve against.

#include <memory>
#include <new>

#include "daemon/virtual_files/strong_count.hpp"
#include "daemon/virtual_files/windows/com_interfaces.hpp"

namespace velkaro::daemon::virtual_files {

// What an object and its weak references share: the count, and the object's
// identity while that count is above 0.
struct ComLifetime {
  StrongCount strong;
  IInspectable* identity = nullptr;
};

// A weak reference of our own, with its own count; it keeps the shared
// lifetime, never the object.
class WeakReference final : public WeakReferenceInterface {
 public:
  explicit WeakReference(std::shared_ptr<ComLifetime> lifetime) : lifetime_(std::move(lifetime)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return count_.add(); }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** object) override;

 private:
  ~WeakReference() = default;
  std::shared_ptr<ComLifetime> lifetime_;
  StrongCount count_;
};

// Whether a caller passed no interface id. A reference is never null to the
// compiler, so the address is hidden from it first; callers written in C
// can still pass one.
inline bool is_null_iid(REFIID riid) {
  const void* address = &riid;
  asm("" : "+r"(address));
  return address == nullptr;
}

template <typename Part>
class ComObject : public IInspectable, public WeakReferenceSourceInterface, public Part {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr || is_null_iid(riid)) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == kIidInspectable || riid == kIidAgileObject) {
      *out = static_cast<IInspectable*>(this);
    } else if (riid == kIidWeakReferenceSource) {
      *out = static_cast<WeakReferenceSourceInterface*>(this);
    } else if (is_part(riid)) {
      *out = static_cast<Part*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return lifetime_->strong.add(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = lifetime_->strong.release();
    if (left == 0) delete this;
    return left;
  }

  // IInspectable: no interface ids, no class name, base trust.
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    if (count == nullptr || iids == nullptr) return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;  // the empty string
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    if (level == nullptr) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetWeakReference(WeakReferenceInterface** reference) override {
    if (reference == nullptr) return E_POINTER;
    *reference = new (std::nothrow) WeakReference(lifetime_);
    return *reference != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 protected:
  ComObject() : lifetime_(std::make_shared<ComLifetime>()) {
    lifetime_->identity = static_cast<IInspectable*>(this);
  }
  virtual ~ComObject() = default;
  // Whether `riid` names `Part` or one of its bases.
  virtual bool is_part(REFIID riid) const = 0;

 private:
  std::shared_ptr<ComLifetime> lifetime_;
};

}  // namespace velkaro::daemon::virtual_files
