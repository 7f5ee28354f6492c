// The whole hand-off with real children: a signed AppImage that records how it was started, a
// signed package handed to a stand-in for the desktop's opener, and the delayed exit.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_support.hpp"
#include "update/launch.hpp"
#include "update/update.hpp"

namespace velko::update {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits for a file a child writes, and for the child to have finished writing it.
std::optional<std::string> wait_for_file(const test::fs::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (test::fs::exists(path)) {
      const std::string content = test::read_file(path);
      if (!content.empty() && content.back() == '\n') return content;
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

class Launch : public testing::Test {
 protected:
  Launch() : argv_env_("VELKO_TEST_ARGV_FILE", argv_file().string()) {}

  // Hands a fixture over the way the page does: begin, then the bytes in several chunks.
  std::string download(const std::string& fixture, const std::string& name) {
    const std::string bytes = test::read_file(test::Fixtures::get().path(fixture));
    Result<std::string> path = velko_update_begin(state, name, bytes.size());
    if (!path) throw std::runtime_error(path.error());
    for (std::size_t offset = 0; offset < bytes.size(); offset += 4095) {
      if (!velko_update_chunk(app.handle, state, test::encode_base64(bytes.substr(offset, 4095)))) {
        throw std::runtime_error("chunk failed");
      }
    }
    return *path;
  }
  Result<std::string> install() { return install_with_publisher(app.handle, state, keys.keys); }

  // An exit request waiting for its time holds the application's handle until it is delivered,
  // however late it is due: no more holders than before a refused install means none was asked
  // for.
  long holders() const { return app.backend.use_count(); }

  // A verified installer started after refused ones is the witness that they started nothing:
  // a program they had started would have written its record first.
  void expect_no_start_before_a_witness() {
    const test::fs::path witness_argv = tmp.scratch() / "argv-witness";
    const test::ScopedEnv witness_env("VELKO_TEST_ARGV_FILE", witness_argv.string());
    download("appimage/good.AppImage", "witness.AppImage");
    const Result<std::string> witness = install();
    ASSERT_TRUE(witness) << witness.error();
    EXPECT_EQ(wait_for_file(witness_argv, 10s), *witness + "\n");
    EXPECT_FALSE(test::fs::exists(argv_file())) << "a refused installer was started";
  }
  test::fs::path argv_file() const { return tmp.scratch() / "argv"; }

  test::PrivateTmp tmp;
  test::App app;
  DownloadState state;
  const test::TestKeys keys{{"publisher"}, {"publisher"}};

 private:
  test::ScopedEnv argv_env_;
};

// The folder a started installer was copied into: new, of this user alone, inside the installer
// folder, holding nothing but the copy.
void expect_private_copy(const std::string& started, const std::string& original, mode_t mode) {
  const test::fs::path copy(started);
  EXPECT_NE(started, original);
  EXPECT_EQ(copy.filename(), test::fs::path(original).filename());
  EXPECT_EQ(copy.parent_path().parent_path(), test::fs::path(original).parent_path());
  EXPECT_EQ(test::mode_of(copy.parent_path()), 0700u);
  EXPECT_EQ(test::mode_of(copy), mode);
  EXPECT_EQ(std::distance(test::fs::directory_iterator(copy.parent_path()), test::fs::directory_iterator()), 1);
  EXPECT_EQ(test::read_file(copy), test::read_file(original));
}

TEST_F(Launch, AnAppImageRunsFromAPrivateCopyAndTheApplicationEndsLater) {
  const std::string path = download("appimage/good.AppImage", "Tool-2.0.AppImage");
  const long idle = holders();
  const auto started = Clock::now();
  const Result<std::string> answer = install();
  ASSERT_TRUE(answer) << answer.error();
  expect_private_copy(*answer, path, 0500);
  EXPECT_EQ(test::mode_of(path), 0600u) << "the file the commands reach is never made executable";
  EXPECT_TRUE(app.backend->exits().empty()) << "the exit must wait";
  EXPECT_GT(holders(), idle) << "the exit waiting for its time";

  // argv[0] is the full path of what was started and there are no arguments.
  EXPECT_EQ(wait_for_file(argv_file(), 10s), *answer + "\n");

  ASSERT_TRUE(app.backend->wait_for_exits(1, 10s));
  const test::RecordingBackend::Exit exit = app.backend->exits().front();
  EXPECT_EQ(exit.code, 0);
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(exit.when - started);
  EXPECT_GE(delay, kExitDelay);
  EXPECT_LT(delay, kExitDelay + 5s) << "generous slack for a loaded machine";
  std::printf("exit requested %lld ms after the install\n", static_cast<long long>(delay.count()));
}

// Once an installer has started, every update command is refused, the first before it touches
// any file; the state is not poisoned, and only the one exit is asked for.
TEST_F(Launch, AStartedInstallerSealsTheUpdateCommands) {
  state.exit_delay = 10ms;
  const std::string path = download("appimage/good.AppImage", "tool.appimage");
  const std::string bytes = test::read_file(path);
  ASSERT_TRUE(install());
  EXPECT_EQ(velko_update_begin(state, "tool.appimage", 1).error(), "installer already started");
  EXPECT_EQ(velko_update_begin(state, "other.deb", 1).error(), "installer already started");
  EXPECT_EQ(velko_update_begin(state, "setup.zip", 1).error(), "installer already started");
  EXPECT_EQ(velko_update_chunk(app.handle, state, "aGVsbG8=").error(), "installer already started");
  EXPECT_EQ(velko_update_chunk(app.handle, state, "!!!!").error(), "installer already started");
  EXPECT_EQ(install().error(), "installer already started");
  EXPECT_EQ(test::read_file(path), bytes);
  EXPECT_FALSE(test::fs::exists(tmp.installer("other.deb")));
  EXPECT_FALSE(state.poisoned);
  ASSERT_TRUE(app.backend->wait_for_exits(1, 10s));
  EXPECT_EQ(app.backend->exits().size(), 1u);
  EXPECT_EQ(app.backend->events().size(), 0u + (bytes.size() + 4094) / 4095) << "no event after the start";
}

// An installer that could not be started seals nothing: the page may put things right.
TEST_F(Launch, AFailedStartSealsNothing) {
  const test::fs::path empty = tmp.scratch() / "empty";
  test::fs::create_directory(empty);
  {
    const test::ScopedEnv path_env("PATH", empty.string());
    download("deb/good.deb", "velko.deb");
    EXPECT_EQ(install().error(), "No such file or directory");
  }
  EXPECT_FALSE(state.sealed);
  EXPECT_TRUE(velko_update_begin(state, "velko.deb", 1));
}

// The opener of a package reads it by name, maybe after the program has ended. Here it reads
// it only once told to, after the page has tried everything the commands allow: a new begin of
// the same name and the bytes of an unsigned package. What it reads is what was verified.
TEST_F(Launch, APackageCannotBeSwappedAfterItWasVerified) {
  const test::fs::path bin = tmp.scratch() / "bin";
  const test::fs::path go = tmp.scratch() / "go";
  const test::fs::path read = tmp.scratch() / "read";
  test::fs::create_directory(bin);
  test::write_file(bin / "xdg-open", "#!/bin/sh\nfor i in $(seq 1000); do [ -e '" + go.string() +
                                         "' ] && break; sleep 0.01; done\n"
                                         "cat \"$1\" >'" +
                                         read.string() + ".part' && mv '" + read.string() + ".part' '" + read.string() +
                                         "'\n");
  test::fs::permissions(bin / "xdg-open", test::fs::perms(0755));
  const test::ScopedEnv path_env("PATH", bin.string() + ":/usr/bin:/bin");

  const std::string signed_bytes = test::read_file(test::Fixtures::get().path("deb/good.deb"));
  const std::string path = download("deb/good.deb", "velko_2.0_amd64.deb");
  ASSERT_TRUE(install());

  const std::string unsigned_bytes = test::read_file(test::Fixtures::get().path("deb/unsigned.deb"));
  (void)velko_update_begin(state, "velko_2.0_amd64.deb", unsigned_bytes.size());
  (void)velko_update_chunk(app.handle, state, test::encode_base64(unsigned_bytes));
  test::write_file(go, "");
  const auto deadline = Clock::now() + 20s;
  while (!test::fs::exists(read) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(test::fs::exists(read)) << "the opener never read its file";
  EXPECT_TRUE(test::read_file(read) == signed_bytes) << "the opener read other bytes than those verified";
  EXPECT_TRUE(test::read_file(path) == signed_bytes) << "the installer's file was changed after the start";
}

TEST_F(Launch, APackageGoesToTheDesktopsOpener) {
  const test::fs::path bin = tmp.scratch() / "bin";
  test::fs::create_directory(bin);
  test::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$VELKO_TEST_ARGV_FILE\"\n");
  test::fs::permissions(bin / "xdg-open", test::fs::perms(0755));
  const test::ScopedEnv path_env("PATH", bin.string() + ":/usr/bin:/bin");
  state.exit_delay = 10ms;

  const std::string path = download("deb/good.deb", "velko_2.0_amd64.deb");
  const Result<std::string> answer = install();
  ASSERT_TRUE(answer) << answer.error();
  expect_private_copy(*answer, path, 0400);
  EXPECT_EQ(wait_for_file(argv_file(), 10s), *answer + "\n");
  EXPECT_TRUE(app.backend->wait_for_exits(1, 10s));
  EXPECT_EQ(test::mode_of(path), 0600u) << "a package is not made executable";
}

TEST_F(Launch, AMissingOpenerIsReportedAndTheApplicationRunsOn) {
  const test::fs::path empty = tmp.scratch() / "empty";
  test::fs::create_directory(empty);
  const test::ScopedEnv path_env("PATH", empty.string());
  download("deb/good.deb", "velko.deb");
  const long idle = holders();
  EXPECT_EQ(install().error(), "No such file or directory");
  EXPECT_EQ(holders(), idle) << "an exit was asked for";
  EXPECT_TRUE(app.backend->exits().empty());
}

TEST_F(Launch, AnUnverifiedInstallerIsNotStarted) {
  for (const std::string fixture :
       {"appimage/unsigned.AppImage", "appimage/tampered.AppImage", "appimage/other-signer-embedded.AppImage"}) {
    SCOPED_TRACE(fixture);
    const std::string path = download(fixture, "tool.AppImage");
    const long idle = holders();
    EXPECT_EQ(install().error(), "installer signature could not be verified");
    EXPECT_EQ(holders(), idle) << "an exit was asked for";
    EXPECT_EQ(test::mode_of(path), 0600u);
  }
  EXPECT_TRUE(app.backend->exits().empty());
  expect_no_start_before_a_witness();
}

TEST(LaunchPlan, ByKind) {
  const std::string path = "/tmp/velko-update/Setup.EXE";
  const os::SpawnOptions exe = launch_plan(path, InstallerKind::Exe, 7);
  EXPECT_EQ(exe.program, path);
  EXPECT_EQ(exe.arguments, (std::vector<std::string>{"/S", "/UPDATE", "/R"}));
  EXPECT_EQ(exe.executable_fd, 7);
  EXPECT_EQ(launch_plan(path, InstallerKind::Msi, 7).arguments, exe.arguments);
  const os::SpawnOptions appimage = launch_plan(path, InstallerKind::AppImage, 7);
  EXPECT_EQ(appimage.program, path);
  EXPECT_TRUE(appimage.arguments.empty());
  EXPECT_EQ(appimage.executable_fd, 7);
  const os::SpawnOptions deb = launch_plan(path, InstallerKind::Deb, 7);
  EXPECT_EQ(deb.program, "xdg-open");
  EXPECT_EQ(deb.arguments, std::vector<std::string>{path});
  EXPECT_EQ(deb.executable_fd, -1);
  for (const os::SpawnOptions* plan : {&exe, &appimage, &deb}) {
    EXPECT_EQ(plan->stdin_stream, os::Stream::Inherit);
    EXPECT_EQ(plan->stdout_stream, os::Stream::Null);
    EXPECT_EQ(plan->stderr_stream, os::Stream::Null);
  }
}

// When the event loop can no longer take the exit request, the process ends by itself.
TEST(DelayedExit, EndsTheProcessWhenTheRequestCannotBeDelivered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::App app;
        app.backend->exit_result = false;
        schedule_exit(app.handle, 10ms);
        std::this_thread::sleep_for(10s);
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velko::update
