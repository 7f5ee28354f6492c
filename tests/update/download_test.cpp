// The download commands against real files in a private temporary folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <random>
#include <stdexcept>

#include "test_support.hpp"
#include "update/installer_files.hpp"
#include "update/state_lock.hpp"
#include "update/update.hpp"

namespace velko::update {
namespace {

using test::fs::path;

// Everything the child wrote to `fd` until it ended, once it has been waited for; nothing when
// it cannot be waited for.
std::optional<std::string> report_of(pid_t child, int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return std::nullopt;
  return text;
}

std::string random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class Download : public testing::Test {
 protected:
  std::string begin(const std::string& name, std::optional<std::uint64_t> total) {
    Result<std::string> answer = velko_update_begin(state, name, total);
    if (!answer) throw std::runtime_error("begin failed: " + answer.error());
    return *answer;
  }
  Result<std::uint64_t> chunk(std::string_view bytes) {
    return velko_update_chunk(app.handle, state, test::encode_base64(bytes));
  }
  InstallerDownload record() {
    std::lock_guard lock(state.lock);
    return state.slot.value();
  }

  test::PrivateTmp tmp;
  test::App app;
  DownloadState state;
};

// Without either variable a folder of our own in /tmp is used: the test below, in a /tmp of its
// own.
TEST(TemporaryFolder, IsTmpdirElseTheRuntimeFolder) {
  struct Case {
    std::optional<std::string> tmpdir;
    std::optional<std::string> runtime;
    std::string expected;
  };
  const Case cases[] = {
      {"/var/tmp/me", "/run/user/7", "/var/tmp/me"},
      {"/var/tmp/me//", std::nullopt, "/var/tmp/me"},
      {"/", std::nullopt, "/"},
      {"relative/tmp", "/run/user/7/", "/run/user/7"},
      {"", "/run/user/7", "/run/user/7"},
      {std::nullopt, "/run/user/7", "/run/user/7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir.value_or("(unset)") + " " + c.runtime.value_or("(unset)"));
    test::ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(temporary_folder(), c.expected);
  }
}

// Two users of one machine and a /tmp of their own (a private mount, so the machine's is left
// alone): whatever the other user made first at the name this user would take there, this
// user's download goes on, in a folder that only this user may enter. Needs root for the mount
// and the second user.
TEST(TemporaryFolder, AnotherUsersFolderInTmpBlocksNoUpdate) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp and a second user";
  constexpr uid_t kUser = 64101;
  constexpr uid_t kOther = 64102;
  const std::string own = "/tmp/velko-" + std::to_string(kUser);
  enum class Plant { Nothing, Folder, Link };
  struct Case {
    const char* name;
    Plant plant;
    mode_t mode;
    bool expect_own;  // the usual name is used, not a new folder
  };
  const Case cases[] = {
      {"nothing there", Plant::Nothing, 0, true},
      {"the other's folder, 0755", Plant::Folder, 0755, false},
      {"the other's folder, 0700", Plant::Folder, 0700, false},
      {"the other's folder, 0777", Plant::Folder, 0777, false},
      {"the other's folder, 1777", Plant::Folder, 01777, false},
      {"a link to the other's folder", Plant::Link, 0700, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      auto say = [&](const std::string& line) { (void)!write(report[1], (line + "\n").data(), line.size() + 1); };
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
        say("skip");
        _exit(0);
      }
      // At the name this user would take, and at the one shared by everyone before.
      if (c.plant != Plant::Nothing) {
        for (const std::string& name : {own, std::string("/tmp/velko-update")}) {
          const std::string target = c.plant == Plant::Link ? name + "-elsewhere" : name;
          if (mkdir(target.c_str(), 0700) != 0 || chmod(target.c_str(), c.mode) != 0 ||
              chown(target.c_str(), kOther, kOther) != 0 ||
              (c.plant == Plant::Link &&
               (symlink(target.c_str(), name.c_str()) != 0 || lchown(name.c_str(), kOther, kOther) != 0))) {
            say("cannot plant");
            _exit(0);
          }
        }
      }
      if (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 || setresuid(kUser, kUser, kUser) != 0) {
        say("cannot become the user");
        _exit(0);
      }
      unsetenv("TMPDIR");
      unsetenv("XDG_RUNTIME_DIR");
      DownloadState state;
      test::App app;
      for (const char* name : {"setup.exe", "tool.deb"}) {
        const Result<std::string> path = velko_update_begin(state, name, 5);
        say(path ? *path : "error " + path.error());
        const Result<std::uint64_t> received = velko_update_chunk(app.handle, state, "aGVsbG8=");
        say(received ? std::to_string(*received) : "error " + received.error());
        if (path)
          say(std::to_string(test::mode_of(test::fs::path(*path).parent_path())) + " " +
              std::to_string(test::mode_of(test::fs::path(*path).parent_path().parent_path())));
      }
      _exit(0);
    }
    close(report[1]);
    const std::optional<std::string> report_text = report_of(child, report[0]);
    ASSERT_TRUE(report_text) << "the child could not be waited for";
    const std::string& text = *report_text;
    if (text == "skip\n") GTEST_SKIP() << "no private mount here";
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(lines.size(), 6u) << text;
    const std::string folder = test::fs::path(lines[0]).parent_path().parent_path().string();
    if (c.expect_own) {
      EXPECT_EQ(folder, own);
    } else {
      EXPECT_EQ(folder.substr(0, own.size() + 1), own + "-") << folder;
      EXPECT_EQ(folder.size(), own.size() + 7) << folder;
    }
    const std::string expected_folder = folder + "/velko-update/";
    EXPECT_EQ(lines[0], expected_folder + "setup.exe");
    EXPECT_EQ(lines[3], expected_folder + "tool.deb") << "one folder for the whole process";
    for (const std::size_t i : {1u, 4u}) EXPECT_EQ(lines[i], "5");
    // 0700 is 448: the installer folder and the one it is in.
    for (const std::size_t i : {2u, 5u}) EXPECT_EQ(lines[i], "448 448");
  }
}

TEST_F(Download, BeginCreatesAnEmptyFileInAFolderOfOurOwn) {
  const std::string answer = begin(R"(C:\Users\me\Downloads\Setup 2.0.EXE)", 1000);
  EXPECT_EQ(answer, tmp.installer("Setup2.0.EXE").string());
  EXPECT_EQ(test::fs::file_size(answer), 0u);
  EXPECT_EQ(test::mode_of(answer), 0600u);
  EXPECT_EQ(test::mode_of(tmp.installer_folder()), 0700u);
  const InstallerDownload download = record();
  EXPECT_EQ(download.path, answer);
  EXPECT_EQ(download.total, 1000u);
  EXPECT_EQ(download.received, 0u);
}

TEST_F(Download, BeginCreatesMissingParentsOfTheTemporaryFolder) {
  test::ScopedEnv env("TMPDIR", (tmp.tmp() / "a" / "b").string());
  EXPECT_EQ(begin("setup.msi", std::nullopt), (tmp.tmp() / "a/b/velko-update/setup.msi").string());
  EXPECT_EQ(record().total, 0u);
}

TEST_F(Download, BadNamesTouchNoFolderOrFile) {
  for (const std::string name : {"setup.zip", "....", "folder/"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(velko_update_begin(state, name, 10));
    EXPECT_FALSE(test::fs::exists(tmp.installer_folder()));
    EXPECT_FALSE(state.slot.has_value());
  }
}

TEST_F(Download, ChunksAppendAndReportProgress) {
  const std::string path = begin("tool.AppImage", 1000);
  const std::string bytes = random_bytes(1000, 1);
  EXPECT_EQ(*chunk(bytes.substr(0, 333)), 333u);
  EXPECT_EQ(*chunk(bytes.substr(333, 333)), 666u);
  EXPECT_EQ(*chunk(bytes.substr(666)), 1000u);
  EXPECT_EQ(test::read_file(path), bytes);

  const std::vector<test::RecordingBackend::Event> events = app.backend->events();
  ASSERT_EQ(events.size(), 3u);
  const std::string expected[] = {
      R"({"received":333,"total":1000,"percent":33})",
      R"({"received":666,"total":1000,"percent":67})",
      R"({"received":1000,"total":1000,"percent":100})",
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].name, "velko://update-progress");
    EXPECT_EQ(events[i].payload, expected[i]);
  }
}

