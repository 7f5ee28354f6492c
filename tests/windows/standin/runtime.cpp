// The stand-in's log, switches, UI thread and queue.
#include <cstdio>
#include <cwctype>
#include <map>
#include <memory>

#include "standin.hpp"
#include "stubs.hpp"

namespace standin {
namespace {

// Opened by the first log() call that succeeds in doing so, then kept open.
FILE* g_log = nullptr;
int g_line = 0;
DWORD g_ui_thread = 0;
HWND g_queue = nullptr;
// Its wparam carries a heap-allocated std::function that the receiver owns.
constexpr UINT kRunTask = WM_APP + 77;
constexpr UINT_PTR kTimer = 1;

// Due time and order of posting: tasks due together run in the order they were posted.
std::multimap<ULONGLONG, std::function<void()>> g_delayed;

// The folder of the module this function lives in, not of the program that loaded it. The trailing
// separator is kept, so a file name can be appended directly.
std::wstring own_folder() {
  HMODULE self = nullptr;
  // UNCHANGED_REFCOUNT means the handle needs no FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&own_folder), &self);
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// One timer serves the whole map and is set for its earliest entry. Setting it again with the same
// window and id replaces the old one, so a new task that is due sooner moves it forward.
void arm_timer() {
  if (g_delayed.empty()) return;
  ULONGLONG now = GetTickCount64();
  ULONGLONG due = g_delayed.begin()->first;
  // The comparison also keeps the unsigned difference from wrapping when the task is overdue.
  SetTimer(g_queue, kTimer, due > now ? static_cast<UINT>(due - now) : USER_TIMER_MINIMUM, nullptr);
}

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    // Takes over the pointer that post() released, so the task is freed after it has run.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(wparam));
    (*task)();
    return 0;
  }
  if (message == WM_TIMER && wparam == kTimer) {
    // A window timer repeats until it is killed; arm_timer() below starts it again if tasks
    // remain.
    KillTimer(window, kTimer);
    // Read once for the whole loop. A task that posts itself again, as a poll does, gets a due
    // time after `now` and waits for the next timer, so it cannot keep this loop going.
    ULONGLONG now = GetTickCount64();
    while (!g_delayed.empty() && g_delayed.begin()->first <= now) {
      auto task = std::move(g_delayed.begin()->second);
      // Removed before it runs, because the task may add to the map or run a message loop that
      // comes back here.
      g_delayed.erase(g_delayed.begin());
      task();
    }
    arm_timer();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void log(const std::string& line) {
  if (!g_log) {
    std::wstring path = switch_text(L"VELKO_WV2_LOG");
    if (path.empty()) path = own_folder() + L"webview2-standin.log";
    // "wb" empties the log of an earlier run. If opening fails the line is dropped, and the next
    // call tries again.
    g_log = _wfopen(path.c_str(), L"wb");
    if (!g_log) return;
  }
  std::fprintf(g_log, "%04d %s\n", ++g_line, line.c_str());
  // Flushed line by line, so a reader sees each line while the process still runs, and a crash
  // loses none already written.
  std::fflush(g_log);
}

namespace {
// Zero means that nothing has been posted yet; log_process_exit() then leaves out the time.
ULONGLONG g_last_post = 0;
}

void note_post_time() { g_last_post = GetTickCount64(); }

void log_process_exit() {
  if (g_last_post)
    log("  the process ends " + std::to_string(GetTickCount64() - g_last_post) + " ms after the host's last post");
  log("PROCESS-EXIT");
}

void violation(const std::string& what) { log("VIOLATION " + what); }

HRESULT unimplemented(const char* what) {
  log(std::string("UNIMPLEMENTED ") + what);
  return E_NOTIMPL;
}

void log_refused_interface(const char* object, REFIID iid) {
  // Asking is allowed (the program may look for what a newer runtime has); only the names the
  // SDK knows are worth a line.
  if (const char* name = iid_name(iid)) log(std::string("QueryInterface ") + object + " for " + name + ": no");
}

std::string narrow(const wchar_t* text) {
  if (!text) return "(null)";
  // Passing -1 makes the length include the terminator: "ab" gives 3, and the string gets 2
  // characters.
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

// Goes through c_str(), so the text ends at its first null character.
std::string narrow(const std::wstring& text) { return narrow(text.c_str()); }

std::wstring widen(const std::string& text) {
  // The size is passed explicitly, so no terminator is counted and null characters inside the text
  // survive.
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      // The cast matters: bytes of UTF-8 sequences from 0x80 up would be negative as signed chars
      // and would turn into '?'.
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

std::string hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

std::string yes_no(BOOL value) { return value ? "TRUE" : "FALSE"; }

std::wstring switch_text(const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
  // An unset variable, an empty one and one too long for the buffer all come back as an empty
  // string.
  return length && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

unsigned long switch_number(const wchar_t* name, unsigned long fallback) {
  std::wstring text = switch_text(name);
  // Base 0 accepts decimal and 0x notation, so an HRESULT can be given as "0x8007139F".
  return text.empty() ? fallback : std::wcstoul(text.c_str(), nullptr, 0);
}

void set_ui_thread() {
  // The first call decides which thread is the UI thread; later calls change nothing.
  if (g_queue) return;
  g_ui_thread = GetCurrentThreadId();
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = queue_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"webview2-standin-queue";
  RegisterClassW(&window_class);
  // A message-only window belongs to the thread that creates it, so its tasks run whenever that
  // thread dispatches messages, whichever loop does it.
  g_queue = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            window_class.hInstance, nullptr);
}

DWORD ui_thread() { return g_ui_thread; }

bool on_ui_thread(const char* what) {
  if (GetCurrentThreadId() == g_ui_thread) return true;
  violation(std::string(what) + " called from thread " + std::to_string(GetCurrentThreadId()) + ", not the UI thread " +
            std::to_string(g_ui_thread));
  return false;
}

void post(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  // Once posted, the task belongs to queue_procedure; only a refused one is deleted here.
  if (!PostMessageW(g_queue, kRunTask, reinterpret_cast<WPARAM>(owned), 0)) {
    log("the UI thread's queue refused a task");
    delete owned;
  }
}

void post_after(unsigned milliseconds, std::function<void()> task) {
  // No delay means a plain posted message, which skips the timer and the map.
  if (milliseconds == 0) return post(std::move(task));
  g_delayed.emplace(GetTickCount64() + milliseconds, std::move(task));
  arm_timer();
}

unsigned completion_delay() { return static_cast<unsigned>(switch_number(L"VELKO_WV2_DELAY", 0)); }

HRESULT co_string(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  // The extra element copied is the terminator that c_str() guarantees.
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

std::string take_co_string(LPWSTR text) {
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

RuntimeState& runtime() {
  static RuntimeState state;
  return state;
}

bool wildcard_match(const std::wstring& pattern, const std::wstring& text) {
  // Iterative, with one point to come back to for the last `*`.
  std::size_t p = 0, t = 0, star = std::wstring::npos, resume = 0;
  // After a mismatch the last `*` takes one character more and matching resumes behind it. For
  // "*ab" against "aab": 'a' matches, 'b' fails on the second 'a', the star takes the first 'a',
  // and "ab" then matches to the end.
  while (t < text.size()) {
    // An escaped `*` or `?` matches only itself. If it does not, control falls through to the
    // retry below.
    if (p < pattern.size() && pattern[p] == L'\\' && p + 1 < pattern.size() &&
        (pattern[p + 1] == L'*' || pattern[p + 1] == L'?')) {
      if (text[t] == pattern[p + 1]) {
        p += 2;
        ++t;
        continue;
      }
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
      continue;
    } else if (p < pattern.size() && (pattern[p] == L'?' || std::towlower(pattern[p]) == std::towlower(text[t]))) {
      ++p;
      ++t;
      continue;
    }
    if (star == std::wstring::npos) return false;
    p = star + 1;
    t = ++resume;
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // Stars left at the end match nothing; anything else left over means the text was too short.
  return p == pattern.size();
}

std::string scheme_of(const std::wstring& uri) {
  auto colon = uri.find(L':');
  std::string scheme = colon == std::wstring::npos ? "" : narrow(uri.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

std::wstring origin_of(const std::wstring& uri) {
  auto separator = uri.find(L"://");
  if (separator == std::wstring::npos) return L"null";
  std::wstring origin = uri.substr(0, uri.find_first_of(L"/?#", separator + 3));
  for (wchar_t& c : origin) c = static_cast<wchar_t>(std::towlower(c));
  return origin;
}

// The address's scheme is lowercased before the comparison, the registered name is taken as
// stored. The pointer refers into runtime().schemes and is good only while that list stays
// unchanged.
const SchemeRegistration* registered_scheme(const std::wstring& uri) {
  std::string scheme = scheme_of(uri);
  for (const SchemeRegistration& registration : runtime().schemes) {
    if (registration.name == scheme) return &registration;
  }
  return nullptr;
}

}  // namespace standin
