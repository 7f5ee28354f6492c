// The arguments of the events the stand-in raises. Events that offer a deferral act on what the
// handlers decided once they have all returned and every deferral taken is completed, later,
// from the UI thread's queue, as the runtime does.
#pragma once

#include <map>
#include <string>

#include "standin.hpp"
#include "stubs.hpp"

namespace standin {

// A one-shot callback behind the runtime's deferral interface. It knows the event by name, for the
// log, and leaves the counting of open deferrals to the callback that Deferrable gives it.
class Deferral final : public Object<Stub_ICoreWebView2Deferral> {
 public:
  Deferral(std::string event, std::function<void()> completed)
      : Object("Deferral", {&IID_ICoreWebView2Deferral}), event_(std::move(event)), completed_(std::move(completed)) {}
  // Runs the callback the first time. A second call finds it empty, is reported as a violation and
  // returns an invalid state error, so the count of open deferrals cannot drop twice for one
  // deferral.
  HRESULT STDMETHODCALLTYPE Complete() override {
    STANDIN_ON_UI_THREAD("Deferral::Complete");
    if (!completed_) {
      violation(event_ + " deferral completed twice");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    log("  " + event_ + " deferral completed");
    // The callback is moved out and the member cleared before the call, so a Complete reached
    // again from inside the callback already counts as the second one. The clearing is explicit
    // because a moved-from std::function is not guaranteed to be empty. What the callback captured
    // is let go when the local goes out of scope.
    auto completed = std::move(completed_);
    completed_ = nullptr;
    completed();
    return S_OK;
  }

 private:
  std::string event_;
  // Empty once the deferral has been completed; this is the only record of that state.
  std::function<void()> completed_;
};

// The part of a deferrable event's arguments that holds the outcome back.
class Deferrable {
 public:
  // The name is kept as a pointer and not copied, so it must outlive the object. The classes below
  // pass string literals.
  explicit Deferrable(const char* event) : event_(event) {}
  // Set by whoever raises the event: what the runtime does with the handlers' decision.
  void on_settled(std::function<void()> outcome) { outcome_ = std::move(outcome); }
  // After the last handler returned.
  void handlers_returned() {
    // Set before settle, which refuses to act without it. on_settled must have been called by now:
    // it does not call settle itself, so with no deferral open, an outcome given later would stay
    // where it is.
    returned_ = true;
    settle();
  }

 protected:
  // Counts a new deferral and hands it out. owner is the event arguments object that this base is
  // part of; it is passed in because Deferrable has no reference count of its own.
  HRESULT take_deferral(IUnknown* owner, ICoreWebView2Deferral** out) {
    STANDIN_ON_UI_THREAD((event_ + std::string("::GetDeferral")).c_str());
    if (!out) return E_POINTER;
    // A late deferral is reported but still handed out and counted, so the host's code goes on as
    // usual and the test fails on the violation.
    if (returned_) violation(std::string(event_) + " deferral taken after the handlers returned");
    // Counted before the Deferral exists, and taken back by its callback, so open_ is the number
    // of deferrals handed out and not yet completed.
    ++open_;
    log(std::string("  ") + event_ + " GetDeferral");
    // The callback below uses this object, and a host may complete the deferral long after the
    // event was raised. Holding a reference to the owner keeps the arguments alive until then.
    ComPtr<IUnknown> keep(owner);
    *out = new Deferral(event_, [this, keep] {
      // The count goes down before settle looks at it, so the completion of the last open deferral
      // is the one that lets the outcome through.
      --open_;
      settle();
    });
    return S_OK;
  }

 private:
  // Called after the handlers have returned and after each completion; whichever comes last passes
  // all the checks. With two deferrals taken, the return of the handlers finds open_ at 2, the
  // first completion leaves 1, and the second leaves 0 and posts. A deferral completed inside its
  // handler also brings open_ to 0, but returned_ still holds the outcome back.
  void settle() {
    if (!returned_ || open_ > 0 || !outcome_) return;
    // Posted and not called here, so the outcome does not run inside the host's own Complete call.
    // Moving it out and clearing the member makes sure it is posted at most once.
    post(std::move(outcome_));
    outcome_ = nullptr;
  }
  const char* event_;
  std::function<void()> outcome_;
  bool returned_ = false;
  int open_ = 0;
};

// Orders header names without regard to case, as HTTP treats them, so "Content-Type" and
// "content-type" are one key. Assigning to an existing key replaces the value and keeps the
// spelling that was stored first.
struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};
using HeaderMap = std::map<std::wstring, std::wstring, NoCase>;

// The headers of one request, which the host may read and change. Null names and values are taken
// as empty strings when the map is used.
class RequestHeaders final : public Object<Stub_ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(HeaderMap map = {})
      : Object("HttpRequestHeaders", {&IID_ICoreWebView2HttpRequestHeaders}), map_(std::move(map)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    auto found = map_.find(name ? name : L"");
    // An absent header is an error and not an empty value, so a host can tell "not sent" from
    // "sent empty". *value is not written in that case.
    if (found == map_.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return co_string(found->second, value);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (!contains) return E_POINTER;
    *contains = map_.count(name ? name : L"") ? TRUE : FALSE;
    return S_OK;
  }
  // Adds the header or replaces its value. The call is logged, so a test can check what the host
  // put on a request.
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    log("  HttpRequestHeaders::SetHeader " + narrow(name) + ": " + narrow(value));
    map_[name ? name : L""] = value ? value : L"";
    return S_OK;
  }
  // Removing a header that is not there succeeds too.
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    map_.erase(name ? name : L"");
    return S_OK;
  }
  HeaderMap map_;
};