TEST_F(Download, ChunksBeyondTheTotalOrWithoutOneAreAccepted) {
  begin("tool.appimage", 2);
  EXPECT_EQ(*chunk("abc"), 3u);
  EXPECT_EQ(app.backend->events().back().payload, R"({"received":3,"total":2,"percent":100})");
  begin("tool.appimage", std::nullopt);
  EXPECT_EQ(*chunk("abc"), 3u);
  EXPECT_EQ(app.backend->events().back().payload, R"({"received":3,"total":0,"percent":-1})");
}

TEST_F(Download, EmptyChunksWriteNothingButStillReport) {
  const std::string path = begin("tool.appimage", 10);
  ASSERT_EQ(*chunk("hello"), 5u);
  for (const std::string_view data : {"", " \r\n\t", "=aGVsbG8="}) {
    SCOPED_TRACE(testing::PrintToString(std::string(data)));
    const Result<std::uint64_t> answer = velko_update_chunk(app.handle, state, data);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, 5u);
    EXPECT_EQ(app.backend->events().back().payload, R"({"received":5,"total":10,"percent":50})");
  }
  EXPECT_EQ(app.backend->events().size(), 4u);
  EXPECT_EQ(test::read_file(path), "hello");
}

TEST_F(Download, ALostEventDoesNotFailTheChunk) {
  begin("tool.appimage", 10);
  app.backend->emit_result = false;
  EXPECT_EQ(*chunk("hello"), 5u);
}

