// The update commands on Windows, without a webview: the installer folder and its attacks, then
// begin, chunks and install of real signed installers that run silently under the system at
// hand and report what they were started with.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/update/win_test_support.hpp"
#include "update/installer_files.hpp"
#include "update/update.hpp"

namespace velko::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Fixtures;
using test::PrivateTmp;

// The fixture installer leaves this file in the folder TMP and TEMP name, beside the installer
// folder and not inside it. The flow tests read its presence as "the installer ran" and its
// absence as "nothing was started".
constexpr std::string_view kReportName = "velko-test-installer-report.txt";

class InstallerFolderTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one begins with TMP redirected
  // and no installer folder in place.
  PrivateTmp tmp_;
};

TEST_F(InstallerFolderTest, CreatesTheFolderAndAnEmptyFileInIt) {
  const Result<std::string> path = create_installer_file("setup.exe");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(test::wide(*path)), tmp_.installer("setup.exe"));
  EXPECT_EQ(fs::file_size(tmp_.installer("setup.exe")), 0u);
  // Two appends, so that the second is seen to go after the first and not over it.
  ASSERT_TRUE(append_to_installer(*path, "abc"));
  ASSERT_TRUE(append_to_installer(*path, "def"));
  EXPECT_EQ(test::read_file(tmp_.installer("setup.exe")), "abcdef");
  // Begun again, the same file is emptied.
  ASSERT_TRUE(create_installer_file("setup.exe"));
  EXPECT_EQ(fs::file_size(tmp_.installer("setup.exe")), 0u);
  EXPECT_EQ(temporary_folder(), os::narrow(test::wide(fs::path(tmp_.tmp()).string())));
}

TEST_F(InstallerFolderTest, RefusesAFileWhereTheFolderShouldBe) {
  test::write_file(tmp_.installer_folder(), "not a folder");
  const Result<std::string> path = create_installer_file("setup.exe");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), kUnsafeFolder);
}

TEST_F(InstallerFolderTest, RefusesALinkedFolder) {
  const fs::path elsewhere = tmp_.scratch() / "elsewhere";
  fs::create_directory(elsewhere);
  struct Plant {
    const char* what;
    bool (*plant)(const fs::path&, const fs::path&);
  };
  // Captureless lambdas turn into plain function pointers, which gives both helpers one signature
  // although the symbolic link also needs a link kind.
  const Plant plants[] = {
      {"symbolic link",
       [](const fs::path& l, const fs::path& t) { return test::plant_symbolic_link(l, t, test::LinkKind::Folder); }},
      {"junction", [](const fs::path& l, const fs::path& t) { return test::plant_junction(l, t); }},
  };
  int planted = 0;
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.what);
    // Windows may refuse to make a symbolic link without the right privilege. That says nothing
    // about the code under test, so it is recorded and the other kind is still tried.
    if (!p.plant(tmp_.installer_folder(), elsewhere)) {
      RecordProperty(std::string(p.what), "cannot be made here");
      continue;
    }
    ++planted;
    const Result<std::string> path = create_installer_file("setup.exe");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), kUnsafeFolder);
    // An error alone would not be enough: the file could have been created through the link before
    // the refusal.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    std::error_code ignored;
    // The next kind of link is planted under the same name, so this one has to go first. Both
    // calls act on the link and not on its target, and failures are ignored because one call may
    // leave nothing for the other.
    fs::remove(tmp_.installer_folder(), ignored);
    RemoveDirectoryW(tmp_.installer_folder().c_str());
  }
  // One planted kind is enough for the test to count; it is skipped only when neither could be
  // made.
  if (planted == 0) GTEST_SKIP() << "no kind of folder link can be made here";
}