// The headers of a response, parsed once from the text that the host supplied and then looked up
// by name in the same way as RequestHeaders.
class ResponseHeaders final : public Object<Stub_ICoreWebView2HttpResponseHeaders> {
 public:
  explicit ResponseHeaders(std::wstring text) : Object("HttpResponseHeaders", {&IID_ICoreWebView2HttpResponseHeaders}) {
    // "Name: value" lines, as CreateWebResourceResponse takes them.
    std::size_t at = 0;
    // Takes one line per round. For "A: 1\r\nB:2" the first line ends at 4 and the next starts at
    // 6; the second has no line break, so it ends at the text's length, 9, and at becomes 11,
    // which ends the loop.
    while (at < text.size()) {
      std::size_t end = text.find(L"\r\n", at);
      // The last line need not end with a line break.
      if (end == std::wstring::npos) end = text.size();
      std::wstring line = text.substr(at, end - at);
      // The first colon separates name and value, so "Time: 10:30" becomes "Time" with the value
      // "10:30". A line without a colon is skipped, which also covers blank lines.
      if (auto colon = line.find(L':'); colon != std::wstring::npos) {
        // Skips the spaces after the colon. If nothing else follows, the search gives npos and the
        // header is stored with an empty value; substr with npos would throw.
        std::size_t value = line.find_first_not_of(L' ', colon + 1);
        map_[line.substr(0, colon)] = value == std::wstring::npos ? L"" : line.substr(value);
      }
      // Steps over the two characters of the line break.
      at = end + 2;
    }
  }
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    map_[name ? name : L""] = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (!contains) return E_POINTER;
    *contains = map_.count(name ? name : L"") ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    auto found = map_.find(name ? name : L"");
    if (found == map_.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return co_string(found->second, value);
  }
  // All headers on one line for the log, in the map's order and not the order they were given: "b:
  // 2" followed by "a: 1" prints as "a: 1; b: 2". The separator is left out while the result is
  // still empty.
  std::string text() const {
    std::string out;
    for (const auto& [name, value] : map_) out += (out.empty() ? "" : "; ") + narrow(name) + ": " + narrow(value);
    return out;
  }
  // One value for each name, so when a name is repeated the last value stays.
  HeaderMap map_;
};

// A request body as the webview hands it over: a stream that may end, or fail, before the page's
// whole body is read (`cut`, `fail`), and that seeks back to its start.
class BodyStream final : public IStream {
 public:
  // kWhole delivers every byte and ignores the position given. kCut ends at that position as if
  // the body were complete there. kFail delivers the bytes before it and then returns an error.
  enum class End { kWhole, kCut, kFail };
  // at is a byte offset from the start; Read caps it at the length of the body, so a larger value
  // means the end. Copying is deleted because the object counts its own references.
  BodyStream(std::string bytes, End end, std::size_t at) : bytes_(std::move(bytes)), end_(end), at_(at) {}
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;

  // Implemented by hand because this class derives from IStream directly and not from Object. It
  // answers for IStream and its two bases, and clears *out for any other interface, as COM
  // requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IStream) || IsEqualIID(iid, IID_ISequentialStream)) {
      *out = static_cast<IStream*>(this);
      // The pointer handed out carries a reference that the caller must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local, because after delete this the member may no longer be
    // read.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // Copies from the current position up to the limit set by end_. With 10 bytes cut at 4, a read
  // of 8 gives 4 bytes and S_FALSE, and the next gives 0 bytes and S_FALSE. With kFail at 4 the
  // first read is the same and the second returns E_FAIL.
  HRESULT STDMETHODCALLTYPE Read(void* into, ULONG size, ULONG* got) override {
    std::size_t limit = end_ == End::kWhole ? bytes_.size() : std::min(at_, bytes_.size());
    // Fails only once the position has reached the limit, so the host has already been given the
    // first part of the body when the error arrives. After a rewind the same bytes can be read
    // again, up to the same failure.
    if (end_ == End::kFail && position_ >= limit) {
      log("  request body: Read fails at byte " + std::to_string(position_));
      // got is optional in this interface, so it is checked before each write.
      if (got) *got = 0;
      return E_FAIL;
    }
    // Seek may leave the position past the limit. The inner min keeps the unsigned subtraction
    // from wrapping: with a limit of 10 and a position of 15 it computes 10 - 10, which leaves 0
    // bytes to read.
    std::size_t n = std::min<std::size_t>(size, limit - std::min(position_, limit));
    std::copy_n(bytes_.data() + position_, n, static_cast<char*>(into));
    position_ += n;
    // Counts every byte delivered and is not reset by Seek, so a body of 10 bytes read twice
    // counts as 20.
    read_ += n;
    if (got) *got = static_cast<ULONG>(n);
    // S_FALSE means fewer bytes than asked for, the usual sign of the end of a stream. A read of
    // exactly the remaining bytes returns S_OK, and the end shows on the next one.
    return n < size ? S_FALSE : S_OK;
  }
  // The body is read-only, and SetSize refuses in the same way.
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  // Moves the position relative to the start, the current position or the end. With 10 bytes, -3
  // from the end gives 7. The end is that of the whole body, even when end_ makes Read stop
  // earlier. A target past the end is accepted, and Read then finds nothing there.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                    : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position_)
                                                : static_cast<LONGLONG>(bytes_.size());
    LONGLONG target = base + move.QuadPart;
    // Checked after the sum, so an unknown origin, which falls into the last branch above, is
    // refused here before the position changes. A target before the start is refused as well.
    if (origin > STREAM_SEEK_END || target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::size_t>(target);
    // Counts successful calls, including one that moves by 0 just to ask for the position.
    ++seeks_;
    if (now) now->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return unimplemented("IStream::CopyTo");
  }
  // Succeeds without doing anything, since nothing can be written that would need to be committed
  // or reverted.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  // Reports the full length of the body, even if Read will stop or fail before it. A host that
  // compares the two can therefore notice a short body. The name in the structure stays null, so
  // the caller has nothing to free.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return E_POINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return unimplemented("IStream::Clone"); }

