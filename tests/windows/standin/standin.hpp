// A stand-in for the WebView2 runtime, built as WebView2Loader.dll and put beside the program
// under test. It keeps the runtime's documented rules, so that a wrong use by the program shows
// in its log as a line starting with VIOLATION, and a call it does not implement as one starting
// with UNIMPLEMENTED; a test fails on either. README.md beside this file lists the page script's
// steps and the switches.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "WebView2.h"

namespace standin {

using Microsoft::WRL::ComPtr;

// --- the log: one numbered line per call of the program and per event raised ---
void log(const std::string& line);
// A use the real runtime refuses or leaves undefined.
void violation(const std::string& what);
// The method the generated stubs report; the program called something the stand-in lacks.
HRESULT unimplemented(const char* what);

std::string narrow(const wchar_t* text);
std::string narrow(const std::wstring& text);
std::wstring widen(const std::string& text);
// One line of the log, whatever the text holds.
std::string escaped(const std::string& text);
std::string hex(HRESULT result);
std::string yes_no(BOOL value);
// The host posted to the page now; the log's last line says how long before the process ended.
void note_post_time();
void log_process_exit();

// --- switches: environment variables read by the stand-in ---
std::wstring switch_text(const wchar_t* name);
unsigned long switch_number(const wchar_t* name, unsigned long fallback);

// --- the UI thread and its queue ---
// The thread that created the environment: every object belongs to it.
void set_ui_thread();
DWORD ui_thread();
// False, with a violation logged, on any other thread; the caller returns RPC_E_WRONG_THREAD.
bool on_ui_thread(const char* what);
// Runs a task later from the UI thread's message queue, never inside the caller.
void post(std::function<void()> task);
// The same, no sooner than `milliseconds` from now; tasks due together run in the order posted.
void post_after(unsigned milliseconds, std::function<void()> task);
// How late asynchronous completions come (VELKO_WV2_DELAY, milliseconds).
unsigned completion_delay();

// A string the caller frees with CoTaskMemFree, as every getter of the interfaces hands out.
HRESULT co_string(const std::wstring& text, LPWSTR* out);
std::string take_co_string(LPWSTR text);

#define STANDIN_ON_UI_THREAD(what)                      \
  do {                                                  \
    if (!on_ui_thread(what)) return RPC_E_WRONG_THREAD; \
  } while (0)

// --- COM objects ---
// Logs an interface an object was asked for and does not give.
void log_refused_interface(const char* object, REFIID iid);

// `Base` is the most derived interface of a chain; the object answers the IIDs given (members
// of that chain) and IUnknown. An interface asked for and not given is logged by name.
template <class Base>
class Object : public Base {
 public:
  Object(const char* name, std::initializer_list<const IID*> iids) : name_(name), iids_(iids) {}
  Object(const char* name, std::vector<const IID*> iids) : name_(name), iids_(std::move(iids)) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const IID* candidate : iids_) known = known || IsEqualIID(iid, *candidate);
    if (!known) {
      log_refused_interface(name_, iid);
      return E_NOINTERFACE;
    }
    *out = static_cast<Base*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() = default;
  const char* name_;

 private:
  std::vector<const IID*> iids_;
  std::atomic<ULONG> references_{1};
};

template <class T, class... Arguments>
ComPtr<T> make(Arguments&&... arguments) {
  ComPtr<T> object;
  object.Attach(new T(std::forward<Arguments>(arguments)...));
  return object;
}

// Hands an object out through an out parameter of one of its interfaces, as getters do.
template <class Interface, class T>
HRESULT hand_out(const ComPtr<T>& object, Interface** out) {
  if (!out) return E_POINTER;
  *out = object.Get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

// The handlers of one event, in the order added.
template <class Handler>
class Handlers {
 public:
  explicit Handlers(const char* name) : name_(name) {}
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    const std::string what = std::string("add_") + name_;
    STANDIN_ON_UI_THREAD(what.c_str());
    if (!handler || !token) return E_POINTER;
    token->value = next_token()++;
    list_.emplace_back(token->value, handler);
    log(what + " -> token " + std::to_string(token->value));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    const std::string what = std::string("remove_") + name_;
    STANDIN_ON_UI_THREAD(what.c_str());
    log(what + " token " + std::to_string(token.value));
    std::erase_if(list_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  template <class... Arguments>
  void invoke(Arguments... arguments) {
    auto copy = list_;  // a handler may add or remove handlers
    for (auto& entry : copy) {
      HRESULT result = entry.second->Invoke(arguments...);
      if (FAILED(result)) log(std::string("  ") + name_ + " handler returned " + hex(result));
    }
  }
  std::size_t size() const { return list_.size(); }
  const char* name() const { return name_; }

 private:
  static std::int64_t& next_token() {
    static std::int64_t token = 1;
    return token;
  }
  const char* name_;
  std::vector<std::pair<std::int64_t, ComPtr<Handler>>> list_;
};

// What the environment was created with; the webviews read it.
struct SchemeRegistration {
  std::string name;
  bool secure = false;
  bool authority = false;
  std::vector<std::string> allowed_origins;
};
struct RuntimeState {
  std::wstring version;
  std::vector<SchemeRegistration> schemes;
  std::wstring user_data_folder;
  // The highest ICoreWebView2_N the webview answers (VELKO_WV2_INTERFACES).
  unsigned webview_interfaces = 22;
};
RuntimeState& runtime();

// The runtime's own wildcard match: `*` any run, `?` one character, `\` escapes either.
bool wildcard_match(const std::wstring& pattern, const std::wstring& text);
std::string scheme_of(const std::wstring& uri);
// "scheme://host[:port]" of an address with an authority, "null" otherwise.
std::wstring origin_of(const std::wstring& uri);
const SchemeRegistration* registered_scheme(const std::wstring& uri);

}  // namespace standin
