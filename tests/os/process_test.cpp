#include "os/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/os/test_support.hpp"
#include "tests/support/files.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace velko::os {
namespace {

using test::read_argv_records;
using test::read_file;
using test::ScopedEnv;
using test::StreamRedirect;
using test::TempDir;
using test::write_file;

// Every test gets a private folder and an argv log the recording child appends to.
class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() : log_env_("VELKO_ARGV_LOG", (dir_ / "argv.log").string()) {}

  std::vector<std::vector<std::string>> records() const {
    if (!std::filesystem::exists(dir_ / "argv.log")) return {};
    return read_argv_records(dir_ / "argv.log");
  }

  TempDir dir_;
  ScopedEnv log_env_;
};

TEST_F(ProcessTest, PassesEveryArgumentAsOneEntry) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"plain"},
      {"two words", "  leading and trailing  "},
      {"\"double\"", "'single'", "un\"balanced", "back\\slash\\"},
      {""},
      {"", "middle", ""},
      {"-", "--", "-C", "--help", "-r", "-5"},
      {"$HOME", "*", "a;b|c&&d", "`id`", "$(id)"},
      {"line\nbreak", "carriage\r\nreturn", "\ttab"},
      {"فارسی", "\xF0\x9F\x98\x80"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    std::filesystem::remove(dir_ / "argv.log");
    const Result<int> code = run_and_wait({.program = VELKO_ARGV_RECORDER, .arguments = arguments});
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    std::vector<std::string> expected = {VELKO_ARGV_RECORDER};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(records(), std::vector<std::vector<std::string>>{expected});
  }
}

TEST_F(ProcessTest, LooksNamesUpOnTheSearchPath) {
  const auto bin = dir_ / "bin";
  std::filesystem::create_directory(bin);
  std::filesystem::copy_file(VELKO_ARGV_RECORDER, bin / "velko-recorder");
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

  ASSERT_TRUE(run_and_wait({.program = "velko-recorder", .arguments = {"x"}}));
  ASSERT_TRUE(spawn_detached({.program = "velko-recorder", .arguments = {"y"}}));
  ASSERT_TRUE(test::wait_for_released_children());
  EXPECT_EQ(records(), (std::vector<std::vector<std::string>>{{"velko-recorder", "x"}, {"velko-recorder", "y"}}));
}

TEST_F(ProcessTest, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    int expected;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 1", 1},
      {"exit 7", 7},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Result<int> code = run_and_wait({.program = "sh", .arguments = {"-c", c.script}});
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, c.expected);
  }
}

TEST_F(ProcessTest, EndsAChildThatOutlivesItsWaitLimit) {
  using std::chrono::milliseconds;
  struct Case {
    const char* script;
    milliseconds limit;
    std::optional<int> expected_code;  // none: the limit ran out
  };
  const Case cases[] = {
      {"exit 3", milliseconds(5000), 3},
      {"sleep 0.3; exit 4", milliseconds(0), 4},  // no limit
      {"exec sleep 30", milliseconds(300), std::nullopt},
      {"trap '' TERM HUP INT; exec sleep 30", milliseconds(300), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto pid_file = dir_ / "pid";
    std::filesystem::remove(pid_file);
    const std::string script = "echo $$ > '" + pid_file.string() + "'; " + c.script;
    const auto started = std::chrono::steady_clock::now();
    const Result<int> code = run_and_wait({.program = "sh", .arguments = {"-c", script}, .wait_limit = c.limit});
    const auto waited = std::chrono::steady_clock::now() - started;
    if (c.expected_code) {
      ASSERT_TRUE(code) << code.error();
      EXPECT_EQ(*code, *c.expected_code);
      continue;
    }
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), "sh did not exit within 300 ms");
    EXPECT_GE(waited, c.limit);
    EXPECT_LT(waited, std::chrono::seconds(10));
    // Killed and reaped: the pid names no process at all, not even a zombie.
    const pid_t child = static_cast<pid_t>(std::stol(read_file(pid_file)));
    EXPECT_EQ(kill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(test::zombie_children(), std::vector<pid_t>{});
  }
}

