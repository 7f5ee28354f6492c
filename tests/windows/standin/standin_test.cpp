// The stand-in held to the runtime's rules it claims to keep, driven the way a host drives the
// real runtime: a wrong use must be refused and logged, completions and events must come later
// from the UI thread's queue, and each switch must do what README.md says. CTest runs every test
// in a process of its own, so each one gets a fresh stand-in (its state is per process).
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/webview2/com.hpp"

namespace {

using velko::host::webview2::co_task_copy;
using velko::host::webview2::ComObject;
using velko::host::webview2::ComPtr;
using velko::host::webview2::CoTaskString;
using velko::host::webview2::make_handler;

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// GetTempPathW ends the path with a backslash, so callers append a name directly.
std::wstring temp_folder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, path);
  return std::wstring(path, length);
}

// The host's side of a scheme registration, with fixed answers: secure, with an authority, and the
// origins given. The setters accept a value and drop it.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration(std::wstring name, std::vector<std::wstring> origins)
      : ComObject({IID_ICoreWebView2CustomSchemeRegistration}), name_(std::move(name)), origins_(std::move(origins)) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return co_task_copy(name_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return *value = TRUE, S_OK; }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  // Both the array and the strings in it come from CoTaskMemAlloc, because the caller frees them.
  // The extra slot keeps the allocation from having size zero when there are no origins.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = static_cast<UINT32>(origins_.size());
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR) * (origins_.size() + 1)));
    for (std::size_t i = 0; i < origins_.size(); ++i) co_task_copy(origins_[i], &(*origins)[i]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return *value = TRUE, S_OK; }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

 private:
  std::wstring name_;
  std::vector<std::wstring> origins_;
};