TEST_F(Download, BadBase64IsReportedBeforeTheState) {
  Result<std::uint64_t> answer = velko_update_chunk(app.handle, state, "aGVsbG8=");
  EXPECT_EQ(answer.error(), "no download in progress");
  answer = velko_update_chunk(app.handle, state, "!!!!");
  EXPECT_EQ(answer.error(), "bad base64");
  state.poisoned = true;
  answer = velko_update_chunk(app.handle, state, "a-b_");
  EXPECT_EQ(answer.error(), "bad base64");
  EXPECT_TRUE(app.backend->events().empty());
}

// Chunks larger than one write block: all blocks land in order, and a bad byte near the end of
// one writes none of it.
TEST_F(Download, ALargeChunkIsWrittenWholeOrNotAtAll) {
  const std::string path = begin("tool.AppImage", std::nullopt);
  const std::string bytes = random_bytes(3 * 1024 * 1024 + 7, 2);
  EXPECT_EQ(*chunk(bytes), bytes.size());
  std::string broken = test::encode_base64(bytes);
  broken[broken.size() - 10] = '-';
  EXPECT_EQ(velko_update_chunk(app.handle, state, broken).error(), "bad base64");
  EXPECT_EQ(record().received, bytes.size());
  EXPECT_EQ(test::read_file(path), bytes);
  EXPECT_EQ(app.backend->events().size(), 1u);
}

// A chunk read from where it lies, in pieces and twice, as the bulk lane hands it on.
class PieceSource final : public app::TextSource {
 public:
  explicit PieceSource(std::string text) : text_(std::move(text)) {}
  Result<std::size_t> read(std::span<char> into) override {
    if (fail_at_ && at_ >= *fail_at_) return fail("connection lost");
    const std::size_t n = std::min({into.size(), std::size_t{4093}, text_.size() - at_});
    std::copy_n(text_.data() + at_, n, into.data());
    at_ += n;
    return n;
  }
  Status rewind() override {
    ++rewinds_;
    at_ = 0;
    return ok();
  }
  std::string text_;
  std::size_t at_ = 0;
  int rewinds_ = 0;
  std::optional<std::size_t> fail_at_;
};