TEST_F(InstallerFolderTest, RefusesALinkedFileAndLeavesItsTargetAlone) {
  // Creating another file first brings the installer folder into being, so that a link named
  // setup.exe can be planted inside it.
  ASSERT_TRUE(create_installer_file("first.exe"));
  const fs::path victim = tmp_.scratch() / "victim.exe";
  test::write_file(victim, "precious");
  if (!test::plant_symbolic_link(tmp_.installer("setup.exe"), victim, test::LinkKind::File)) {
    GTEST_SKIP() << "no file link can be made here";
  }
  EXPECT_FALSE(create_installer_file("setup.exe"));
  EXPECT_FALSE(append_to_installer(os::narrow(tmp_.installer("setup.exe").wstring()), "evil"));
  EXPECT_FALSE(open_installer(os::narrow(tmp_.installer("setup.exe").wstring())));
  EXPECT_EQ(test::read_file(victim), "precious");
}

TEST_F(InstallerFolderTest, CreatesNothingWhereADanglingLinkPoints) {
  ASSERT_TRUE(create_installer_file("first.exe"));
  const fs::path nowhere = tmp_.scratch() / "nowhere.exe";
  const fs::path placeholder = tmp_.scratch() / "placeholder.exe";
  test::write_file(placeholder, "x");
  // Planted while its target exists, then left dangling.
  if (!test::plant_symbolic_link(tmp_.installer("setup.exe"), placeholder, test::LinkKind::File)) {
    GTEST_SKIP() << "no file link can be made here";
  }
  // Moving the target away leaves the link pointing at the old placeholder path. A create that
  // followed the link would bring that file back, which is why its absence is checked at the end.
  fs::rename(placeholder, nowhere.string() + ".moved");
  EXPECT_FALSE(create_installer_file("setup.exe"));
  EXPECT_FALSE(fs::exists(placeholder));
}

TEST_F(InstallerFolderTest, RefusesAFileWithASecondName) {
  const Result<std::string> path = create_installer_file("setup.exe");
  ASSERT_TRUE(path);
  ASSERT_TRUE(append_to_installer(*path, "bytes"));
  // A hard link is a second directory entry for the same bytes, so the installer could be altered
  // through a path outside the folder. It is no link in the sense of the tests above, and must be
  // refused separately.
  const fs::path second = tmp_.scratch() / "second-name.exe";
  ASSERT_TRUE(CreateHardLinkW(second.c_str(), tmp_.installer("setup.exe").c_str(), nullptr));
  EXPECT_FALSE(open_installer(*path));
  EXPECT_FALSE(append_to_installer(*path, "more"));
}

TEST_F(InstallerFolderTest, RefusesPathsOutsideTheFolder) {
  const fs::path outside = tmp_.scratch() / "setup.exe";
  test::write_file(outside, "bytes");
  // With the folder and a file of the same name in place, the refusal can only come from where the
  // path lies, not from a missing folder or an unexpected name.
  ASSERT_TRUE(create_installer_file("setup.exe"));
  const Status appended = append_to_installer(os::narrow(outside.wstring()), "more");
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), kUnsafeFolder);
  EXPECT_EQ(test::read_file(outside), "bytes");
}

TEST_F(InstallerFolderTest, AnOpenInstallerCannotBeChangedRenamedOrDeleted) {
  const Result<std::string> path = create_installer_file("setup.exe");
  ASSERT_TRUE(path);
  ASSERT_TRUE(append_to_installer(*path, "checked bytes"));
  Result<InstallerFile> file = open_installer(*path);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->size(), 13u);

  const fs::path installer = tmp_.installer("setup.exe");
  // The writer agrees to every kind of sharing, so a sharing violation can only come from what the
  // open installer denies to others.
  const HANDLE writer =
      CreateFileW(installer.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  // The error code is read before further Windows calls, which could overwrite it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(MoveFileExW(installer.c_str(), (tmp_.scratch() / "moved.exe").c_str(), 0));
  EXPECT_FALSE(DeleteFileW(installer.c_str()));
  EXPECT_FALSE(append_to_installer(*path, "late"));

  char bytes[7] = {};
  // "checked bytes" has 13 bytes, so 5 bytes from offset 8 are exactly the last word, and the
  // zeroed seventh-byte buffer keeps it terminated. Five bytes from offset 10 would end at 15, and
  // such a read must fail instead of coming back short.
  ASSERT_TRUE(file->read_exact(8, bytes, 5));
  EXPECT_STREQ(bytes, "bytes");
  EXPECT_FALSE(file->read_exact(10, bytes, 5));
}