// One custom scheme, "test", that takes requests with an Origin only from https://ok.example.
class Options final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  Options() : ComObject({IID_ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions4}) {
    // Attach takes over the reference the new object starts with; a plain assignment would add one
    // that nobody releases.
    scheme_.Attach(new SchemeRegistration(L"test", {L"https://ok.example"}));
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return co_task_copy(L"", value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_task_copy(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_task_copy(L"110.0.1587.40", value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    return *value = FALSE, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** out) override {
    // Counted so that the version test can tell whether the custom schemes were asked for at all.
    ++asked;
    *count = 1;
    *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(sizeof(void*)));
    (*out)[0] = scheme_.Get();
    // The array hands a reference to the caller, who releases it; scheme_ keeps its own.
    scheme_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }
  int asked = 0;

 private:
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme_;
};

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps tests that run at the same time in separate folders.
    folder_ = temp_folder() + L"velko-standin-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    log_path_ = folder_ + L"\\standin.log";
    // Has to be set before the DLL writes its first line, because the log is opened then and stays
    // open.
    SetEnvironmentVariableW(L"VELKO_WV2_LOG", log_path_.c_str());
    // Creation is refused outside a single-threaded apartment, as the first test below checks, so
    // the main thread enters one here.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::wstring dll = VELKO_STANDIN_DLL;
    // LoadLibrary needs backslashes in a path, so forward slashes in the configured one are turned
    // around.
    for (wchar_t& c : dll) c = c == L'/' ? L'\\' : c;
    module_ = LoadLibraryW(dll.c_str());
    ASSERT_NE(module_, nullptr) << "cannot load the stand-in";
    create_ = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(module_, "CreateCoreWebView2EnvironmentWithOptions")));
    available_ = reinterpret_cast<AvailableVersion>(
        reinterpret_cast<void*>(GetProcAddress(module_, "GetAvailableCoreWebView2BrowserVersionString")));
    ASSERT_NE(create_, nullptr);
    ASSERT_NE(available_, nullptr);
    // A message-only window: these tests run without a display.
    window_ = CreateWindowExW(0, L"STATIC", L"host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    options_.Attach(new Options());
  }
  void TearDown() override {
    // A fatal assertion in SetUp can end it before the window exists, and TearDown runs all the
    // same.
    if (window_) DestroyWindow(window_);
  }

  // Runs the UI thread's messages until `done` holds, for at most 10 s.
  bool pump_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG message;
    // The condition is tested before each message, so the loop stops right after the one that
    // fulfilled it and leaves the rest queued. It is called many times and has to bear that.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
      } else {
        // Sleeps until a message arrives, but no longer than 20 ms, so the condition and the
        // deadline are looked at again even when the queue stays empty.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      }
    }
    return true;
  }
  // Runs every message posted so far on this thread.
  void drain() {
    constexpr UINT kMarker = WM_APP + 5;
    // Posted messages come out in the order they went in, so once the marker turns up everything
    // posted before it has been dispatched. Work waiting for a timer is not covered.
    PostMessageW(window_, kMarker, 0, 0);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // The marker itself is not dispatched; it only ends the loop.
      if (message.hwnd == window_ && message.message == kMarker) return;
      DispatchMessageW(&message);
    }
  }
  std::string log_text() const {
    std::ifstream in(log_path_.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool logged(const std::string& part) const { return log_text().find(part) != std::string::npos; }
  int count_logged(const std::string& part) const {
    std::string text = log_text();
    int n = 0;
    // Moves on by one character after each hit, so overlapping matches would count separately.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // Asks for an environment; the outcome and the completion's thread are recorded.
  struct Creation {
    // E_PENDING stands for "not set yet", which tells a completion that never came from one that
    // reported a result.
    HRESULT returned = E_PENDING;
    HRESULT completed = E_PENDING;
    bool done = false;
    bool inside_the_call = false;
    DWORD thread = 0;
    ComPtr<ICoreWebView2Environment> environment;
  };
  Creation create(const std::wstring& user_data) {
    Creation creation;
    // True only while create_ is on the stack. The handler copies it, so a completion delivered
    // from inside the call shows up as inside_the_call.
    bool in_call = true;
    auto handler =
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [&](HRESULT result, ICoreWebView2Environment* environment) {
              creation.completed = result;
              // The assignment to a ComPtr takes a reference of its own, so the environment
              // outlives the callback.
              creation.environment = environment;
              creation.inside_the_call = in_call;
              creation.thread = GetCurrentThreadId();
              creation.done = true;
              return S_OK;
            });
    creation.returned = create_(nullptr, user_data.c_str(), options_.Get(), handler.Get());
    in_call = false;
    // A call that fails at once promises no completion, so there is nothing to wait for.
    if (SUCCEEDED(creation.returned)) {
      // The handler refers to local variables, so the messages are pumped here, before they go out
      // of scope.
      EXPECT_TRUE(pump_until([&] { return creation.done; }));
    }
    return creation;
  }

  // An environment and a webview on `window_`, or a failed assertion.
  void make_webview() {
    // ASSERT macros leave only the function they stand in, so tests wrap this helper in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    Creation creation = create(folder_ + L"\\data");
    ASSERT_EQ(creation.completed, S_OK);
    environment_ = creation.environment;
    bool done = false;
    bool in_call = true;
    bool inside = false;
    auto handler =
        make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [&](HRESULT result, ICoreWebView2Controller* controller) {
              EXPECT_EQ(result, S_OK);
              controller_ = controller;
              inside = in_call;
              done = true;
              return S_OK;
            });
    ASSERT_EQ(environment_->CreateCoreWebView2Controller(window_, handler.Get()), S_OK);
    // Cleared between the call and the pump: a completion that sees it still set came from inside
    // the call.
    in_call = false;
    ASSERT_TRUE(pump_until([&] { return done; }));
    EXPECT_FALSE(inside) << "the controller completed inside the call";
    ASSERT_TRUE(controller_);
    ASSERT_EQ(controller_->get_CoreWebView2(&webview_), S_OK);
  }

  // Plays `steps` as the page once the first document has loaded, and waits for the end.
  void play(const std::string& steps, const wchar_t* first_address = L"https://a.example/") {
    std::wstring script = folder_ + L"\\script.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Navigate can lead to its being read.
    std::ofstream(script.c_str(), std::ios::binary) << steps;
    SetEnvironmentVariableW(L"VELKO_WV2_SCRIPT", script.c_str());
    ASSERT_EQ(webview_->Navigate(first_address), S_OK);
    // The leading space is the one between the line number and the text of a log line, which ties
    // the match to the start of the text.
    ASSERT_TRUE(pump_until([&] { return logged(" SCRIPT done"); })) << log_text();
  }

  std::wstring folder_;
  std::wstring log_path_;
  HMODULE module_ = nullptr;
  CreateEnvironment create_ = nullptr;
  AvailableVersion available_ = nullptr;
  HWND window_ = nullptr;
  ComPtr<Options> options_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
};

