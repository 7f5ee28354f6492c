/*
 * Exercises ShellApp through a window that records its events and a shell without a loop, where
 * the test itself opens and closes windows. One test has two windows listen, closes them in turn
 * and checks what the handle's events still reach. The other two call run(), which does the setup
 * step, then the exit step, then ends the process; they do so inside EXPECT_EXIT, which runs the
 * code in a child process and checks its exit code and stderr.
 */
#include "host/shell_app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace velko::host {
namespace {

// A window that records what reaches it, as a backend's would.
class RecordedWindow final : public ShellWindow {
 public:
  using ShellWindow::ShellWindow;
  std::string current_url() const override { return "https://panel.velko.ir/app/voting"; }
  std::string window_title() const override { return "title"; }
  bool window_is_maximized() const override { return false; }
  std::pair<int, int> window_inner_size() const override { return {800, 600}; }
  void deliver_event(const std::string& event_json) override { events.push_back(event_json); }

  std::vector<std::string> events;
};

WindowSettings window_named(std::string label) {
  WindowSettings settings;
  settings.label = std::move(label);
  return settings;
}

config::AppConfig build_config() {
  auto made = config::make_app_config();
  // ASSERT needs a function returning void, so a config that cannot be made is reported by a
  // throw.
  if (!made) throw std::runtime_error(made.error());
  return std::move(*made);
}

// A backend without an event loop: windows are opened and closed by the test.
class TestShell final : public ShellApp<RecordedWindow> {
 public:
  TestShell(SetupStep setup, ExitStep before_exit)
      : ShellApp(
            build_config(), [](Invocation&, App&) { return false; }, std::move(setup), std::move(before_exit)) {
    // handle_ and channel_ belong to the base, so the handle is made here in the body, once the
    // base has been constructed.
    handle_ = std::make_shared<Handle>(channel_);
  }
  Status create_window(const WindowSettings& settings) override {
    open_window(add_window(settings.label));
    return ok();
  }
  [[noreturn]] void run() override {
    run_setup();
    run_before_exit();
    // run() is declared noreturn, so it must leave the process itself; a failed setup step does
    // not get this far and ends with code 101.
    std::exit(0);
  }
  RecordedWindow& window(std::string_view label) {
    for (RecordedWindow& w : windows_) {
      if (w.label() == label) return w;
    }
    throw std::runtime_error("no window " + std::string(label));
  }
  // True once no window is left. A reference to the closed window must not be used afterwards.
  bool close(std::string_view label) { return forget_window(window(label)); }
  // What the page of `label` asks for, as its channel half sends it.
  void listen(std::string_view label, std::string_view event) {
    // The answer is thrown away, so a refused listen would show only as an event that fails to
    // arrive.
    Responder responder([](bool, const std::string&) {});
    channel_.handle(window(label), *this,
                    "https://panel.velko.ir/app/voting\n{\"cmd\":\"plugin:event|listen\",\"args\":{\"event\":\"" +
                        std::string(event) + "\",\"handler\":1}}",
                    responder);
  }
  std::size_t open_windows() const { return windows_.size(); }

 private:
  struct Handle final : LoopHandle {
    using LoopHandle::LoopHandle;
    bool request_exit(int) override { return false; }
    bool post_to_main_thread(std::function<void()>) override { return false; }
  };
};

TEST(ShellApp, ForgetsAClosedWindowAndSaysWhenTheLastHasGone) {
  TestShell shell(nullptr, nullptr);
  ASSERT_TRUE(shell.create_window(window_named("main")));
  ASSERT_TRUE(shell.create_window(window_named("second")));
  shell.listen("main", "velko://ping");
  shell.listen("second", "velko://ping");

  EXPECT_FALSE(shell.close("second"));
  EXPECT_EQ(shell.open_windows(), 1u);
  // Events reach the windows still open, through the handle the command bodies get.
  EXPECT_TRUE(shell.handle().emit("velko://ping", "1"));
  EXPECT_EQ(shell.window("main").events.size(), 1u);

  EXPECT_TRUE(shell.close("main"));
  EXPECT_EQ(shell.open_windows(), 0u);
  // No window left to reach, and none of the closed ones is touched.
  EXPECT_TRUE(shell.handle().emit("velko://ping", "2"));
}

TEST(ShellApp, RunsTheSetupStepWithTheAppAndTheExitStepAfterIt) {
  EXPECT_EXIT(
      {
        TestShell shell(
            [&](App& app) {
              std::fputs(dynamic_cast<TestShell*>(&app) ? "setup got the app\n" : "setup got another app\n", stderr);
              return app.create_window(window_named("main"));
            },
            [] { std::fputs("exit step\n", stderr); });
        shell.run();
      },
      ::testing::ExitedWithCode(0), "setup got the app\nexit step\n");
}

TEST(ShellApp, EndsWithTheSetupStepsMessageWhenItFails) {
  // The pattern is anchored at both ends, so the failure message must be the whole of stderr: had
  // the exit step run as well, its line would break the match.
  EXPECT_EXIT(
      {
        TestShell shell([](App&) -> Status { return fail("no display"); }, [] { std::fputs("exit step\n", stderr); });
        shell.run();
      },
      ::testing::ExitedWithCode(101), "^Failed to setup app: no display\n$");
}

}  // namespace
}  // namespace velko::host