class UpdateFlowTest : public ::testing::Test {
 protected:
  // begin, the installer's bytes in chunks of `chunk` bytes, then install.
  Result<std::string> hand_over(const std::string& name, const fs::path& installer, std::size_t chunk,
                                const PublisherKeys& publisher) {
    return hand_over(state_, name, installer, chunk, publisher);
  }
  // Stops at the first step that fails and returns its error, so a caller that expects a
  // particular error also learns that the earlier steps passed. Tests that need a fresh download
  // state pass their own.
  Result<std::string> hand_over(DownloadState& state, const std::string& name, const fs::path& installer,
                                std::size_t chunk, const PublisherKeys& publisher) {
    const std::string bytes = test::read_file(installer);
    Result<std::string> begun = velko_update_begin(state, name, bytes.size());
    if (!begun) return begun;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      // Each chunk is encoded by itself. A size such as 40000 is not a multiple of 3, so full
      // chunks end in padding too and cannot be joined as text before decoding.
      Result<std::uint64_t> received =
          velko_update_chunk(app_.handle, state, test::encode_base64(std::string_view(bytes).substr(at, chunk)));
      if (!received) return fail(std::move(received).error());
    }
    return install_with_publisher(app_.handle, state, publisher);
  }

  // Polls every 50 ms and gives nothing once the limit has passed, so a test that expects no start
  // always waits the full time, 30 polls for 1500 ms.
  std::optional<std::string> wait_for_report(std::chrono::milliseconds limit) {
    const fs::path report = tmp_.tmp() / kReportName;
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
      std::error_code error;
      if (fs::exists(report, error)) {
        std::this_thread::sleep_for(100ms);  // the installer writes it in one go and closes it
        return test::read_file(report);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // Declared first, so the redirected TMP is in place before the application and the download
  // state are built and lasts until they are gone.
  PrivateTmp tmp_;
  test::App app_;
  DownloadState state_;
  // Only this certificate is listed, so an installer signed under another one has to be refused.
  PublisherKeys publisher_{"", {Fixtures::get().thumbprint("publisher")}};
};

TEST_F(UpdateFlowTest, StartsTheSignedInstallerSilentlyAndEnds) {
  for (const std::string name : {"setup.exe", "SETUP.EXE"}) {
    SCOPED_TRACE(name);
    // A report left by the first round would satisfy the second round's wait at once.
    fs::remove(tmp_.tmp() / kReportName);
    // Both rounds share one application, so exits are counted from here on.
    const std::size_t exits_before = app_.backend->exits().size();
    DownloadState state;  // each as in a program of its own: a start seals the state
    const Result<std::string> started =
        hand_over(state, name, Fixtures::get().installer("good.exe"), 40000, publisher_);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(fs::path(test::wide(*started)), tmp_.installer(name));
    // After a start, all three steps must refuse on the same state, or a second download could
    // replace the installer that is running.
    EXPECT_EQ(velko_update_begin(state, name, 1).error(), kInstallerStarted);
    EXPECT_EQ(velko_update_chunk(app_.handle, state, "aGVsbG8=").error(), kInstallerStarted);
    EXPECT_EQ(install_with_publisher(app_.handle, state, publisher_).error(), kInstallerStarted);

    const std::optional<std::string> report = wait_for_report(20s);
    ASSERT_TRUE(report) << "the installer never ran";
    EXPECT_EQ(*report, "silent=1 update=1 restart=1 params=[/S /UPDATE /R]");
    // The exit is waited for, since it need not be recorded by the time the report appears.
    ASSERT_TRUE(app_.backend->wait_for_exits(exits_before + 1, 5s));
    EXPECT_EQ(app_.backend->exits().back().code, 0);
  }
  EXPECT_FALSE(app_.backend->events().empty());
}

TEST_F(UpdateFlowTest, RefusesEveryOtherInstallerAndStartsNothing) {
  for (const char* installer :
       {"unsigned.exe", "tampered-payload.exe", "other-publisher.exe", "rogue.exe", "swapped-digest.exe"}) {
    SCOPED_TRACE(installer);
    // The same state serves every round: a refused install does not seal it, so the next begin
    // starts over.
    const Result<std::string> started = hand_over("setup.exe", Fixtures::get().installer(installer), 65536, publisher_);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), kSignatureFailure);
  }
  // The shipped build names no certificate: the publisher's own installer is refused as well.
  const std::string bytes = test::read_file(Fixtures::get().installer("good.exe"));
  ASSERT_TRUE(velko_update_begin(state_, "setup.exe", bytes.size()));
  ASSERT_TRUE(velko_update_chunk(app_.handle, state_, test::encode_base64(bytes)));
  // Unlike the calls above, this takes no publisher and uses the one built in. The download is
  // complete and correctly signed, so the publisher is all that can fail.
  const Result<std::string> shipped = velko_update_install(app_.handle, state_);
  ASSERT_FALSE(shipped);
  EXPECT_EQ(shipped.error(), kSignatureFailure);

  // One wait after all the attempts covers an installer that any of them might have started late.
  EXPECT_FALSE(wait_for_report(1500ms));
  EXPECT_TRUE(app_.backend->exits().empty());
}