// What a program about to end does with the children it waits for: they are ended and the waits
// give up, with or without a limit; a child started after that is ended at once. In a process of
// its own, since that last rule holds for good.
TEST_F(ProcessTest, EndsTheChildrenItWaitsForWhenTheProgramEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path dir = dir_.path();
  EXPECT_EXIT(
      {
        std::vector<std::thread> waiters;
        std::vector<Result<int>> codes(2, Result<int>(0));
        for (int i = 0; i < 2; ++i) {
          const std::string script = "echo $$ > '" + (dir / ("pid" + std::to_string(i))).string() + "'; exec sleep 60";
          waiters.emplace_back([&codes, i, script] {
            // One waits without a limit, one with a long one.
            const std::chrono::milliseconds limit(i == 0 ? 0 : 60000);
            codes[static_cast<std::size_t>(i)] =
                run_and_wait({.program = "sh", .arguments = {"-c", script}, .wait_limit = limit});
          });
        }
        for (int i = 0; i < 2; ++i) {
          const auto pid_file = dir / ("pid" + std::to_string(i));
          for (int tries = 0; tries < 1000 && (!std::filesystem::exists(pid_file) || read_file(pid_file).empty());
               ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }
        end_waited_children();
        for (std::thread& waiter : waiters) waiter.join();
        const Result<int> late = run_and_wait({.program = "sh", .arguments = {"-c", "exec sleep 60"}});
        bool good = !late && late.error() == "sh did not exit within 0 ms";
        for (int i = 0; i < 2; ++i) {
          const Result<int>& code = codes[static_cast<std::size_t>(i)];
          const pid_t child = static_cast<pid_t>(std::stol(read_file(dir / ("pid" + std::to_string(i)))));
          good = good && !code && code.error().starts_with("sh did not exit within") && kill(child, 0) == -1;
        }
        good = good && test::zombie_children().empty();
        // std::exit skips the fixture's clean-up in this process.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        std::exit(good ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ProcessTest, StartsWithDefaultSignalHandling) {
  // A caller that ignores SIGPIPE (as event loops often do) must not pass that on.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  const Result<int> code = run_and_wait({.program = "sh", .arguments = {"-c", "kill -PIPE $$"}});
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 128 + SIGPIPE);
}

TEST_F(ProcessTest, SendsOutputStreamsToTheNullDeviceOrInheritsThem) {
  struct Case {
    Stream out;
    Stream err;
    const char* expected;
  };
  const Case cases[] = {
      {Stream::Inherit, Stream::Inherit, "out\nerr\n"},
      {Stream::Null, Stream::Inherit, "err\n"},
      {Stream::Inherit, Stream::Null, "out\n"},
      {Stream::Null, Stream::Null, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("expected: ") + c.expected);
    const auto captured = dir_ / "captured";
    std::filesystem::remove(captured);
    Result<int> code = 0;
    {
      // Both streams go to one file in append mode, so the order of the writes is kept.
      StreamRedirect out(STDOUT_FILENO, captured, O_WRONLY | O_CREAT | O_APPEND);
      StreamRedirect err(STDERR_FILENO, captured, O_WRONLY | O_CREAT | O_APPEND);
      code = run_and_wait({.program = "sh",
                           .arguments = {"-c", "echo out; echo err >&2"},
                           .stdout_stream = c.out,
                           .stderr_stream = c.err});
    }
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(read_file(captured), c.expected);
  }
}

TEST_F(ProcessTest, ReadsStandardInputFromTheNullDeviceOrInheritsIt) {
  write_file(dir_ / "input", "from the parent");
  for (const Stream stream : {Stream::Inherit, Stream::Null}) {
    const bool inherit = stream == Stream::Inherit;
    SCOPED_TRACE(inherit ? "inherit" : "null");
    const auto copied = dir_ / "copied";
    Result<int> code = 0;
    {
      StreamRedirect in(STDIN_FILENO, dir_ / "input", O_RDONLY);
      code =
          run_and_wait({.program = "sh", .arguments = {"-c", "cat > \"$0\"", copied.string()}, .stdin_stream = stream});
    }
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(read_file(copied), inherit ? "from the parent" : "");
  }
}

TEST_F(ProcessTest, GivesTheSystemErrorTextWhenTheStartFails) {
  write_file(dir_ / "not-executable", "#!/bin/sh\n");
  std::filesystem::create_directory(dir_ / "folder");
  struct Case {
    std::string program;
    const char* expected;
  };
  const Case cases[] = {
      {"velko-no-such-program", "No such file or directory"},
      {(dir_ / "missing").string(), "No such file or directory"},
      {(dir_ / "not-executable").string(), "Permission denied"},
      {(dir_ / "folder").string(), "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Result<int> waited = run_and_wait({.program = c.program});
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), c.expected);
    const Status released = spawn_detached({.program = c.program});
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error(), c.expected);
  }
  EXPECT_EQ(pending_released_children(), 0u);
}