  // Together with seeks(), tells how the host used the stream: how many bytes it was given in
  // total and how often it moved the position.
  std::size_t read() const { return read_; }
  int seeks() const { return seeks_; }

 private:
  // Private, so the object has to live on the heap and be destroyed through Release; a BodyStream
  // on the stack does not compile.
  virtual ~BodyStream() = default;
  std::string bytes_;
  End end_;
  std::size_t at_;
  std::size_t position_ = 0;
  std::size_t read_ = 0;
  int seeks_ = 0;
  // Starts at 1, the reference that belongs to whoever created the stream. Atomic because a
  // stream's references may be taken and released on different threads.
  std::atomic<ULONG> references_{1};
};

// A navigation about to start, which the host may cancel. These arguments offer no deferral, so
// the host has to decide before its handler returns.
class NavigationStartingArgs final : public Object<Stub_ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool redirected, bool user, UINT64 id, HeaderMap headers)
      : Object("NavigationStartingEventArgs", {&IID_ICoreWebView2NavigationStartingEventArgs}),
        uri_(std::move(uri)),
        redirected_(redirected),
        user_(user),
        id_(id),
        headers_(make<RequestHeaders>(std::move(headers))) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return v ? (*v = user_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override { return v ? (*v = redirected_, S_OK) : E_POINTER; }
  // Hands out the object held in headers_, so what a handler sets on it can be read from headers_
  // afterwards.
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
    if (!headers) return E_POINTER;
    return hand_out(headers_, headers);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { return v ? (*v = cancel_, S_OK) : E_POINTER; }
  // Records the wish to cancel; the last call made by the handlers wins. It is logged and checked
  // for the UI thread, as are the other decisions a host makes on event arguments.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    STANDIN_ON_UI_THREAD("NavigationStarting::put_Cancel");
    log("  NavigationStarting put_Cancel(" + yes_no(v) + ")");
    cancel_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override { return v ? (*v = id_, S_OK) : E_POINTER; }
  std::wstring uri_;
  bool redirected_, user_;
  // Identifies the navigation. ContentLoadingArgs and NavigationCompletedArgs carry an id too, by
  // which a host matches the events of one navigation.
  UINT64 id_;
  BOOL cancel_ = FALSE;
  ComPtr<RequestHeaders> headers_;
};

// Tells the host that content is starting to load, and whether that content is an error page in
// place of the one requested.
class ContentLoadingArgs final : public Object<Stub_ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(bool error_page, UINT64 id)
      : Object("ContentLoadingEventArgs", {&IID_ICoreWebView2ContentLoadingEventArgs}), error_(error_page), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override { return v ? (*v = error_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override { return v ? (*v = id_, S_OK) : E_POINTER; }
  BOOL error_;
  UINT64 id_;
};

// Tells the host that the webview's address changed. new_document_ is false when the document
// stays the same, as in a move to a fragment of the page.
class SourceChangedArgs final : public Object<Stub_ICoreWebView2SourceChangedEventArgs> {
 public:
  explicit SourceChangedArgs(bool new_document)
      : Object("SourceChangedEventArgs", {&IID_ICoreWebView2SourceChangedEventArgs}), new_document_(new_document) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* v) override { return v ? (*v = new_document_, S_OK) : E_POINTER; }
  BOOL new_document_;
};

