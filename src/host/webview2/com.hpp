// Owning wrappers and hand-written handler objects for the WebView2 COM interfaces. mingw-w64's
// WRL has ComPtr but no RuntimeClass or Callback, so completion and event handlers are made
// here: one small class per interface, forwarding Invoke to a function object.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "WebView2.h"
#include "os/win32.hpp"

namespace velko::host::webview2 {

using Microsoft::WRL::ComPtr;

// Every text handed to the window system and the webview is the program's own UTF-8 or
// what the channel produced from valid JSON, so a failed conversion would be a fault of ours;
// it gives an empty text rather than a crash.
inline std::wstring to_wide(std::string_view text) {
  auto wide = os::widen(text);
  return wide ? std::move(*wide) : std::wstring();
}

// A string the callee allocated with CoTaskMemAlloc.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(text_);
    text_ = nullptr;
    return &text_;
  }
  const wchar_t* get() const { return text_ ? text_ : L""; }

 private:
  LPWSTR text_ = nullptr;
};

// A request header's value; empty when the request has none.
inline std::string header_value(ICoreWebView2HttpRequestHeaders* headers, const wchar_t* name) {
  BOOL present = FALSE;
  if (!headers || FAILED(headers->Contains(name, &present)) || !present) return {};
  CoTaskString value;
  return SUCCEEDED(headers->GetHeader(name, value.put())) ? os::narrow(value.get()) : std::string();
}

// Copies `text` into memory the caller frees with CoTaskMemFree, as the interfaces' getters
// must.
inline HRESULT co_task_copy(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  auto bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// `object` as the interface `iid` names, or null where it has no such interface (a runtime
// older than the SDK, or an object that is gone).
template <class Interface>
ComPtr<Interface> query(IUnknown* object, const IID& iid) {
  ComPtr<Interface> result;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
  return result;
}

// Reference counting and QueryInterface for an object that implements the interfaces Is.
template <class... Is>
class ComObject : public Is... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(static_cast<first_interface*>(this));
    } else {
      find_interface<Is...>(riid, out);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit ComObject(std::array<IID, sizeof...(Is)> iids) : iids_(iids) {}
  virtual ~ComObject() = default;

 private:
  template <class... T>
  struct First;
  template <class T, class... Rest>
  struct First<T, Rest...> {
    using type = T;
  };
  using first_interface = typename First<Is...>::type;

  template <class I, class... Rest>
  void find_interface(REFIID riid, void** out, std::size_t index = 0) {
    if (IsEqualIID(riid, iids_[index])) {
      *out = static_cast<I*>(this);
      return;
    }
    if constexpr (sizeof...(Rest) > 0) find_interface<Rest...>(riid, out, index + 1);
  }

  std::array<IID, sizeof...(Is)> iids_;
  std::atomic<ULONG> references_{1};
};

template <class Interface, class Signature>
class Handler;

// A handler whose Invoke calls `function`. Exceptions stop here: nothing may unwind into the
// webview's code.
template <class Interface, class... Args>
class Handler<Interface, HRESULT(Args...)> final : public ComObject<Interface> {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> function)
      : ComObject<Interface>({iid}), function_(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override {
    try {
      return function_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  std::function<HRESULT(Args...)> function_;
};

// Makes a handler of `Interface` with one reference, owned by the returned pointer.
template <class Interface, class... Args, class F>
ComPtr<Interface> make_handler(const IID& iid, F&& function) {
  ComPtr<Interface> handler;
  handler.Attach(new Handler<Interface, HRESULT(Args...)>(iid, std::forward<F>(function)));
  return handler;
}

}  // namespace velko::host::webview2
