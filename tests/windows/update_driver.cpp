// The update commands of the program, driven the way the page drives them, without a webview:
// begin, the installer in Base64 chunks, install; then the event loop runs until the delayed
// exit ends the process. Installed as the program itself, so the installer's wait for the
// running program is what it meets.
//
//   update_driver.exe <installer to hand over> <report file>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "main/dispatcher.hpp"
#include "os/win32.hpp"
#include "update/signature.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Lies in the range Windows leaves to applications, so no system message shares the number. The
// exit code travels in its wparam.
constexpr UINT kExitMessage = WM_APP + 1;
// Must be set before the first command is dispatched: a post to a null window becomes a thread
// message, which never reaches message_procedure.
HWND g_messages = nullptr;
// Start of the after_ms measurement. It is written by wmain and read in message_procedure, which
// runs on the same thread, so it needs no lock.
Clock::time_point g_answered;
std::string g_report_path;

// Opens, appends and closes for each line, so what was reported is already in the file when
// ExitProcess ends the process without unwinding wmain.
void report(const std::string& line) {
  std::ofstream out(g_report_path, std::ios::app | std::ios::binary);
  out << line << "\n";
}

class Backend final : public velko::app::AppHandle::Backend {
 public:
  bool emit(const std::string& event, const std::string& payload_json) override {
    ++events;
    last_event = event + " " + payload_json;
    return true;
  }
  // Only queues the exit, so the command that asks for it can still return its answer. The process
  // ends once the event loop in wmain takes the message out. False means the message could not be
  // posted.
  bool request_exit(int exit_code) override {
    return PostMessageW(g_messages, kExitMessage, static_cast<WPARAM>(exit_code), 0) != FALSE;
  }
  // Refuses and drops the task, so nothing handed over here ever runs.
  bool post_to_main_thread(std::function<void()>) override { return false; }
  int events = 0;
  std::string last_event;
};

class DriverApp final : public velko::host::App {
 public:
  DriverApp(velko::config::AppConfig config, std::shared_ptr<Backend> backend)
      : config_(std::move(config)), backend_(std::move(backend)) {}
  const velko::config::AppConfig& config() const override { return config_; }
  velko::app::AppHandle handle() override { return velko::app::AppHandle(backend_); }
  velko::Status create_window(const velko::host::WindowSettings&) override { return velko::fail("no windows here"); }

 private:
  velko::config::AppConfig config_;
  std::shared_ptr<Backend> backend_;
};

struct Reply {
  bool ok = false;
  std::string text;
};

// Runs one command and returns its answer. The responder writes into the local reply, so the
// answer has to come before dispatch returns. A handled command that gives none reads as an error
// with empty text.
Reply call(DriverApp& app, std::string_view command, nlohmann::json args) {
  Reply reply;
  velko::host::Arguments arguments{
      .json = std::move(args), .raw_body = std::nullopt, .bulk_key = {}, .bulk_text = nullptr};
  velko::host::Responder responder([&](bool ok, const std::string& text) { reply = {ok, text}; });
  velko::host::Invocation invocation{.command = command, .arguments = arguments, .responder = responder, .grants = {}};
  if (!velko::shell::dispatch(invocation, app)) reply = {false, "not handled"};
  return reply;
}

// Every three bytes become four characters, and one or two left over are padded to four. "hello"
// gives "aGVs" for its first three bytes and "bG8=" for the last two.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the casts a byte from 0x80 up could be sign-extended where char is signed, and would
    // overwrite the bits of its neighbours.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

LRESULT CALLBACK message_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kExitMessage) {
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_answered).count();
    report("exit " + std::to_string(static_cast<int>(wparam)) + " after_ms " + std::to_string(waited));
    ExitProcess(static_cast<UINT>(wparam));
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// Exit status 2 means the setup failed, 3 that begin or a chunk was refused, 4 that install was,
// and 5 that the loop ended by itself. Otherwise the status is the code passed to request_exit.
int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: update_driver <installer> <report>\n");
    return 2;
  }
  g_report_path = velko::os::narrow(argv[2]);
  std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
  std::string installer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable file and an empty one both end up here, since a failed stream yields no
  // characters.
  if (installer.empty()) {
    report("cannot read the installer");
    return 2;
  }

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = message_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"update-driver";
  RegisterClassW(&window_class);
  g_messages = CreateWindowExW(0, L"update-driver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);

  auto config = velko::config::make_app_config();
  if (!config) {
    report("config: " + config.error());
    return 2;
  }
  auto backend = std::make_shared<Backend>();
  DriverApp app(std::move(*config), backend);
  app.manage(std::make_shared<velko::update::DownloadState>());

  // A newer version of the program, as the page hands it over.
  Reply begun =
      call(app, "velko_update_begin", {{"filename", "velko-voting-1.0.1-installer.exe"}, {"total", installer.size()}});
  report(std::string("begin ") + (begun.ok ? "ok " : "error ") + begun.text);
  if (!begun.ok) return 3;
  // A multiple of three, so only the last chunk can carry padding: 49152 bytes become 65536
  // characters.
  constexpr std::size_t kChunk = 48 * 1024;
  int chunks = 0;
  // substr shortens the last piece. 100000 bytes go out as three chunks, the last with 1696 bytes.
  for (std::size_t at = 0; at < installer.size(); at += kChunk) {
    Reply sent = call(app, "velko_update_chunk", {{"data", base64(std::string_view(installer).substr(at, kChunk))}});
    if (!sent.ok) {
      report("chunk error " + sent.text);
      return 3;
    }
    ++chunks;
  }
  report("chunks " + std::to_string(chunks) + " events " + std::to_string(backend->events) + " last " +
         backend->last_event);
  Reply installed = call(app, "velko_update_install", nlohmann::json::object());
  // An exit message posted during install waits in the queue until the loop below runs, so this is
  // set before it is read.
  g_answered = Clock::now();
  report(std::string("install ") + (installed.ok ? "ok " : "error ") + installed.text);
  if (!installed.ok) return 4;

  // What a page could try before the exit: the same name again, with other bytes.
  Reply again = call(app, "velko_update_begin", {{"filename", "velko-voting-1.0.1-installer.exe"}, {"total", 5u}});
  report(std::string("begin again ") + (again.ok ? "ok " : "error ") + again.text);
  Reply more = call(app, "velko_update_chunk", {{"data", "aGVsbG8="}});
  report(std::string("chunk again ") + (more.ok ? "ok " : "error ") + more.text);
  // And what any other program of the user could try: writing the started installer's file.
  const std::wstring started = velko::os::widen(nlohmann::json::parse(installed.text).get<std::string>()).value();
  // Sharing everything means a sharing refusal comes from how another handle holds the file, not
  // from this request. OPEN_EXISTING neither creates nor truncates it.
  HANDLE writer = CreateFileW(started.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (writer == INVALID_HANDLE_VALUE) {
    report("write refused " + std::to_string(GetLastError()));
  } else {
    report("write allowed");
    CloseHandle(writer);
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  report("the event loop ended without an exit request");
  return 5;
}