TEST_F(UpdateFlowTest, AnEmptyOrShortDownloadIsIncomplete) {
  // Without an announced size there is nothing to compare, so an empty file has to be caught by
  // itself.
  ASSERT_TRUE(velko_update_begin(state_, "setup.exe", std::nullopt));
  const Result<std::string> empty = install_with_publisher(app_.handle, state_, publisher_);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "incomplete download");

  ASSERT_TRUE(velko_update_begin(state_, "setup.exe", 2000));
  // 1000 of the 2000 announced bytes. They carry no signature either, so the expected error also
  // shows that the size is checked first.
  ASSERT_TRUE(velko_update_chunk(app_.handle, state_, test::encode_base64(std::string(1000, 'x'))));
  const Result<std::string> short_one = install_with_publisher(app_.handle, state_, publisher_);
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error(), "size mismatch");
  EXPECT_TRUE(app_.backend->exits().empty());
}

TEST_F(UpdateFlowTest, AFileSwappedAfterTheDownloadIsNotStarted) {
  const std::string bytes = test::read_file(Fixtures::get().installer("good.exe"));
  ASSERT_TRUE(velko_update_begin(state_, "setup.exe", bytes.size()));
  ASSERT_TRUE(velko_update_chunk(app_.handle, state_, test::encode_base64(bytes)));
  // Replaced by a link to a signed copy elsewhere: same bytes, other file.
  const fs::path elsewhere = tmp_.scratch() / "good.exe";
  // The copy would pass the signature check, which leaves the link as the only reason to refuse
  // it.
  fs::copy_file(Fixtures::get().installer("good.exe"), elsewhere);
  fs::remove(tmp_.installer("setup.exe"));
  if (!test::plant_symbolic_link(tmp_.installer("setup.exe"), elsewhere, test::LinkKind::File)) {
    GTEST_SKIP() << "no file link can be made here";
  }
  const Result<std::string> started = install_with_publisher(app_.handle, state_, publisher_);
  ASSERT_FALSE(started);
  // The link is turned away when the file is opened, with the same error as an empty download and
  // not a signature failure.
  EXPECT_EQ(started.error(), "incomplete download");
  EXPECT_FALSE(wait_for_report(1500ms));
}

}  // namespace
}  // namespace velko::update
