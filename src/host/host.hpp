// The webview application host: windows filled by the system webview, the page API, a guarded
// command channel, the application's own content, events and the exit request. It knows the
// access policy but nothing of what the commands do.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "config/app_config.hpp"
#include "host/app_handle.hpp"
#include "host/text_source.hpp"

namespace velko::host {

// One-shot answer to a page call. A call that is dropped unanswered is rejected on destruction,
// so the page's promise always settles.
class Responder {
 public:
  using Sink = std::function<void(bool ok, const std::string& json_or_error)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  // A command that answers later takes the responder over; the one left behind is answered.
  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  ~Responder();

  void resolve(const nlohmann::json& value);
  void resolve_json(const std::string& json_text);
  void reject(const std::string& error);
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

// What a page sent as a command's arguments: a JSON value, or a raw byte body.
struct Arguments {
  nlohmann::json json;  // null when the call carries a raw body
  std::optional<std::string> raw_body;
  // A string argument that came outside the JSON, as the body of a bulk-lane call: its key and
  // where to read its text, valid for the call. Set, it stands for that key whatever `json` holds.
  std::string_view bulk_key;
  TextSource* bulk_text = nullptr;
  // The text came decoded: `bulk_text` gives the bytes of a canonical Base64 text.
  bool bulk_decoded = false;
};

struct Invocation {
  std::string_view command;
  const Arguments& arguments;
  Responder& responder;
  // The policy grants under which the call was admitted; commands only pass them on.
  std::vector<const config::CommandGrant*> grants;
};

class App;
// Gives true when it handled the call (and answered it), false for a name it does not know.
using CommandHandler = std::function<bool(Invocation&, App&)>;
using SetupStep = std::function<Status(App&)>;

struct InitScript {
  std::string_view source;
  bool top_frame_only = true;
};

struct WindowSettings {
  std::string label;
  std::string title;
  // Loaded at once; "app://localhost/<path>" shows the application's own content.
  std::string url;
  int inner_width = 800;
  int inner_height = 600;
  int min_inner_width = 0;
  int min_inner_height = 0;
  bool maximized = false;
  std::vector<InitScript> init_scripts;
};

// The running application, as the setup step and the commands see it.
class App {
 public:
  virtual ~App() = default;
  virtual const config::AppConfig& config() const = 0;
  virtual AppHandle handle() = 0;
  virtual Status create_window(const WindowSettings& settings) = 0;

  // Managed state, one value per type. A second registration keeps the first value.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return state_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  T* state() const {
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop on the calling thread; the process ends from inside the loop.
  [[noreturn]] virtual void run() = 0;
};

// Runs on the event loop's thread just before the process ends from the loop: the last window
// closed, or an exit was asked for.
using ExitStep = std::function<void()>;

class Builder {
 public:
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupStep step);
  Builder& before_exit(ExitStep step);
  // Sets up the window system and the webview's shared context. The error is the host's
  // description of what failed.
  Result<std::unique_ptr<Application>> build(config::AppConfig config);

 private:
  CommandHandler handler_;
  SetupStep setup_;
  ExitStep before_exit_;
};

// The origin under which the host serves the application's own content.
inline constexpr std::string_view kAppOrigin = "app://localhost";
// Stops the program at a startup failure: one line on standard error, exit status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace velko::host