TEST_F(Download, AChunkFromASourceIsCheckedWholeThenWritten) {
  const std::string path = begin("tool.AppImage", std::nullopt);
  const std::string bytes = random_bytes(1024 * 1024 + 2, 3);
  PieceSource good(test::encode_base64(bytes));
  EXPECT_EQ(*velko_update_chunk(app.handle, state, good), bytes.size());
  EXPECT_EQ(good.rewinds_, 2);
  EXPECT_EQ(test::read_file(path), bytes);

  PieceSource bad(test::encode_base64(bytes) + "!");
  EXPECT_EQ(velko_update_chunk(app.handle, state, bad).error(), "bad base64");
  PieceSource broken(test::encode_base64(bytes));
  broken.fail_at_ = 100000;
  EXPECT_EQ(velko_update_chunk(app.handle, state, broken).error(), "connection lost");
  EXPECT_EQ(record().received, bytes.size());
  EXPECT_EQ(test::read_file(path), bytes);
  EXPECT_EQ(app.backend->events().size(), 1u);
}

// The bulk lane's decoded form: the bytes of a canonical text, read once, written as they are,
// whatever they look like as text.
TEST_F(Download, DecodedBytesFromASourceGoToTheFileAsTheyAre) {
  const std::string path = begin("tool.AppImage", std::nullopt);
  const std::string bytes = random_bytes(1024 * 1024 + 2, 5) + "!= \xc3\xa9";
  PieceSource decoded(bytes);
  EXPECT_EQ(*velko_update_chunk(app.handle, state, ChunkText(decoded, true)), bytes.size());
  EXPECT_EQ(decoded.rewinds_, 1);
  EXPECT_EQ(test::read_file(path), bytes);
  PieceSource empty("");
  EXPECT_EQ(*velko_update_chunk(app.handle, state, ChunkText(empty, true)), bytes.size());
  EXPECT_EQ(app.backend->events().size(), 2u);

  // A read that fails leaves the record as it was.
  PieceSource broken(bytes);
  broken.fail_at_ = 100000;
  EXPECT_EQ(velko_update_chunk(app.handle, state, ChunkText(broken, true)).error(), "connection lost");
  EXPECT_EQ(record().received, bytes.size());
  EXPECT_EQ(app.backend->events().size(), 2u);
}

TEST_F(Download, ASecondBeginRestarts) {
  const std::string first = begin("setup.exe", 100);
  ASSERT_TRUE(chunk("first bytes"));
  // The same name: the file is truncated and counting starts again.
  EXPECT_EQ(begin("setup.exe", 50), first);
  EXPECT_EQ(test::fs::file_size(first), 0u);
  EXPECT_EQ(record().received, 0u);
  EXPECT_EQ(record().total, 50u);
  ASSERT_TRUE(chunk("again"));
  // Another name: a new file; the old one stays as it was.
  const std::string second = begin("other.exe", 7);
  EXPECT_NE(second, first);
  EXPECT_EQ(test::read_file(first), "again");
  EXPECT_EQ(test::fs::file_size(second), 0u);
  EXPECT_EQ(record().path, second);
}

TEST_F(Download, ADeletedFileIsNotCreatedAgain) {
  const std::string path = begin("setup.exe", 100);
  ASSERT_TRUE(chunk("some"));
  test::fs::remove(path);
  const Result<std::uint64_t> answer = chunk("more");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No such file or directory");
  EXPECT_FALSE(test::fs::exists(path));
  EXPECT_EQ(record().received, 4u);
  EXPECT_EQ(app.backend->events().size(), 1u);
}