// The end of a navigation. success_ and status_ are given separately and not checked against each
// other, so the code that raises the event must pass a pair that fits.
class NavigationCompletedArgs final : public Object<Stub_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : Object("NavigationCompletedEventArgs", {&IID_ICoreWebView2NavigationCompletedEventArgs}),
        success_(success),
        status_(status),
        id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override { return v ? (*v = success_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    return v ? (*v = status_, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override { return v ? (*v = id_, S_OK) : E_POINTER; }
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

// A message from the page. It is always a string here, so the JSON form is derived from text_ and
// the string form cannot fail for being of another type.
class WebMessageArgs final : public Object<Stub_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::wstring text)
      : Object("WebMessageReceivedEventArgs", {&IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source_(std::move(source)),
        text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override { return co_string(source_, v); }
  // Builds a JSON string literal: quotes and backslashes get a backslash in front, and a line feed
  // becomes \n. The text say "hi" becomes "say \"hi\"", with the outer quotes included. Other
  // characters are copied unchanged.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
    std::wstring json = L"\"";
    for (wchar_t c : text_) {
      if (c == L'"' || c == L'\\') {
        json += L'\\';
        json += c;
      } else if (c == L'\n') {
        json += L"\\n";
      } else {
        json += c;
      }
    }
    return co_string(json + L"\"", v);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override { return co_string(text_, v); }
  std::wstring source_, text_;
};

// A page's request to open a window. The host can supply a webview for it, mark it as handled, or
// do either later under a deferral.
class NewWindowArgs final : public Object<Stub_ICoreWebView2NewWindowRequestedEventArgs>, public Deferrable {
 public:
  explicit NewWindowArgs(std::wstring uri)
      : Object("NewWindowRequestedEventArgs", {&IID_ICoreWebView2NewWindowRequestedEventArgs}),
        Deferrable("NewWindowRequested"),
        uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return co_string(uri_, v); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    STANDIN_ON_UI_THREAD("NewWindowRequested::put_NewWindow");
    log(std::string("  NewWindowRequested put_NewWindow(") + (window ? "a webview" : "null") + ")");
    // Holds a reference to the host's webview, so it is still there when the outcome runs after
    // the handler has returned.
    new_window_ = window;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    if (!window) return E_POINTER;
    return hand_out(new_window_, window);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    STANDIN_ON_UI_THREAD("NewWindowRequested::put_Handled");
    log("  NewWindowRequested put_Handled(" + yes_no(v) + ")");
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return v ? (*v = handled_, S_OK) : E_POINTER; }
  // Every request for a new window counts as started by the user.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return v ? (*v = TRUE, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(this, out); }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return unimplemented("NewWindowRequestedEventArgs::get_WindowFeatures");
  }
  std::wstring uri_;
  BOOL handled_ = FALSE;
  // Empty until the host supplies a webview.
  ComPtr<ICoreWebView2> new_window_;
};

// Reports that a process of the webview ended or hung. It lists the first version of the interface
// alone, so the kind is all that a host can learn from it.
class ProcessFailedArgs final : public Object<Stub_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object("ProcessFailedEventArgs", {&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
    return v ? (*v = kind_, S_OK) : E_POINTER;
  }
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// The request as the host sees it when a resource is asked for. The host may change the address,
// method and body, and the headers through their own object; null strings are stored as empty
// ones.
class Request final : public Object<Stub_ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method, ComPtr<IStream> body, HeaderMap headers)
      : Object("WebResourceRequest", {&IID_ICoreWebView2WebResourceRequest}),
        uri_(std::move(uri)),
        method_(std::move(method)),
        body_(std::move(body)),
        headers_(make<RequestHeaders>(std::move(headers))) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return co_string(uri_, v); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR v) override {
    uri_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* v) override { return co_string(method_, v); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR v) override {
    method_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** v) override {
    if (!v) return E_POINTER;
    // Logged so that a test can tell whether the host asked for the body at all.
    log("  WebResourceRequest::get_Content");
    return hand_out(body_, v);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* v) override {
    // Replaces the body and takes a reference to the new stream; the old one is released.
    body_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** v) override {
    if (!v) return E_POINTER;
    return hand_out(headers_, v);
  }
  std::wstring uri_, method_;
  ComPtr<IStream> body_;
  ComPtr<RequestHeaders> headers_;
};

// The host's answer to a request. The stream is kept and not read here, so whoever takes the
// response reads the content from it later.
class Response final : public Object<Stub_ICoreWebView2WebResourceResponse> {
 public:
  // The headers come as one text of "Name: value" lines, which ResponseHeaders splits up.
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : Object("WebResourceResponse", {&IID_ICoreWebView2WebResourceResponse}),
        content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers_(make<ResponseHeaders>(std::move(headers))) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** v) override {
    if (!v) return E_POINTER;
    return hand_out(content_, v);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* v) override {
    content_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** v) override {
    if (!v) return E_POINTER;
    return hand_out(headers_, v);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* v) override { return v ? (*v = status_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int v) override {
    status_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* v) override { return co_string(reason_, v); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR v) override {
    reason_ = v ? v : L"";
    return S_OK;
  }
  // Kept by reference, so the content stays available after the host has released its own pointer.
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  ComPtr<ResponseHeaders> headers_;
};

// Offers one request to the host, which may attach a response at once or under a deferral. Both
// versions of the interface are listed, so a host can query for the newer one to learn the source
// kind.
class ResourceRequestedArgs final : public Object<Stub_ICoreWebView2WebResourceRequestedEventArgs2>, public Deferrable {
 public:
  ResourceRequestedArgs(ComPtr<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source)
      : Object("WebResourceRequestedEventArgs",
               {&IID_ICoreWebView2WebResourceRequestedEventArgs, &IID_ICoreWebView2WebResourceRequestedEventArgs2}),
        Deferrable("WebResourceRequested"),
        request_(std::move(request)),
        context_(context),
        source_(source) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** v) override {
    if (!v) return E_POINTER;
    return hand_out(request_, v);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** v) override {
    if (!v) return E_POINTER;
    return hand_out(response_, v);
  }
  // The response is kept until the outcome reads it. A later call replaces an earlier one, and
  // null takes the response away again.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* v) override {
    STANDIN_ON_UI_THREAD("WebResourceRequested::put_Response");
    response_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(this, out); }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* v) override {
    return v ? (*v = context_, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* v) override {
    return v ? (*v = source_, S_OK) : E_POINTER;
  }
  ComPtr<Request> request_;
  // Empty while the host has not answered, which in WebView2 means that the request goes on as
  // usual. Held by its interface, as the host passes it in.
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_;
};

