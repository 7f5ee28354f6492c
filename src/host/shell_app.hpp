// What every backend's application is apart from its webview: the configuration, the command
// channel, the setup and exit steps, and the open windows. A backend derives from it, moves
// bytes between its webview and these, and ends its own event loop when told the last window
// has closed.
#pragma once

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "host/command_channel.hpp"
#include "host/host.hpp"

namespace velko::host {

// The handle's side that is the same everywhere: events go to the channel, which the backend
// only calls on the event loop's thread. Exit requests and posted work are the backend's.
class LoopHandle : public AppHandle::Backend {
 public:
  explicit LoopHandle(CommandChannel& channel) : channel_(channel) {}
  bool emit(const std::string& event, const std::string& payload_json) final {
    channel_.emit(event, payload_json);
    return true;
  }

 private:
  CommandChannel& channel_;
};

// A backend's window: one webview filling it, both named by the window's label.
class ShellWindow : public WebviewPort {
 public:
  explicit ShellWindow(std::string label) : label_(std::move(label)) {}
  std::string_view label() const final { return label_; }
  std::string_view window_label() const final { return label_; }

 private:
  std::string label_;
};

// `Window` is the backend's window, a ShellWindow.
template <class Window>
class ShellApp : public App, public Application {
 public:
  const config::AppConfig& config() const override { return config_; }
  AppHandle handle() override { return AppHandle(handle_); }

 protected:
  ShellApp(config::AppConfig config, CommandHandler handler, SetupStep setup, ExitStep before_exit)
      : config_(std::move(config)),
        channel_(config_, std::move(handler)),
        setup_(std::move(setup)),
        before_exit_(std::move(before_exit)) {}

  // Runs once the event loop runs: the configuration declares no windows, so the setup step
  // makes them. Its failure ends the program with its one-line message (status 101).
  void run_setup() {
    const Status status = setup_ ? setup_(*this) : ok();
    if (!status) fatal("Failed to setup app: " + status.error());
  }
  // Runs just before the process ends from the loop; what it writes reaches its reader.
  void run_before_exit() {
    if (before_exit_) before_exit_();
    std::fflush(stdout);
    std::fflush(stderr);
  }

  // A window being made. Its address stays the same for its whole life: the webview's
  // callbacks hold it.
  template <class... Args>
  Window& add_window(Args&&... args) {
    return windows_.emplace_back(std::forward<Args>(args)...);
  }
  // Made: the channel takes its calls and sends it events.
  void open_window(Window& window) { channel_.add_webview(&window); }
  // Its making failed (before open_window), or it has closed: forgotten by the channel and
  // here. True when no window is left, and the backend ends its event loop.
  bool forget_window(Window& window) {
    channel_.remove_webview(&window);
    windows_.remove_if([&window](const Window& w) { return &w == &window; });
    return windows_.empty();
  }

  config::AppConfig config_;
  CommandChannel channel_;
  std::shared_ptr<AppHandle::Backend> handle_;
  std::list<Window> windows_;

 private:
  SetupStep setup_;
  ExitStep before_exit_;
};

}  // namespace velko::host