TEST_F(Download, InstallChecksInOrder) {
  EXPECT_EQ(velko_update_install(app.handle, state).error(), "no download in progress");

  // Nothing received yet.
  const std::string path = begin("setup.exe", 2000);
  EXPECT_EQ(velko_update_install(app.handle, state).error(), "incomplete download");

  const std::string bytes = random_bytes(1000, 2);
  ASSERT_TRUE(chunk(bytes));
  EXPECT_EQ(velko_update_install(app.handle, state).error(), "size mismatch");

  // A byte that came from elsewhere: the file no longer matches what was received, and that
  // is reported first.
  { std::ofstream(path, std::ios::app | std::ios::binary) << 'x'; }
  EXPECT_EQ(velko_update_install(app.handle, state).error(), "incomplete download");

  test::fs::remove(path);
  EXPECT_EQ(velko_update_install(app.handle, state).error(), "incomplete download");
}

TEST_F(Download, WithoutAPublisherKeyEveryInstallIsRefused) {
  if (!compiled_in_publisher_keys().fingerprints.empty()) GTEST_SKIP() << "built with publisher keys";
  const long idle = app.backend.use_count();
  for (const std::string name : {"setup.exe", "setup.msi", "tool.AppImage", "tool.deb"}) {
    SCOPED_TRACE(name);
    begin(name, std::nullopt);  // total 0: no size comparison
    ASSERT_TRUE(chunk("complete installer"));
    EXPECT_EQ(velko_update_install(app.handle, state).error(), "installer signature could not be verified");
    EXPECT_EQ(test::mode_of(tmp.installer(name)), 0600u);
  }
  // An exit request waiting for its time would hold the application's handle.
  EXPECT_EQ(app.backend.use_count(), idle);
  EXPECT_TRUE(app.backend->exits().empty());
}

TEST_F(Download, ABodyLeftByAnExceptionPoisonsTheState) {
  const std::string path = begin("setup.exe", 10);
  ASSERT_TRUE(chunk("12345"));
  EXPECT_THROW(
      {
        StateLock locked(state);
        throw std::runtime_error("left in the middle");
      },
      std::runtime_error);
  EXPECT_TRUE(state.poisoned);
  ASSERT_TRUE(state.lock.try_lock()) << "the lock must be released";
  state.lock.unlock();

  EXPECT_EQ(chunk("more").error(), "state poisoned");
  EXPECT_EQ(velko_update_install(app.handle, state).error(), "state poisoned");
  EXPECT_EQ(velko_update_begin(state, "other.exe", 10).error(), "state poisoned");
  // The file of a refused begin has been made all the same; the record is the old one.
  EXPECT_TRUE(test::fs::exists(tmp.installer("other.exe")));
  EXPECT_EQ(velko_update_begin(state, "setup.exe", 10).error(), "state poisoned");
  EXPECT_EQ(test::fs::file_size(path), 0u);
  EXPECT_EQ(record().received, 5u);
  EXPECT_EQ(app.backend->events().size(), 1u);
}

TEST_F(Download, OnlyTheBodysOwnExceptionPoisons) {
  { StateLock locked(state); }
  // Taken and released while another exception unwinds past: not this body's exception.
  struct TakesTheLockWhileUnwinding {
    DownloadState& state;
    ~TakesTheLockWhileUnwinding() { StateLock locked(state); }
  };
  try {
    TakesTheLockWhileUnwinding guard{state};
    throw std::runtime_error("thrown elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(state.poisoned);
}

// A write that stops part-way (the file size limit) leaves `received` as it was, and the
// install then sees a file that does not match it. Run in a child process, which alone gets
// the limit.
TEST_F(Download, AWriteFailingPartWayLeavesReceivedUnchanged) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    std::string text;
    const auto note = [&](const std::string& line) { text += line + "\n"; };
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string path = begin("setup.exe", 300);
    note(std::to_string(*chunk(random_bytes(60, 3))));
    const Result<std::uint64_t> failed = chunk(random_bytes(240, 4));
    note(failed ? "chunk succeeded" : failed.error());
    note(std::to_string(record().received));
    note(std::to_string(test::fs::file_size(path)));
    note(std::to_string(app.backend->events().size()));
    note(velko_update_install(app.handle, state).error());
    (void)!write(report[1], text.data(), text.size());
    _exit(0);
  }
  close(report[1]);
  const std::optional<std::string> report_text = report_of(child, report[0]);
  ASSERT_TRUE(report_text) << "the child could not be waited for";
  const std::string& text = *report_text;
  EXPECT_EQ(text,
            "60\n"
            "File too large\n"
            "60\n"   // received: only the first chunk
            "100\n"  // the file: the first chunk and part of the second
            "1\n"    // no event for the failed chunk
            "incomplete download\n");
}