// One download, with its whole content in memory from the start. It begins in progress, and write
// or interrupt moves it to completed or interrupted; each of them logs the result and tells the
// StateChanged handlers.
class DownloadOperation final : public Object<Stub_ICoreWebView2DownloadOperation> {
 public:
  DownloadOperation(std::wstring uri, std::string content)
      : Object("DownloadOperation", {&IID_ICoreWebView2DownloadOperation}),
        uri_(std::move(uri)),
        content_(std::move(content)) {}
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return bytes_changed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken t) override {
    return bytes_changed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler* h,
                                                        EventRegistrationToken* t) override {
    return end_time_changed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken t) override {
    return end_time_changed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* h,
                                             EventRegistrationToken* t) override {
    return state_changed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken t) override { return state_changed_.remove(t); }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return co_string(uri_, v); }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* v) override { return co_string(L"", v); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* v) override { return co_string(L"application/octet-stream", v); }
  // The total is known from the start, because the content is.
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* v) override {
    return v ? (*v = static_cast<INT64>(content_.size()), S_OK) : E_POINTER;
  }
  // 0 until write has run, then the number of bytes that reached the file; there are no steps in
  // between.
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* v) override { return v ? (*v = received_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* v) override { return co_string(path_, v); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* v) override {
    return v ? (*v = state_, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* v) override {
    return v ? (*v = reason_, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    STANDIN_ON_UI_THREAD("DownloadOperation::Cancel");
    log("  DownloadOperation::Cancel " + narrow(uri_));
    // A download that has already ended keeps its state: the call is still logged and returns
    // S_OK, but no event is raised.
    if (state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
      interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* v) override { return v ? (*v = FALSE, S_OK) : E_POINTER; }

  // The runtime writes the download where it was told, replacing what is there.
  void write(const std::wstring& path) {
    // Stored before the file is opened, so get_ResultFilePath names the target even if the write
    // fails.
    path_ = path;
    // Share mode 0 keeps others from opening the file while it is written, and fails if somebody
    // already has it open. CREATE_ALWAYS empties an existing file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      log("DOWNLOAD " + narrow(uri_) + " cannot write " + narrow(path) + ": error " + std::to_string(GetLastError()));
      // A file that cannot be opened ends the download the way a cancellation does, but with a
      // reason of its own, so the host can tell them apart.
      return interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED);
    }
    DWORD written = 0;
    WriteFile(file, content_.data(), static_cast<DWORD>(content_.size()), &written, nullptr);
    CloseHandle(file);
    received_ = written;
    state_ = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
    log("DOWNLOAD " + narrow(uri_) + " written to " + narrow(path) + ", " + std::to_string(written) + " bytes");
    raise_state_changed();
  }
  // Ends the download with a reason, for Cancel and for a failed write. It does not look at the
  // present state, so a caller must make sure that the download has not ended yet.
  void interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    // State and reason are set before the event is raised, since the handlers get no arguments and
    // have to ask the operation for them.
    state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    reason_ = reason;
    log("DOWNLOAD " + narrow(uri_) + " interrupted, reason " + std::to_string(reason));
    raise_state_changed();
  }

  std::wstring uri_, path_;
  std::string content_;
  INT64 received_ = 0;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;

 private:
  // Queues the StateChanged event. As it is posted, a handler does not run inside the host's own
  // call to Cancel, and it reads the state as it is when the queue reaches it.
  void raise_state_changed() {
    // The queued task holds a reference, because the host and the event's arguments may both have
    // let go of the operation by the time it runs.
    ComPtr<DownloadOperation> self(this);
    post([self] { self->state_changed_.invoke(static_cast<ICoreWebView2DownloadOperation*>(self.Get()), nullptr); });
  }
  // Handlers for progress and end time can be registered and removed but are not called, as the
  // content is written in one go. state_changed_ is the list that gets invoked.
  Handlers<ICoreWebView2BytesReceivedChangedEventHandler> bytes_changed_{"BytesReceivedChanged"};
  Handlers<ICoreWebView2EstimatedEndTimeChangedEventHandler> end_time_changed_{"EstimatedEndTimeChanged"};
  Handlers<ICoreWebView2StateChangedEventHandler> state_changed_{"StateChanged"};
};