TEST_F(ProcessTest, ExecutesTheOpenFileNotTheName) {
  // The descriptor is opened close-on-exec, as the update code does; it has to survive into the
  // child anyway, and stay close-on-exec in this process.
  const auto installer = dir_ / "installer";
  std::filesystem::copy_file(VELKO_ARGV_RECORDER, installer);
  const int fd = open(installer.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Whatever now sits at the path must not be what runs.
  write_file(dir_ / "impostor", "#!/bin/sh\nexit 42\n", true);
  std::filesystem::rename(dir_ / "impostor", installer);

  const std::vector<std::string> arguments = {"--install", "", "with blank"};
  const Result<int> code = run_and_wait({.program = installer.string(), .arguments = arguments, .executable_fd = fd});
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  ASSERT_TRUE(spawn_detached({.program = "shown-name", .arguments = {"-x"}, .executable_fd = fd}));
  ASSERT_TRUE(test::wait_for_released_children());

  EXPECT_EQ(records(), (std::vector<std::vector<std::string>>{{installer.string(), "--install", "", "with blank"},
                                                              {"shown-name", "-x"}}));
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(fd);
}

TEST_F(ProcessTest, ExecutesAnOpenScriptThroughItsInterpreter) {
  // The interpreter opens the script again by its /proc path after exec, which only works when
  // the descriptor was kept open across exec.
  const auto script = dir_ / "script.sh";
  write_file(script, "#!/bin/sh\nexit 23\n", true);
  const int fd = open(script.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Result<int> code = run_and_wait({.program = script.string(), .executable_fd = fd});
  close(fd);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 23);
}

TEST_F(ProcessTest, FailsForADescriptorThatIsNotOpen) {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  close(fd);
  const Result<int> code = run_and_wait({.program = "closed", .executable_fd = fd});
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "Bad file descriptor");
}

// A pipe put on this process's standard input for a while, so a released child can be kept
// running until the test lets it go.
class HeldChildren {
 public:
  HeldChildren() {
    if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    saved_stdin_ = dup(STDIN_FILENO);
    dup2(fds_[0], STDIN_FILENO);
  }
  void stop_lending_stdin() {
    if (saved_stdin_ < 0) return;
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    saved_stdin_ = -1;
  }
  void release() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  ~HeldChildren() {
    stop_lending_stdin();
    release();
    close(fds_[0]);
  }
  HeldChildren(const HeldChildren&) = delete;
  HeldChildren& operator=(const HeldChildren&) = delete;

 private:
  int fds_[2] = {-1, -1};
  int saved_stdin_ = -1;
};

TEST_F(ProcessTest, ReapsReleasedChildrenWithoutBlockingAndLeavesNoZombies) {
  HeldChildren held;
  constexpr std::size_t kHeld = 3;
  for (std::size_t i = 0; i < kHeld; ++i) {
    // Each blocks reading the pipe until its write end is closed; returning here shows the
    // caller does not wait for them.
    ASSERT_TRUE(spawn_detached({.program = "cat", .stdout_stream = Stream::Null}));
  }
  held.stop_lending_stdin();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(spawn_detached({.program = "true"}));
  // The held ones cannot have finished yet.
  EXPECT_GE(pending_released_children(), kHeld);

  held.release();
  ASSERT_TRUE(test::wait_for_released_children());
  EXPECT_EQ(test::zombie_children(), std::vector<pid_t>{});
}

TEST_F(ProcessTest, LeavesChildrenStartedElsewhereToTheirOwner) {
  // Another library's child, waited for by its pid later, must still be there to wait for.
  pid_t foreign = -1;
  char sh[] = "sh";
  char dash_c[] = "-c";
  char exit_5[] = "exit 5";
  char* argv[] = {sh, dash_c, exit_5, nullptr};
  ASSERT_EQ(posix_spawnp(&foreign, "sh", nullptr, nullptr, argv, environ), 0);

  for (int i = 0; i < 5; ++i) ASSERT_TRUE(spawn_detached({.program = "true"}));
  ASSERT_TRUE(run_and_wait({.program = "true"}));
  ASSERT_TRUE(test::wait_for_released_children());

  int status = 0;
  ASSERT_EQ(waitpid(foreign, &status, 0), foreign);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

}  // namespace
}  // namespace velko::os