class UnsafeFolder : public Download {};

TEST_F(UnsafeFolder, AFolderOthersMayWriteIsRefused) {
  test::fs::create_directory(tmp.installer_folder());
  chmod(tmp.installer_folder().c_str(), 0777);
  EXPECT_EQ(velko_update_begin(state, "setup.exe", 1).error(), "unsafe installer folder");
  EXPECT_FALSE(test::fs::exists(tmp.installer("setup.exe")));
  chmod(tmp.installer_folder().c_str(), 0750);
  EXPECT_EQ(velko_update_begin(state, "setup.exe", 1).error(), "unsafe installer folder");
  EXPECT_FALSE(state.slot.has_value());
}

TEST_F(UnsafeFolder, AFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  test::fs::create_directory(tmp.installer_folder());
  chmod(tmp.installer_folder().c_str(), 0700);
  ASSERT_EQ(chown(tmp.installer_folder().c_str(), 65534, 65534), 0);
  EXPECT_EQ(velko_update_begin(state, "setup.exe", 1).error(), "unsafe installer folder");
  EXPECT_FALSE(test::fs::exists(tmp.installer("setup.exe")));
}

TEST_F(UnsafeFolder, ALinkAtTheFoldersNameIsNotFollowed) {
  const path elsewhere = tmp.scratch() / "elsewhere";
  test::fs::create_directory(elsewhere);
  chmod(elsewhere.c_str(), 0700);
  test::fs::create_directory_symlink(elsewhere, tmp.installer_folder());
  EXPECT_EQ(velko_update_begin(state, "setup.exe", 1).error(), "unsafe installer folder");
  EXPECT_TRUE(test::fs::is_empty(elsewhere));
}

TEST_F(UnsafeFolder, ALinkAtTheFilesNameIsNotFollowed) {
  const path victim = tmp.scratch() / "victim";
  test::write_file(victim, "keep me");
  test::fs::create_directory(tmp.installer_folder());
  chmod(tmp.installer_folder().c_str(), 0700);
  test::fs::create_symlink(victim, tmp.installer("setup.exe"));
  EXPECT_EQ(velko_update_begin(state, "setup.exe", 1).error(), "unsafe installer folder");
  EXPECT_EQ(test::read_file(victim), "keep me");

  // Planted after the begin: the chunk does not write through it, the install does not read it
  // and says why.
  test::fs::remove(tmp.installer("setup.exe"));
  begin("setup.exe", std::nullopt);
  test::fs::remove(tmp.installer("setup.exe"));
  test::fs::create_symlink(victim, tmp.installer("setup.exe"));
  EXPECT_EQ(chunk("more").error(), "unsafe installer folder");
  EXPECT_EQ(velko_update_install(app.handle, state).error(), "unsafe installer folder");
  EXPECT_EQ(test::read_file(victim), "keep me");
}

// Runs `command` on a thread of its own. A FIFO can hold an open() until its other end is
// opened, so if the command has not returned in time, the FIFO is opened here to let it go, and
// the test fails instead of hanging.
template <class Command>
auto without_blocking(const path& fifo, Command command) {
  auto answer = std::async(std::launch::async, command);
  if (answer.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    ADD_FAILURE() << "the command blocked on the FIFO";
    const int other_end = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    answer.wait();
    close(other_end);
  }
  return answer.get();
}