// Lets the host cancel a download, choose its file or hide the default interface before anything
// is written. The host can keep the operation it gets here to follow the download afterwards.
class DownloadStartingArgs final : public Object<Stub_ICoreWebView2DownloadStartingEventArgs>, public Deferrable {
 public:
  DownloadStartingArgs(ComPtr<DownloadOperation> operation, std::wstring path)
      : Object("DownloadStartingEventArgs", {&IID_ICoreWebView2DownloadStartingEventArgs}),
        Deferrable("DownloadStarting"),
        operation_(std::move(operation)),
        path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** v) override {
    if (!v) return E_POINTER;
    return hand_out(operation_, v);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { return v ? (*v = cancel_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    STANDIN_ON_UI_THREAD("DownloadStarting::put_Cancel");
    log("  DownloadStarting put_Cancel(" + yes_no(v) + ")");
    cancel_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* v) override { return co_string(path_, v); }
  // Replaces the path proposed at construction. Null is stored as an empty path.
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR v) override {
    STANDIN_ON_UI_THREAD("DownloadStarting::put_ResultFilePath");
    log("  DownloadStarting put_ResultFilePath(" + narrow(v) + ")");
    path_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return v ? (*v = handled_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    STANDIN_ON_UI_THREAD("DownloadStarting::put_Handled");
    log("  DownloadStarting put_Handled(" + yes_no(v) + ")");
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(this, out); }
  ComPtr<DownloadOperation> operation_;
  std::wstring path_;
  // cancel_ and handled_ are independent: a handled download still goes ahead, it just does so
  // without the default download interface.
  BOOL cancel_ = FALSE, handled_ = FALSE;
};

// A page's request for a permission. All three versions of the interface are listed, since a host
// needs the second for Handled and the third for SavesInProfile.
class PermissionArgs final : public Object<Stub_ICoreWebView2PermissionRequestedEventArgs3>, public Deferrable {
 public:
  PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user)
      : Object("PermissionRequestedEventArgs",
               {&IID_ICoreWebView2PermissionRequestedEventArgs, &IID_ICoreWebView2PermissionRequestedEventArgs2,
                &IID_ICoreWebView2PermissionRequestedEventArgs3}),
        Deferrable("PermissionRequested"),
        uri_(std::move(uri)),
        kind_(kind),
        user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return co_string(uri_, v); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* v) override {
    return v ? (*v = kind_, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return v ? (*v = user_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* v) override {
    return v ? (*v = state_, S_OK) : E_POINTER;
  }
  // Logs the decision as the number of the enumeration value, so a test has to compare numbers and
  // not names.
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE v) override {
    STANDIN_ON_UI_THREAD("PermissionRequested::put_State");
    log("  PermissionRequested put_State(" + std::to_string(v) + ")");
    state_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(this, out); }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return v ? (*v = handled_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    STANDIN_ON_UI_THREAD("PermissionRequested::put_Handled");
    log("  PermissionRequested put_Handled(" + yes_no(v) + ")");
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* v) override { return v ? (*v = saves_, S_OK) : E_POINTER; }
  // Lets the host keep a decision out of the profile, so that the same question is asked again
  // next time.
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL v) override {
    STANDIN_ON_UI_THREAD("PermissionRequested::put_SavesInProfile");
    log("  PermissionRequested put_SavesInProfile(" + yes_no(v) + ")");
    saves_ = v;
    return S_OK;
  }
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  BOOL user_;
  // Default means that the host made no decision; it is different from deny, and in WebView2 it
  // leaves the question to the user.
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL handled_ = FALSE;
  // The runtime's default: a decision is remembered in the profile.
  BOOL saves_ = TRUE;
};

// A page's alert, confirm, prompt or beforeunload dialog, which the host shows itself. A page's
// script waits for the answer, so a host that needs time to show its dialog takes a deferral.
class ScriptDialogArgs final : public Object<Stub_ICoreWebView2ScriptDialogOpeningEventArgs>, public Deferrable {
 public:
  ScriptDialogArgs(std::wstring uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring message,
                   std::wstring default_text)
      : Object("ScriptDialogOpeningEventArgs", {&IID_ICoreWebView2ScriptDialogOpeningEventArgs}),
        Deferrable("ScriptDialogOpening"),
        uri_(std::move(uri)),
        kind_(kind),
        message_(std::move(message)),
        default_text_(std::move(default_text)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return co_string(uri_, v); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* v) override {
    return v ? (*v = kind_, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* v) override { return co_string(message_, v); }
  // Records that the user agreed. There is no call for the opposite: a dialog counts as dismissed
  // if accepted_ is still false when the event settles.
  HRESULT STDMETHODCALLTYPE Accept() override {
    STANDIN_ON_UI_THREAD("ScriptDialogOpening::Accept");
    log("  ScriptDialogOpening Accept");
    accepted_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* v) override { return co_string(default_text_, v); }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* v) override { return co_string(result_text_, v); }
  // Sets the text that a prompt returns. It does not accept the dialog, so a host must call Accept
  // as well.
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR v) override {
    STANDIN_ON_UI_THREAD("ScriptDialogOpening::put_ResultText");
    log("  ScriptDialogOpening put_ResultText(" + narrow(v) + ")");
    result_text_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(this, out); }
  std::wstring uri_;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
  // result_text_ starts empty and is not filled from default_text_, so a host that wants the
  // default as its answer must set it.
  std::wstring message_, default_text_, result_text_;
  bool accepted_ = false;
};

