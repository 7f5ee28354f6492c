// The page: a script of steps (VELKO_WV2_SCRIPT), played in the current webview once its first
// document has loaded. README.md lists the steps.
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "webview.hpp"

namespace standin {
namespace {

// State shared by every function below. A running step finds `next` already moved past itself, and
// both the look-ahead in advance() and the insertion made by "repeat" count on that.
struct Script {
  std::vector<std::string> steps;
  std::size_t next = 0;
  // Set at the first call of start_page_script() and not reset, so a later document does not play
  // the script again.
  bool started = false;
  // The secret the host last gave the page for the bulk lane.
  std::string secret;
} g_script;

// All three are in milliseconds; kDefaultBound holds for a waiting step that names no bound of its
// own.
constexpr unsigned kStepGap = 30;
constexpr unsigned kPollInterval = 50;
constexpr unsigned kDefaultBound = 10000;

// Declared early because the two call each other: advance() starts the next step, and that step
// ends in advance().
void run_next_step();

// The next step, later; a step written "+ <step>" runs in the same turn as the one before it,
// with nothing of the program's in between.
void advance() {
  // rfind with position 0 can match only at the start of the string, so this is a prefix test.
  if (g_script.next < g_script.steps.size() && g_script.steps[g_script.next].rfind("+ ", 0) == 0) {
    // A direct call: a row of "+ " steps nests on the stack instead of going back to the message
    // loop between them.
    run_next_step();
  } else {
    post_after(kStepGap, run_next_step);
  }
}

// Resolves backslash escapes and the two placeholders in one pass, so text put in for a
// placeholder is not expanded again. A backslash before `$` keeps a placeholder literal, and a
// lone backslash at the end is copied as it is.
std::string expand(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else if (text.compare(i, 9, "${secret}") == 0) {
      out += g_script.secret;
      // Eight here and one from the loop header skip the nine characters of "${secret}".
      i += 8;
    } else if (text.compare(i, 9, "${source}") == 0) {
      WebView* view = current_webview();
      out += view ? narrow(view->source()) : "";
      i += 8;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The words a "fail" step accepts. The map is built at the first call and shared by later ones.
const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND>& failure_kinds() {
  static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds = {
      {"browser", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
      {"render", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
      {"frame", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
      {"utility", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
      {"sandbox", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
      {"gpu", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
      {"ppapi-plugin", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED},
      {"ppapi-broker", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED},
      {"unknown", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED},
  };
  return kinds;
}

// A visible dialog box of the UI thread (the program's save dialog is one).
HWND find_dialog() {
  HWND found = nullptr;
  // The callback captures nothing, so it can serve as a plain function pointer; the result travels
  // through the LPARAM, which holds the address of `found`.
  EnumThreadWindows(
      ui_thread(),
      [](HWND window, LPARAM out) -> BOOL {
        wchar_t name[64];
        GetClassNameW(window, name, 64);
        // "#32770" is the window class Windows gives its dialog boxes. Returning FALSE ends the
        // enumeration at the first visible one.
        if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(window)) {
          *reinterpret_cast<HWND*>(out) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Polls `ready` until it holds or `bound` milliseconds have passed; the log says which.
struct Poll {
  std::string what;
  std::function<bool()> ready;
  // An absolute GetTickCount64 time, not a duration.
  ULONGLONG deadline;
  // Runs once, after success and after a timeout alike, so it must not assume that `ready` held.
  std::function<void()> then;
};
// The condition is tested before the deadline, so a bound of 0 still gives it one chance. The
// first test happens inside the caller's turn; the later ones come from the queue, where the
// posted lambda keeps the state alive.
void poll(const std::shared_ptr<Poll>& state) {
  if (state->ready()) {
    log("  " + state->what + ": there");
    return state->then();
  }
  if (GetTickCount64() >= state->deadline) {
    log("TIMEOUT " + state->what);
    // A timeout is only logged: the script goes on, so one missing event does not stall the steps
    // after it.
    return state->then();
  }
  post_after(kPollInterval, [state] { poll(state); });
}
void wait_until(std::string what, std::function<bool()> ready, unsigned bound, std::function<void()> then) {
  poll(std::make_shared<Poll>(Poll{std::move(what), std::move(ready), GetTickCount64() + bound, std::move(then)}));
}

// Each branch has to continue the script exactly once, by calling advance() or by handing it to
// something that calls it later. Without that the script would stall; done twice, two chains of
// steps would run side by side.
void run_step(const std::string& line) {
  // A copy on purpose: `line` refers to an element of g_script.steps, and "repeat" inserts into
  // that vector, which may move its elements.
  std::string step = line.rfind("+ ", 0) == 0 ? line.substr(2) : line;
  std::istringstream in(step);
  std::string verb;
  in >> verb;
  // Whatever follows the words read so far, without its leading spaces; empty when the line has
  // ended.
  auto rest = [&in] {
    std::string text;
    std::getline(in, text);
    std::size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
  };
  log("STEP " + escaped(step.substr(0, 300)));

  if (verb == "log") {
    log("NOTE " + rest());
    return advance();
  }
  if (verb == "wait") {
    unsigned milliseconds = 0;
    in >> milliseconds;
    // Goes to run_next_step without advance(), so the given time replaces the usual gap, and a "+
    // " on the step after a wait changes nothing.
    return post_after(milliseconds, run_next_step);
  }
  if (verb == "close") {
    // The controller's parent may be a child window, and WM_CLOSE is meant for the top-level
    // window above it.
    HWND window = controller_parent() ? GetAncestor(controller_parent(), GA_ROOT) : nullptr;
    if (window) {
      // Posted rather than sent, so the program handles the close from its message loop and not
      // inside this step.
      PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
      log("  no window to close");
    }
    return advance();
  }
  if (verb == "dialog-ok" || verb == "dialog-cancel") {
    // "ahead": the script goes on at once and the button is pressed once the box shows; for a
    // box that the next step's event opens and waits for, as a script dialog does.
    std::string word;
    in >> word;
    // The forms are "dialog-ok", "dialog-ok 2000" and "dialog-ok ahead 2000". If nothing follows
    // "ahead", the read fails without touching `bound`, and the default stays.
    const bool ahead = word == "ahead";
    unsigned bound = kDefaultBound;
    if (ahead) {
      in >> bound;
    } else if (!word.empty()) {
      bound = static_cast<unsigned>(std::stoul(word));
    }
    const WPARAM button = verb == "dialog-ok" ? IDOK : IDCANCEL;
    wait_until(
        "a dialog box", [] { return find_dialog() != nullptr; }, bound,
        [button, ahead] {
          // Looked up again because this also runs after a timeout, when there may be no box to
          // press.
          if (HWND dialog = find_dialog()) {
            wchar_t title[256];
            GetWindowTextW(dialog, title, 256);
            log(std::string("  pressing ") + (button == IDOK ? "OK" : "Cancel") + " in \"" + narrow(title) + "\"");
            PostMessageW(dialog, WM_COMMAND, button, 0);
          }
          if (!ahead) advance();
        });
    // The poll is already under way here, so the box that the next step opens will be found by a
    // later turn of it.
    if (ahead) advance();
    return;
  }
  // The text is a single word, expanded once when the step starts: a ${secret} in it means the
  // secret held at that moment. A missing bound leaves the default.
  if (verb == "await-post") {
    std::string text;
    unsigned bound = kDefaultBound;
    in >> text >> bound;
    text = expand(text);
    return wait_until(
        "a post holding " + escaped(text),
        [text] {
          // Fetched anew at each poll, since the current webview can close or change while the
          // step waits.
          WebView* view = current_webview();
          if (!view) return false;
          for (const std::string& posted : view->posted()) {
            if (posted.find(text) != std::string::npos) return true;
          }
          return false;
        },
        bound, advance);
  }
  if (verb == "await-document") {
    std::string text;
    unsigned bound = kDefaultBound;
    in >> text >> bound;
    text = expand(text);
    return wait_until(
        "a document at an address holding " + escaped(text),
        [text] {
          WebView* view = current_webview();
          // Any part of the address will do, and no webview counts as not there yet.
          return view && narrow(view->source()).find(text) != std::string::npos;
        },
        bound, advance);
  }

  // The steps above work without a webview; those below act on one and are skipped when there is
  // none.
  WebView* view = current_webview();
  if (!view) {
    log("  no live webview: the step is skipped");
    return advance();
  }
  // Keeps the webview alive until this function returns, even if a handler called by the step
  // drops the program's last reference.
  ComPtr<WebView> hold(view);
  if (verb == "message") {
    std::string source;
    in >> source;
    view->raise_web_message(widen(expand(source)), widen(expand(rest())));
    return advance();
  }
  if (verb == "navigate" || verb == "frame") {
    std::string uri, word, redirect_to;
    bool error_page = false;
    in >> uri;
    // "redirect <address>" and "error" may come in either order; other words are ignored. Only
    // "navigate" passes the error flag on.
    while (in >> word) {
      if (word == "redirect") in >> redirect_to;
      if (word == "error") error_page = true;
    }
    if (verb == "navigate") {
      view->page_navigation(widen(expand(uri)), widen(expand(redirect_to)), error_page, advance);
    } else {
      view->frame_navigation(widen(expand(uri)), widen(expand(redirect_to)), advance);
    }
    return;
  }
  if (verb == "request") {
    std::string method, uri, origin, frame;
    in >> method >> uri >> origin;
    BodyStream::End end = BodyStream::End::kWhole;
    std::size_t end_at = 0;
    std::string body;
    HeaderMap headers;
    // Options come first, and the first word that is none of them starts the body. Its position is
    // noted before it is read, so that the body can be read again from there with its inner
    // spaces.
    for (;;) {
      std::istream::pos_type at = in.tellg();
      std::string word;
      if (!(in >> word)) break;
      if (word.rfind("frame=", 0) == 0) {
        frame = word.substr(6);
      } else if (word.rfind("header=", 0) == 0 && word.find(':') != std::string::npos) {
        // "header=<Name>:<value>", "%20" in the value for a space.
        std::string value = word.substr(word.find(':') + 1);
        for (std::size_t space; (space = value.find("%20")) != std::string::npos;) value.replace(space, 3, " ");
        // For "header=X-A:b%20c" the colon is at index 10, so the name is the 10 - 7 = 3
        // characters "X-A" and the value becomes "b c".
        headers[widen(word.substr(7, word.find(':') - 7))] = widen(expand(value));
      } else if (word.rfind("cut=", 0) == 0 || word.rfind("fail=", 0) == 0) {
        // The second letter tells the two apart: 'u' in "cut=", 'a' in "fail=". "cut=100" gives
        // kCut with end_at 100.
        end = word[1] == 'u' ? BodyStream::End::kCut : BodyStream::End::kFail;
        end_at = std::stoul(word.substr(word.find('=') + 1));
      } else {
        // Reading the last word of the line leaves the end-of-file flag set, so the flags are
        // cleared before seeking back.
        in.clear();
        in.seekg(at);
        body = rest();
        break;
      }
    }
    // "-" writes an empty body explicitly; a line that ends before any body gives the same.
    body = body == "-" ? std::string() : expand(body);
    view->page_request(
        widen(method), widen(expand(uri)), origin == "-" ? L"" : widen(expand(origin)), widen(expand(frame)), body, end,
        end_at, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, [](RequestOutcome) { advance(); }, std::move(headers));
    return;
  }
  if (verb == "key") {
    std::string name;
    in >> name;
    if (!view->press_key(name)) log("  unknown key " + name);
    return advance();
  }
  if (verb == "repeat") {
    // repeat <count> <ms> <step>: the step, count times, ms apart.
    unsigned count = 0, milliseconds = 0;
    in >> count >> milliseconds;
    std::string inner = rest();
    std::vector<std::string> expanded;
    for (unsigned i = 0; i < count; ++i) {
      if (i > 0) expanded.push_back("wait " + std::to_string(milliseconds));
      expanded.push_back(inner);
    }
    // Goes in right before the steps still to come. "repeat 2 10 key ctrl+c" becomes "key ctrl+c",
    // "wait 10", "key ctrl+c"; a count of 0 inserts nothing.
    g_script.steps.insert(g_script.steps.begin() + static_cast<std::ptrdiff_t>(g_script.next), expanded.begin(),
                          expanded.end());
    return advance();
  }
  if (verb == "newwindow") {
    std::string uri;
    in >> uri;
    view->raise_new_window(widen(expand(uri)));
    return advance();
  }
  if (verb == "download") {
    std::string uri, name;
    in >> uri >> name;
    // The default name is what follows the last slash: ".../x/report.pdf" gives "report.pdf". An
    // address ending in a slash gives nothing, hence the fallback below.
    if (name.empty()) name = uri.substr(uri.find_last_of('/') + 1);
    if (name.empty()) name = "download";
    view->raise_download(widen(expand(uri)), widen(name), advance);
    return;
  }
  if (verb == "fail") {
    std::string kind;
    in >> kind;
    auto found = failure_kinds().find(kind);
    if (found == failure_kinds().end()) {
      log("  unknown process kind " + kind);
      return advance();
    }
    if (found->second == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      // Every webview of the browser process gets the event, and is closed after it.
      std::vector<ComPtr<WebView>> live;
      // Ends only once current_webview() returns null, so it depends on close() making the closed
      // webview stop being the current one. `live` holds a reference to each webview until the
      // loop is over.
      for (WebView* candidate = current_webview(); candidate; candidate = current_webview()) {
        live.emplace_back(candidate);
        candidate->raise_process_failed(found->second, kind);
        candidate->close("its browser process exited");
      }
    } else {
      view->raise_process_failed(found->second, kind);
    }
    return advance();
  }
  if (verb == "dialog") {
    std::string kind, uri;
    in >> kind >> uri;
    auto found = dialog_kinds().find(kind);
    if (found == dialog_kinds().end()) {
      log("  unknown dialog kind " + kind);
      return advance();
    }
    // Unlike the address, the dialog's text is passed on unexpanded.
    view->raise_script_dialog(widen(expand(uri)), found->second, widen(rest()), advance);
    return;
  }
  if (verb == "permission") {
    std::string kind, uri, user;
    in >> kind >> uri >> user;
    auto found = permission_kinds().find(kind);
    if (found == permission_kinds().end()) {
      log("  unknown permission kind " + kind);
      return advance();
    }
    view->raise_permission(widen(expand(uri)), found->second, user == "user", advance);
    return;
  }
  if (verb == "auth") {
    std::string uri;
    in >> uri;
    view->raise_basic_authentication(widen(expand(uri)), widen(rest()), advance);
    return;
  }
  if (verb == "external") {
    std::string uri, origin, user;
    in >> uri >> origin >> user;
    // With no origin given, the request counts as coming from the current document. To write
    // "user", the origin has to be written too, since words are read by position.
    if (origin.empty()) origin = narrow(origin_of(view->source()));
    view->raise_external_scheme(widen(expand(uri)), widen(expand(origin)), user == "user", advance);
    return;
  }
  if (verb == "contextmenu") {
    std::string target;
    in >> target;
    view->raise_context_menu(target, advance);
    return;
  }
  log("  unknown step");
  advance();
}

// The end of the list is logged once: clearing the steps makes a further call find nothing to
// report. A script without steps logs no "SCRIPT done" at all.
void run_next_step() {
  if (g_script.next >= g_script.steps.size()) {
    if (!g_script.steps.empty()) log("SCRIPT done");
    g_script.steps.clear();
    g_script.next = 0;
    return;
  }
  // `next` moves on before the step runs, so that steps starting others see the right position.
  run_step(g_script.steps[g_script.next++]);
}

}  // namespace

void start_page_script() {
  if (g_script.started) return;
  // Set before the file is looked for, so a missing switch or an unreadable file is not tried
  // again.
  g_script.started = true;
  std::wstring path = switch_text(L"VELKO_WV2_SCRIPT");
  if (path.empty()) return;
  std::ifstream in(path.c_str());
  if (!in) {
    log("SCRIPT cannot be opened: " + narrow(path));
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A comment needs '#' as the very first character; leading spaces are not stripped.
    if (line.empty() || line[0] == '#') continue;
    g_script.steps.push_back(line);
  }
  log("SCRIPT " + std::to_string(g_script.steps.size()) + " steps");
  post_after(kStepGap, run_next_step);
}

// With "r\n7.s1\n[true,"abc"]" the id is "7.s1" and the answer has 12 characters. Seven open it
// and two close it, which leaves 12 - 9 = 3 for the secret "abc". A post of another shape leaves
// the secret as it was.
void note_posted_text(const std::string& text) {
  // The answer to the channel script's own request: "r\n<token>.s<n>\n[true,"<secret>"]".
  auto first = text.find('\n');
  auto second = first == std::string::npos ? first : text.find('\n', first + 1);
  if (text.rfind("r\n", 0) != 0 || second == std::string::npos) return;
  std::string id = text.substr(first + 1, second - first - 1);
  std::string answer = text.substr(second + 1);
  auto dot = id.find('.');
  // The minimum of 9 keeps the subtraction below from wrapping around on a shorter answer.
  if (dot == std::string::npos || id.compare(dot + 1, 1, "s") != 0 || answer.rfind("[true,\"", 0) != 0 ||
      answer.size() < 9) {
    return;
  }
  g_script.secret = answer.substr(7, answer.size() - 9);
  log("  the page holds a lane secret of " + std::to_string(g_script.secret.size()) + " characters");
}

}  // namespace standin