// Whatever stands at the installer's name in place of our own plain file, at any step, is
// refused before anything is truncated, written, read or started.
TEST_F(UnsafeFolder, AnythingButOurOwnPlainFileAtTheNameIsRefusedAtEveryStep) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    // Puts the thing at `at`; `victim` is a file outside the folder that must stay as it is.
    std::function<void(const path& at, const path& victim)> plant;
    bool needs_root;
  };
  const auto replace = [](const path& at) {
    std::error_code ignored;
    test::fs::remove(at, ignored);
  };
  const Case cases[] = {
      {"hard link to a file elsewhere",
       [&](const path& at, const path& victim) {
         replace(at);
         test::fs::create_hard_link(victim, at);
       },
       false},
      {"our file with a second name elsewhere",
       [&](const path& at, const path& victim) {
         if (!test::fs::exists(at)) test::write_file(at, "keep me");
         test::fs::create_hard_link(at, victim.string() + ".second");
       },
       false},
      {"FIFO",
       [&](const path& at, const path&) {
         replace(at);
         ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
       },
       false},
      {"symbolic link",
       [&](const path& at, const path& victim) {
         replace(at);
         test::fs::create_symlink(victim, at);
       },
       false},
      {"file of another user",
       [&](const path& at, const path&) {
         if (!test::fs::exists(at)) test::write_file(at, "keep me");
         ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
       },
       true},
  };
  enum class Step { Begin, Chunk, Install };
  for (const Case& c : cases) {
    if (c.needs_root && !root) continue;  // only root can give a file away
    for (const Step step : {Step::Begin, Step::Chunk, Step::Install}) {
      SCOPED_TRACE(std::string(c.name) + (step == Step::Begin   ? ", before the begin"
                                          : step == Step::Chunk ? ", before a chunk"
                                                                : ", before the install"));
      test::PrivateTmp row;
      DownloadState fresh;
      const path at = row.installer("setup.deb");
      const path victim = row.scratch() / "victim";
      test::write_file(victim, "keep me");
      const auto begin_here = [&] { return velko_update_begin(fresh, "setup.deb", 7); };
      const auto chunk_here = [&] { return velko_update_chunk(app.handle, fresh, test::encode_base64("keep me")); };
      const auto install_here = [&] { return velko_update_install(app.handle, fresh); };

      std::string error;
      if (step == Step::Begin) {
        test::fs::create_directory(row.installer_folder());
        chmod(row.installer_folder().c_str(), 0700);
        c.plant(at, victim);
        const Result<std::string> answer = without_blocking(at, begin_here);
        error = answer ? "begin succeeded" : answer.error();
        EXPECT_FALSE(fresh.slot.has_value());
      } else {
        ASSERT_TRUE(begin_here());
        if (step == Step::Install) {
          ASSERT_TRUE(chunk_here());
        }
        const std::uint64_t received = fresh.slot->received;
        c.plant(at, victim);
        if (step == Step::Chunk) {
          const Result<std::uint64_t> answer = without_blocking(at, chunk_here);
          error = answer ? "chunk succeeded" : answer.error();
        } else {
          const Result<std::string> answer = without_blocking(at, install_here);
          error = answer ? "install succeeded" : answer.error();
        }
        EXPECT_EQ(fresh.slot->received, received);
      }
      EXPECT_EQ(error, "unsafe installer folder");
      EXPECT_EQ(test::read_file(victim), "keep me");
      if (test::fs::is_regular_file(test::fs::symlink_status(at)) && step == Step::Begin) {
        EXPECT_EQ(test::read_file(at), "keep me");  // not truncated
      }
    }
  }
}

TEST_F(UnsafeFolder, AFolderOpenedUpDuringTheDownloadStopsIt) {
  begin("setup.exe", std::nullopt);
  ASSERT_TRUE(chunk("bytes"));
  chmod(tmp.installer_folder().c_str(), 0755);
  EXPECT_EQ(chunk("more").error(), "unsafe installer folder");
  EXPECT_EQ(velko_update_install(app.handle, state).error(), "unsafe installer folder");
  EXPECT_EQ(record().received, 5u);
}

}  // namespace
}  // namespace velko::update