TEST_F(StandinTest, RefusesEnvironmentCreationOutsideASingleThreadedApartment) {
  auto from_thread = [this](bool with_com) {
    HRESULT result = E_PENDING;
    // A new thread for each case, since the apartment belongs to the thread. The join comes before
    // `result` is read.
    std::thread([&] {
      if (with_com) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      // No handler and no folder are passed: the refusal is expected in the call's own result.
      result = create_(nullptr, nullptr, options_.Get(), nullptr);
      if (with_com) CoUninitialize();
    }).join();
    return result;
  };
  // A thread that never initialized COM and one in the multithreaded apartment get different
  // errors, yet each logs the same kind of violation, hence the count of 2.
  EXPECT_EQ(from_thread(false), CO_E_NOTINITIALIZED);
  EXPECT_EQ(from_thread(true), RPC_E_CHANGED_MODE);
  EXPECT_EQ(count_logged(" VIOLATION environment creation on a thread"), 2) << log_text();
}

TEST_F(StandinTest, CompletesLaterFromTheUiThreadsQueue) {
  Creation creation = create(folder_ + L"\\data");
  EXPECT_EQ(creation.returned, S_OK);
  EXPECT_EQ(creation.completed, S_OK);
  EXPECT_FALSE(creation.inside_the_call);
  // The completion has to arrive on this thread, the one that pumps the messages.
  EXPECT_EQ(creation.thread, GetCurrentThreadId());
  // The runtime makes the user data folder.
  EXPECT_TRUE(PathIsDirectoryW((folder_ + L"\\data\\EBWebView").c_str()));

  // Creates a second environment in the same process on the same data folder, which must work as
  // well.
  ASSERT_NO_FATAL_FAILURE(make_webview());
  bool added = false;
  bool in_call = true;
  bool inside = false;
  std::wstring id;
  auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [&](HRESULT result, LPCWSTR script_id) {
        EXPECT_EQ(result, S_OK);
        // Copied into a std::wstring, because the callback gets only a pointer; a null id becomes
        // an empty string and fails the check below.
        id = script_id ? script_id : L"";
        inside = in_call;
        added = true;
        return S_OK;
      });
  ASSERT_EQ(webview_->AddScriptToExecuteOnDocumentCreated(L"1;", handler.Get()), S_OK);
  // From here on a completion counts as a late one, and only the pump below can deliver it.
  in_call = false;
  ASSERT_TRUE(pump_until([&] { return added; }));
  EXPECT_FALSE(inside);
  EXPECT_FALSE(id.empty());

  // An event too: the page's message arrives from the queue, never inside Navigate.
  bool received = false;
  bool navigating = true;
  bool during_navigate = false;
  EventRegistrationToken token{};
  webview_->add_WebMessageReceived(make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                                ICoreWebView2WebMessageReceivedEventArgs*>(
                                       IID_ICoreWebView2WebMessageReceivedEventHandler,
                                       [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                         CoTaskString source;
                                         args->get_Source(source.put());
                                         // The source is the first word of the "message" step, not
                                         // the address navigated to, so a message can seem to come
                                         // from another document.
                                         EXPECT_STREQ(source.get(), L"https://other.example/");
                                         during_navigate = navigating;
                                         received = true;
                                         return S_OK;
                                       })
                                       .Get(),
                                   &token);
  // Done by hand rather than with play(), because `navigating` has to be cleared between the
  // return of Navigate and the first pumped message.
  std::wstring script = folder_ + L"\\script.txt";
  std::ofstream(script.c_str(), std::ios::binary) << "message https://other.example/ hello\n";
  SetEnvironmentVariableW(L"VELKO_WV2_SCRIPT", script.c_str());
  ASSERT_EQ(webview_->Navigate(L"https://a.example/"), S_OK);
  navigating = false;
  ASSERT_TRUE(pump_until([&] { return received; }));
  EXPECT_FALSE(during_navigate);
  EXPECT_FALSE(logged(" VIOLATION ")) << log_text();
}