// The credentials that the host fills in for a sign-in request. Null is stored as an empty string.
class BasicAuthenticationResponse final : public Object<Stub_ICoreWebView2BasicAuthenticationResponse> {
 public:
  BasicAuthenticationResponse()
      : Object("BasicAuthenticationResponse", {&IID_ICoreWebView2BasicAuthenticationResponse}) {}
  HRESULT STDMETHODCALLTYPE get_UserName(LPWSTR* v) override { return co_string(user_, v); }
  HRESULT STDMETHODCALLTYPE put_UserName(LPCWSTR v) override {
    STANDIN_ON_UI_THREAD("BasicAuthenticationResponse::put_UserName");
    log("  BasicAuthenticationResponse put_UserName(" + narrow(v) + ")");
    user_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Password(LPWSTR* v) override { return co_string(password_, v); }
  HRESULT STDMETHODCALLTYPE put_Password(LPCWSTR v) override {
    STANDIN_ON_UI_THREAD("BasicAuthenticationResponse::put_Password");
    // Logs the length and not the password itself; null counts as 0 characters. The user name
    // above is logged in full.
    log("  BasicAuthenticationResponse put_Password(" + std::to_string(v ? wcslen(v) : 0) + " characters)");
    password_ = v ? v : L"";
    return S_OK;
  }
  std::wstring user_, password_;
};

// A server's request for a user name and password. The host writes into the response object it
// finds here, or cancels.
class BasicAuthenticationArgs final : public Object<Stub_ICoreWebView2BasicAuthenticationRequestedEventArgs>,
                                      public Deferrable {
 public:
  BasicAuthenticationArgs(std::wstring uri, std::wstring challenge)
      : Object("BasicAuthenticationRequestedEventArgs", {&IID_ICoreWebView2BasicAuthenticationRequestedEventArgs}),
        Deferrable("BasicAuthenticationRequested"),
        uri_(std::move(uri)),
        challenge_(std::move(challenge)),
        response_(make<BasicAuthenticationResponse>()) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return co_string(uri_, v); }
  HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* v) override { return co_string(challenge_, v); }
  // The response exists from construction on, so the host need not create one, and the outcome can
  // read the credentials from response_.
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2BasicAuthenticationResponse** v) override {
    if (!v) return E_POINTER;
    return hand_out(response_, v);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { return v ? (*v = cancel_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    STANDIN_ON_UI_THREAD("BasicAuthenticationRequested::put_Cancel");
    log("  BasicAuthenticationRequested put_Cancel(" + yes_no(v) + ")");
    cancel_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(this, out); }
  std::wstring uri_, challenge_;
  ComPtr<BasicAuthenticationResponse> response_;
  BOOL cancel_ = FALSE;
};

// A page's attempt to open an address that belongs to another program. The host can stop it, and
// has the origin that asked and whether the user started it to decide by.
class ExternalSchemeArgs final : public Object<Stub_ICoreWebView2LaunchingExternalUriSchemeEventArgs>,
                                 public Deferrable {
 public:
  ExternalSchemeArgs(std::wstring uri, std::wstring initiating_origin, bool user)
      : Object("LaunchingExternalUriSchemeEventArgs", {&IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs}),
        Deferrable("LaunchingExternalUriScheme"),
        uri_(std::move(uri)),
        origin_(std::move(initiating_origin)),
        user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return co_string(uri_, v); }
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* v) override { return co_string(origin_, v); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return v ? (*v = user_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { return v ? (*v = cancel_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    STANDIN_ON_UI_THREAD("LaunchingExternalUriScheme::put_Cancel");
    log("  LaunchingExternalUriScheme put_Cancel(" + yes_no(v) + ")");
    cancel_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(this, out); }
  std::wstring uri_, origin_;
  BOOL user_;
  // FALSE by default, so the launch is not cancelled unless the host says so.
  BOOL cancel_ = FALSE;
};

// The webview's own context menu: items with the runtime's names, a submenu's children in a
// collection of their own.
class ContextMenuItemCollection;

// One entry of the menu: a command, a separator or a submenu, as kind_ says. Entries and
// collections refer to each other, which is why the collection is declared first and get_Children
// is defined after both.
class ContextMenuItem final : public Object<Stub_ICoreWebView2ContextMenuItem> {
 public:
  ContextMenuItem(std::wstring name, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind, INT32 command,
                  ComPtr<ContextMenuItemCollection> children)
      : Object("ContextMenuItem", {&IID_ICoreWebView2ContextMenuItem}),
        name_(std::move(name)),
        kind_(kind),
        command_(command),
        children_(std::move(children)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override { return co_string(name_, v); }
  // The label is the same text as the name, so a host should tell the entries apart by name or
  // command and not expect a translated label.
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* v) override { return co_string(name_, v); }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* v) override { return v ? (*v = command_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* v) override {
    return v ? (*v = kind_, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** v) override;
  std::wstring name_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
  INT32 command_;
  // Empty for an entry without a submenu. The reference keeps the submenu's collection alive as
  // long as its entry.
  ComPtr<ContextMenuItemCollection> children_;
};

// An ordered list of entries, used for the menu itself and for each submenu. The host can read and
// remove entries through it.
class ContextMenuItemCollection final : public Object<Stub_ICoreWebView2ContextMenuItemCollection> {
 public:
  ContextMenuItemCollection() : Object("ContextMenuItemCollection", {&IID_ICoreWebView2ContextMenuItemCollection}) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* v) override {
    return v ? (*v = static_cast<UINT32>(items_.size()), S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** v) override {
    if (!v) return E_POINTER;
    // A bad index is reported as a violation as well as refused, because it means that the host's
    // loop ran past the end, for instance by using a count taken before a removal. With 4 entries
    // the last valid index is 3.
    if (index >= items_.size()) {
      violation("ContextMenuItemCollection::GetValueAtIndex " + std::to_string(index) + " of " +
                std::to_string(items_.size()));
      return E_INVALIDARG;
    }
    return hand_out(items_[index], v);
  }
  // The entries after the removed one move down: removing index 0 of [a, b, c] makes b the new
  // index 0. A host that removes several entries in one loop has to allow for that.
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    STANDIN_ON_UI_THREAD("ContextMenuItemCollection::RemoveValueAtIndex");
    if (index >= items_.size()) {
      violation("ContextMenuItemCollection::RemoveValueAtIndex " + std::to_string(index) + " of " +
                std::to_string(items_.size()));
      return E_INVALIDARG;
    }
    // Gives up the collection's reference; an entry that the host still holds stays valid.
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  // "name,name,-,name[child,child]" for the log.
  std::string summary() const {
    // Built depth first: a submenu prints its own entries in brackets through the same method. The
    // entries back, a separator, and more with the children save and print give
    // "back,-,more[save,print]".
    std::string text;
    for (const auto& item : items_) {
      // The comma goes before every entry except the first, so there is none at the end.
      if (!text.empty()) text += ',';
      text += item->kind_ == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR ? std::string("-") : narrow(item->name_);
      // A submenu whose entries were all removed still prints, as "more[]", so it can be told from
      // a plain command.
      if (item->children_) text += '[' + item->children_->summary() + ']';
    }
    return text;
  }
  // Menu order. Because the host's removals change this list directly, a summary taken after the
  // event shows what is left.
  std::vector<ComPtr<ContextMenuItem>> items_;
};

inline HRESULT ContextMenuItem::get_Children(ICoreWebView2ContextMenuItemCollection** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  // An entry without children answers S_OK with a null pointer, so the host has to check the
  // pointer and not just the result.
  return children_ ? hand_out(children_, v) : S_OK;
}

// Carries the menu to the handlers. The host may edit the collection, choose a command itself or
// mark the event as handled, and may do so later under a deferral.
class ContextMenuArgs final : public Object<Stub_ICoreWebView2ContextMenuRequestedEventArgs>, public Deferrable {
 public:
  explicit ContextMenuArgs(ComPtr<ContextMenuItemCollection> items)
      : Object("ContextMenuRequestedEventArgs", {&IID_ICoreWebView2ContextMenuRequestedEventArgs}),
        Deferrable("ContextMenuRequested"),
        items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** v) override {
    return hand_out(items_, v);
  }
  // A fixed point, so a test gets the same position every time.
  HRESULT STDMETHODCALLTYPE get_Location(POINT* v) override { return v ? (*v = POINT{100, 100}, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* v) override { return v ? (*v = selected_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 v) override {
    STANDIN_ON_UI_THREAD("ContextMenuRequested::put_SelectedCommandId");
    log("  ContextMenuRequested put_SelectedCommandId(" + std::to_string(v) + ")");
    selected_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return v ? (*v = handled_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    STANDIN_ON_UI_THREAD("ContextMenuRequested::put_Handled");
    log("  ContextMenuRequested put_Handled(" + yes_no(v) + ")");
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(this, out); }
  ComPtr<ContextMenuItemCollection> items_;
  // -1 means that the host has selected no command.
  INT32 selected_ = -1;
  BOOL handled_ = FALSE;
};

// A key press offered to the host before the webview acts on it. The host has two separate
// answers: handle the key itself, or switch off the browser's own shortcut for this key press.
class AcceleratorKeyArgs final : public Object<Stub_ICoreWebView2AcceleratorKeyPressedEventArgs2> {
 public:
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, bool browser_key_enabled)
      : Object("AcceleratorKeyPressedEventArgs",
               {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs, &IID_ICoreWebView2AcceleratorKeyPressedEventArgs2}),
        kind_(kind),
        key_(key),
        browser_key_enabled_(browser_key_enabled) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* v) override {
    return v ? (*v = kind_, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* v) override { return v ? (*v = key_, S_OK) : E_POINTER; }
  // Packs the value as a key message's lParam does: the repeat count, 1, in the low 16 bits and
  // the scan code from bit 16 up. A scan code of 0x1E gives 0x001E0001. The flags above the scan
  // code stay 0.
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* v) override {
    return v ? (*v = static_cast<INT>(1 | (MapVirtualKeyW(key_, MAPVK_VK_TO_VSC) << 16)), S_OK) : E_POINTER;
  }
  // The same facts as separate fields: one repeat, the scan code, and the menu key down just for a
  // system key press, the kind that Alt produces. The flags for an extended key, a key already
  // down and a released key are FALSE.
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* v) override {
    if (!v) return E_POINTER;
    *v = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1,     MapVirtualKeyW(key_, MAPVK_VK_TO_VSC),
                                          FALSE, kind_ == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN,
                                          FALSE, FALSE};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return v ? (*v = handled_, S_OK) : E_POINTER; }
  // Marks the key as dealt with by the host. It is stored apart from browser_key_enabled_, so
  // neither setter changes the other's answer.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    STANDIN_ON_UI_THREAD("AcceleratorKeyPressed::put_Handled");
    log("  AcceleratorKeyPressed put_Handled(" + yes_no(v) + ")");
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsBrowserAcceleratorKeyEnabled(BOOL* v) override {
    return v ? (*v = browser_key_enabled_, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL v) override {
    STANDIN_ON_UI_THREAD("AcceleratorKeyPressed::put_IsBrowserAcceleratorKeyEnabled");
    log("  AcceleratorKeyPressed put_IsBrowserAcceleratorKeyEnabled(" + yes_no(v) + ")");
    browser_key_enabled_ = v;
    return S_OK;
  }
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  // Starts with the value given at construction, so a host that only reads it learns whether the
  // browser's shortcut would act on this key.
  BOOL browser_key_enabled_;
  BOOL handled_ = FALSE;
};

}  // namespace standin