TEST_F(StandinTest, RefusesCallsFromAnotherThread) {
  ASSERT_NO_FATAL_FAILURE(make_webview());
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(webview_->get_Settings(&settings), S_OK);
  HRESULT navigated = S_OK, set = S_OK, closed = S_OK;
  std::thread([&] {
    navigated = webview_->Navigate(L"https://a.example/");
    set = settings->put_AreDevToolsEnabled(FALSE);
    closed = controller_->Close();
  }).join();
  EXPECT_EQ(navigated, RPC_E_WRONG_THREAD);
  EXPECT_EQ(set, RPC_E_WRONG_THREAD);
  EXPECT_EQ(closed, RPC_E_WRONG_THREAD);
  // One violation for each of the three calls, and none from the setup before them.
  EXPECT_EQ(count_logged(" VIOLATION "), 3) << log_text();
  // A refused Navigate must stop before it is logged as a call, so its address appears nowhere in
  // this form.
  EXPECT_FALSE(logged("::Navigate https://a.example/"));
}

// The runtime's rules for requests of a custom scheme: its allowed origins decide before any
// handler sees a request with an Origin, and the deprecated filter form leaves out the requests
// of frames of another origin.
struct FilterCase {
  // Also the suffix of the test's name, through the naming function at the instantiation.
  const char* name;
  bool with_source_kinds;
  // The addresses the handler should see, in the order the script requests them.
  std::vector<std::wstring> reaching;
};
class StandinFilterTest : public StandinTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(StandinFilterTest, AppliesAllowedOriginsAndTheFilterFormsFrameLimits) {
  ASSERT_NO_FATAL_FAILURE(make_webview());
  if (GetParam().with_source_kinds) {
    // The newer filter form is on ICoreWebView2_22, so the webview has to be asked for that
    // interface first.
    auto webview22 = velko::host::webview2::query<ICoreWebView2_22>(webview_.Get(), IID_ICoreWebView2_22);
    ASSERT_TRUE(webview22);
    ASSERT_EQ(
        webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            L"test://*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL),
        S_OK);
  } else {
    ASSERT_EQ(webview_->AddWebResourceRequestedFilter(L"test://*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL), S_OK);
  }
  // Filled by the handler in order of arrival, so the comparison below checks the order as well as
  // the set.
  std::vector<std::wstring> reached;
  EventRegistrationToken token{};
  webview_->add_WebResourceRequested(make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                                  ICoreWebView2WebResourceRequestedEventArgs*>(
                                         IID_ICoreWebView2WebResourceRequestedEventHandler,
                                         [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                           ComPtr<ICoreWebView2WebResourceRequest> request;
                                           args->get_Request(&request);
                                           CoTaskString uri;
                                           request->get_Uri(uri.put());
                                           reached.emplace_back(uri.get());
                                           return S_OK;
                                         })
                                         .Get(),
                                     &token);
  play(
      "request POST test://host/allowed https://ok.example x\n"
      "request POST test://host/other-origin https://evil.example x\n"
      "request POST test://host/opaque null x\n"
      "request GET test://host/no-origin - -\n"
      "request GET test://host/same-origin-frame - frame=https://a.example/frame.html -\n"
      "request GET test://host/foreign-frame - frame=https://b.example/frame.html -\n"
      "request GET unregistered://host/x - -\n");
  EXPECT_EQ(reached, GetParam().reaching) << log_text();
  EXPECT_FALSE(logged(" VIOLATION ")) << log_text();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StandinFilterTest,
    ::testing::Values(FilterCase{"deprecated",
                                 false,
                                 {L"test://host/allowed", L"test://host/no-origin", L"test://host/same-origin-frame"}},
                      FilterCase{"source_kinds",
                                 true,
                                 {L"test://host/allowed", L"test://host/no-origin", L"test://host/same-origin-frame",
                                  L"test://host/foreign-frame"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandinTest, ActsOnDeferredDecisionsOnceTheirDeferralsComplete) {
  ASSERT_NO_FATAL_FAILURE(make_webview());
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(webview_->get_Settings(&settings), S_OK);
  // The runtime raises ScriptDialogOpening only while its own dialogs are switched off.
  ASSERT_EQ(settings->put_AreDefaultScriptDialogsEnabled(FALSE), S_OK);
  // Each handler takes a deferral and decides; the pump below completes it on a later turn.
  std::vector<ComPtr<ICoreWebView2Deferral>> deferrals;
  // Keeps a reference to the deferral and posts an empty message, which wakes the pump so that it
  // calls its condition again soon.
  auto later = [&](ICoreWebView2Deferral* deferral) {
    deferrals.emplace_back(deferral);
    PostMessageW(window_, WM_NULL, 0, 0);
  };
  EventRegistrationToken token{};
  webview_->add_PermissionRequested(make_handler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                                 ICoreWebView2PermissionRequestedEventArgs*>(
                                        IID_ICoreWebView2PermissionRequestedEventHandler,
                                        [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                                          ComPtr<ICoreWebView2Deferral> deferral;
                                          args->GetDeferral(&deferral);
                                          // The decision is made before the deferral completes.
                                          // The outcome must wait for the completion all the same,
                                          // which the order check at the end verifies.
                                          args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                                          auto args3 =
                                              velko::host::webview2::query<ICoreWebView2PermissionRequestedEventArgs3>(
                                                  args, IID_ICoreWebView2PermissionRequestedEventArgs3);
                                          // This is what turns the expected outcome into "not
                                          // remembered".
                                          if (args3) args3->put_SavesInProfile(FALSE);
                                          later(deferral.Get());
                                          return S_OK;
                                        })
                                        .Get(),
                                    &token);
  webview_->add_ScriptDialogOpening(make_handler<ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2*,
                                                 ICoreWebView2ScriptDialogOpeningEventArgs*>(
                                        IID_ICoreWebView2ScriptDialogOpeningEventHandler,
                                        [&](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
                                          ComPtr<ICoreWebView2Deferral> deferral;
                                          args->GetDeferral(&deferral);
                                          // Set together with Accept(), so the prompt returns
                                          // "typed" to the page.
                                          args->put_ResultText(L"typed");
                                          args->Accept();
                                          later(deferral.Get());
                                          return S_OK;
                                        })
                                        .Get(),
                                    &token);
  auto webview18 = velko::host::webview2::query<ICoreWebView2_18>(webview_.Get(), IID_ICoreWebView2_18);
  ASSERT_TRUE(webview18);
  webview18->add_LaunchingExternalUriScheme(
      make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler, ICoreWebView2*,
                   ICoreWebView2LaunchingExternalUriSchemeEventArgs*>(
          IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
          [&](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
            // Decided without a deferral, so this event has to reach its outcome as soon as the
            // handler returns; the authentication handler below does the same.
            args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  auto webview10 = velko::host::webview2::query<ICoreWebView2_10>(webview_.Get(), IID_ICoreWebView2_10);
  ASSERT_TRUE(webview10);
  webview10->add_BasicAuthenticationRequested(
      make_handler<ICoreWebView2BasicAuthenticationRequestedEventHandler, ICoreWebView2*,
                   ICoreWebView2BasicAuthenticationRequestedEventArgs*>(
          IID_ICoreWebView2BasicAuthenticationRequestedEventHandler,
          [&](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
            args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  // Not played with play(), which only waits: here the wait must also complete the deferrals, or a
  // step held by one would never finish and the script would stop there.
  std::wstring script = folder_ + L"\\script.txt";
  std::ofstream(script.c_str(), std::ios::binary) << "permission camera https://a.example/ user\n"
                                                     "dialog prompt https://b.example/frame.html name?\n"
                                                     "external mailto:a@b.example\n"
                                                     "auth https://a.example/private Basic realm=\"x\"\n";
  SetEnvironmentVariableW(L"VELKO_WV2_SCRIPT", script.c_str());
  ASSERT_EQ(webview_->Navigate(L"https://a.example/"), S_OK);
  ASSERT_TRUE(pump_until([&] {
    // Runs between messages, after the handler that took the deferral has returned. The list is
    // then emptied, so no deferral is completed twice.
    for (auto& deferral : deferrals) deferral->Complete();
    deferrals.clear();
    return logged(" SCRIPT done");
  })) << log_text();
  // One copy for all the checks below, so their positions can be compared with each other.
  std::string text = log_text();
  EXPECT_NE(text.find("OUTCOME PermissionRequested camera denied, not remembered"), std::string::npos) << text;
  EXPECT_NE(text.find("OUTCOME ScriptDialogOpening accepted result \"typed\""), std::string::npos) << text;
  EXPECT_NE(text.find("OUTCOME LaunchingExternalUriScheme cancelled: nothing is launched"), std::string::npos) << text;
  EXPECT_NE(text.find("OUTCOME BasicAuthenticationRequested cancelled"), std::string::npos) << text;
  // A decision held by a deferral comes only once the deferral is completed.
  EXPECT_LT(text.find("PermissionRequested deferral completed"), text.find("OUTCOME PermissionRequested")) << text;
  EXPECT_FALSE(logged(" VIOLATION ")) << text;
}

TEST_F(StandinTest, LogsEverySettingAtTheFirstNavigate) {
  ASSERT_NO_FATAL_FAILURE(make_webview());
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(webview_->get_Settings(&settings), S_OK);
  // The accelerator key setting is on a later settings interface than the DevTools one, so both
  // are changed to show that the log covers more than the base interface.
  auto settings3 = velko::host::webview2::query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3);
  ASSERT_TRUE(settings3);
  ASSERT_EQ(settings->put_AreDevToolsEnabled(FALSE), S_OK);
  ASSERT_EQ(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE), S_OK);
  ASSERT_EQ(webview_->Navigate(L"https://a.example/"), S_OK);
  // Read straight after Navigate without pumping, so the line has to be written inside the call.
  std::string text = log_text();
  auto line = text.find("FIRST-NAVIGATE webview#1 settings ");
  ASSERT_NE(line, std::string::npos) << text;
  // Cut at the end of the line, so a setting mentioned elsewhere in the log cannot satisfy the
  // checks.
  std::string settings_line = text.substr(line, text.find('\n', line) - line);
  // The space in front keeps the name from matching the tail of a longer one.
  EXPECT_NE(settings_line.find(" AreDevToolsEnabled=0"), std::string::npos) << settings_line;
  EXPECT_NE(settings_line.find(" AreBrowserAcceleratorKeysEnabled=0"), std::string::npos) << settings_line;
  // A setting the test never touched, so the line must list defaults too and not just changes.
  EXPECT_NE(settings_line.find(" AreDefaultContextMenusEnabled=1"), std::string::npos) << settings_line;
}

TEST_F(StandinTest, FailsTheNthScriptAtOnceWhileEarlierOnesArePending) {
  // The delay of 200 ms keeps the first script pending while the second is added.
  SetEnvironmentVariableW(L"VELKO_WV2_DELAY", L"200");
  SetEnvironmentVariableW(L"VELKO_WV2_FAIL_SCRIPT", L"2");
  ASSERT_NO_FATAL_FAILURE(make_webview());
  bool first_done = false;
  auto first = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [&](HRESULT, LPCWSTR) {
        first_done = true;
        return S_OK;
      });
  auto second = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [&](HRESULT, LPCWSTR) {
        // Called at all, this handler fails the test: the error returned by the call is the only
        // answer the host may get.
        ADD_FAILURE() << "a script that failed at once completed";
        return S_OK;
      });
  ASSERT_EQ(webview_->AddScriptToExecuteOnDocumentCreated(L"1;", first.Get()), S_OK);
  // The second script is the one told to fail, and the error comes back from the call itself.
  EXPECT_EQ(webview_->AddScriptToExecuteOnDocumentCreated(L"2;", second.Get()), E_FAIL);
  // No message has been pumped since the first call, so its completion cannot have run yet.
  EXPECT_FALSE(first_done);
  // The failure of the second script must not take the first one's completion with it.
  ASSERT_TRUE(pump_until([&] { return first_done; }));
}

TEST_F(StandinTest, FailsEnvironmentCreationAsOftenAsTold) {
  SetEnvironmentVariableW(L"VELKO_WV2_FAIL", L"0x8007139F");
  SetEnvironmentVariableW(L"VELKO_WV2_FAIL_TIMES", L"2");
  // ERROR_INVALID_STATE is 5023, or 0x139F, so this is the same 0x8007139F as in the switch above.
  const HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  for (HRESULT expected : {invalid_state, invalid_state, S_OK}) {
    Creation creation = create(folder_ + L"\\data");
    // The call itself succeeds each time; the error arrives through the completion.
    EXPECT_EQ(creation.returned, S_OK);
    EXPECT_EQ(creation.completed, expected);
    // An environment may be handed over only on success.
    EXPECT_EQ(creation.environment != nullptr, SUCCEEDED(expected));
  }
  // Told to fail at the call, it returns the error and never completes.
  SetEnvironmentVariableW(L"VELKO_WV2_FAIL_TIMES", nullptr);
  // The count is removed first, so this failure does not depend on how many attempts came before.
  SetEnvironmentVariableW(L"VELKO_WV2_FAIL_AT", L"call");
  bool completed = false;
  auto handler =
      make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [&](HRESULT, ICoreWebView2Environment*) { return completed = true, S_OK; });
  EXPECT_EQ(create_(nullptr, (folder_ + L"\\data").c_str(), options_.Get(), handler.Get()), invalid_state);
  // Had the completion been posted, it would run before a message posted after it.
  drain();
  // Only meaningful after drain(), since a completion still waiting in the queue would otherwise
  // go unnoticed.
  EXPECT_FALSE(completed);
}

struct VersionCase {
  const char* name;
  const wchar_t* version;
  // The expected result of the version query and of the environment creation alike.
  HRESULT available;
  // How often GetCustomSchemeRegistrations should be called: once, or not at all.
  int schemes_asked;
};
class StandinVersionTest : public StandinTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(StandinVersionTest, ClaimsTheVersionItIsGiven) {
  // Set before the first call into the DLL, so the query and the creation both see the same
  // version.
  SetEnvironmentVariableW(L"VELKO_WV2_VERSION", GetParam().version);
  LPWSTR version = nullptr;
  EXPECT_EQ(available_(nullptr, &version), GetParam().available);
  if (SUCCEEDED(GetParam().available)) {
    EXPECT_STREQ(version, GetParam().version);
  } else {
    // Starts as null and has to stay null after a failure, which also makes the CoTaskMemFree
    // below a call that does nothing.
    EXPECT_EQ(version, nullptr);
  }
  CoTaskMemFree(version);
  Creation creation = create(folder_ + L"\\data");
  // An error may come from the call or from the completion; either way it has to be the one the
  // version query gave.
  EXPECT_EQ(FAILED(creation.returned) ? creation.returned : creation.completed, GetParam().available);
  // A runtime older than 110 never asks for the custom schemes.
  EXPECT_EQ(options_->asked, GetParam().schemes_asked);
  // Skipped when no environment was created, which is what the case "none" expects.
  if (creation.environment) {
    CoTaskString claimed;
    ASSERT_EQ(creation.environment->get_BrowserVersionString(claimed.put()), S_OK);
    EXPECT_STREQ(claimed.get(), GetParam().version);
  }
}

// The first two cases lie on either side of version 110: both create an environment, but only the
// newer one asks for the schemes. The third has no runtime to find.
INSTANTIATE_TEST_SUITE_P(Versions, StandinVersionTest,
                         ::testing::Values(VersionCase{"current", L"140.0.3485.44", S_OK, 1},
                                           VersionCase{"before_custom_schemes", L"109.0.1518.78", S_OK, 0},
                                           VersionCase{"none", L"none", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandinTest, AnswersTheWebviewInterfacesOfItsLevelOnly) {
  // Set before the webview exists. The checks take the level itself, the one right above it and a
  // far higher one, so a limit off by one would show.
  SetEnvironmentVariableW(L"VELKO_WV2_INTERFACES", L"9");
  ASSERT_NO_FATAL_FAILURE(make_webview());
  EXPECT_TRUE(velko::host::webview2::query<ICoreWebView2_9>(webview_.Get(), IID_ICoreWebView2_9));
  EXPECT_FALSE(velko::host::webview2::query<ICoreWebView2_10>(webview_.Get(), IID_ICoreWebView2_10));
  EXPECT_FALSE(velko::host::webview2::query<ICoreWebView2_22>(webview_.Get(), IID_ICoreWebView2_22));
}

}  // namespace

namespace {

TEST_F(StandinTest, KeysAndContextMenusFollowTheSettingsAndTheHost) {
  ASSERT_NO_FATAL_FAILURE(make_webview());
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(webview_->get_Settings(&settings), S_OK);
  auto settings3 = velko::host::webview2::query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3);
  ASSERT_TRUE(settings3);
  // With this off, F5 and F12 below must go to the page instead of reloading it or opening the
  // tools.
  ASSERT_EQ(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE), S_OK);
  ASSERT_EQ(settings->put_AreDevToolsEnabled(FALSE), S_OK);
  // The host takes Ctrl+P itself, as a host reads keys: the modifiers from the keyboard state.
  std::vector<std::string> keys;
  EventRegistrationToken token{};
  controller_->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                   ICoreWebView2AcceleratorKeyPressedEventArgs*>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
          [&](ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            EXPECT_EQ(sender, controller_.Get());
            UINT key = 0;
            args->get_VirtualKey(&key);
            bool control = GetKeyState(VK_CONTROL) < 0;
            // Virtual-key codes of letters are their capital ASCII codes, so Ctrl+P is recorded as
            // "ctrl+80" and Ctrl+C as "ctrl+67".
            keys.push_back(std::string(control ? "ctrl+" : "") + std::to_string(key));
            if (control && key == 'P') args->put_Handled(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  // The host takes Reload out of every menu.
  auto webview11 = velko::host::webview2::query<ICoreWebView2_11>(webview_.Get(), IID_ICoreWebView2_11);
  ASSERT_TRUE(webview11);
  webview11->add_ContextMenuRequested(make_handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                                                   ICoreWebView2ContextMenuRequestedEventArgs*>(
                                          IID_ICoreWebView2ContextMenuRequestedEventHandler,
                                          [&](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                                            ComPtr<ICoreWebView2ContextMenuItemCollection> items;
                                            args->get_MenuItems(&items);
                                            UINT32 count = 0;
                                            items->get_Count(&count);
                                            // From the end to the start, because removing an item
                                            // shifts only those behind it. Testing before the
                                            // decrement also handles an empty menu, where an
                                            // unsigned count - 1 would wrap.
                                            for (UINT32 i = count; i-- > 0;) {
                                              ComPtr<ICoreWebView2ContextMenuItem> item;
                                              items->GetValueAtIndex(i, &item);
                                              CoTaskString name;
                                              item->get_Name(name.put());
                                              // Neither expected menu below contains "reload", so
                                              // the check covers the removal as well as the order
                                              // of the other items.
                                              if (std::wstring(name.get()) == L"reload") items->RemoveValueAtIndex(i);
                                            }
                                            return S_OK;
                                          })
                                          .Get(),
                                      &token);
  // Four kinds of key: one the host handles, two browser keys that are switched off, and an
  // editing key. The repeat expands into two presses 10 ms apart, so five key events are expected.
  play(
      "key ctrl+p\n"
      "key f5\n"
      "key f12\n"
      "repeat 2 10 key ctrl+c\n"
      "contextmenu page\n"
      "contextmenu field\n");
  // The host sees every press, including browser keys that are switched off, and in script order.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ctrl+80", std::to_string(VK_F5), std::to_string(VK_F12), "ctrl+67", "ctrl+67"}));
  std::string text = log_text();
  for (const char* outcome : {
           "OUTCOME AcceleratorKeyPressed ctrl+p handled by the host: nothing more happens",
           "OUTCOME AcceleratorKeyPressed f5 browser keys are off: the page gets the key",
           "OUTCOME AcceleratorKeyPressed f12 browser keys are off: the page gets the key",
           "OUTCOME AcceleratorKeyPressed ctrl+c not a browser key: the page edits",
           "OUTCOME ContextMenuRequested on the page: the menu shows back,forward,-,saveAs,print,-,createQrCode,share,"
           "webCapture,-,readAloud,translate,-,inspectElement\n",
           "OUTCOME ContextMenuRequested on the field: the menu shows emoji,-,undo,redo,-,cut,copy,paste,"
           "pasteAndMatchStyle,-,selectAll,-,writingDirection[default,leftToRight,rightToLeft],-,inspectElement\n",
       }) {
    // The missing outcome is printed with the whole log, since one loop checks them all and the
    // line number alone would not tell which failed.
    EXPECT_NE(text.find(outcome), std::string::npos) << outcome << "\n" << text;
  }
  // One outcome for each press of the "repeat" step.
  EXPECT_EQ(count_logged("OUTCOME AcceleratorKeyPressed ctrl+c "), 2);
  // With browser keys off, F5 reloads nothing.
  EXPECT_EQ(count_logged("EVENT NavigationStarting "), 1) << text;
  EXPECT_FALSE(logged(" VIOLATION ")) << text;
}

}  // namespace
