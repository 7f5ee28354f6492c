// Where downloads land on Windows, against the real file system: the known folder, free names
// among real files, and the file made before the webview writes, which never replaces one.
#include "host/webview2/download_files.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/downloads.hpp"
#include "os/win32.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace velko::host::webview2 {
namespace {

std::wstring wide(std::string_view text) { return os::widen(text).value(); }

class DownloadFilesTest : public ::testing::Test {
 protected:
  std::wstring at(std::string_view name) const { return join_path(folder_, wide(name)); }
  void write(std::string_view name, std::string_view content) {
    test::write_file(std::filesystem::path(at(name)), std::string(content));
  }
  std::string read(std::string_view name) const { return test::read_file(std::filesystem::path(at(name))); }

  test::TempDir dir_;
  const std::wstring folder_ = dir_.path().wstring();
};

TEST(DownloadFolder, IsAnExistingFolderOfTheUser) {
  std::wstring folder = download_folder();
  ASSERT_FALSE(folder.empty());
  DWORD attributes = GetFileAttributesW(folder.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(folder.substr(1, 2), L":\\");
}

TEST_F(DownloadFilesTest, NamesAreNumberedPastTheFilesThatAreThere) {
  write("report.txt", "the user's own report");
  write("report (1).txt", "an older download");
  write("\xDA\xAF\xD8\xB2\xD8\xA7\xD8\xB1\xD8\xB4.txt", "");  // Persian "report"
  CreateDirectoryW(at("archive").c_str(), nullptr);
  struct Case {
    std::string_view suggested;
    std::string_view expected;
  };
  const Case cases[] = {
      {"report.txt", "report (2).txt"},
      {"C:\\Users\\someone\\report.txt", "report (2).txt"},  // only the last part counts
      {"..\\..\\report.txt", "report (2).txt"},
      {"\xDA\xAF\xD8\xB2\xD8\xA7\xD8\xB1\xD8\xB4.txt", "\xDA\xAF\xD8\xB2\xD8\xA7\xD8\xB1\xD8\xB4 (1).txt"},
      {"archive", "archive (1)"},        // a folder of that name counts as taken
      {"REPORT.TXT", "REPORT (2).TXT"},  // names differing in case only are the same file here
      {"new.txt", "new.txt"},
      {"con.txt", "_con.txt"},             // a device, not a file
      {"report:v2.txt", "report_v2.txt"},  // a stream of "report", not a file of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(free_download_name(folder_, c.suggested), wide(c.expected));
  }
}

TEST_F(DownloadFilesTest, AReservedFileIsNewAndEmptyAndNeverReplacesOne) {
  write("report.txt", "the user's own report");
  EXPECT_EQ(reserve_file(at("report.txt")).outcome, Reservation::kTaken);
  EXPECT_EQ(read("report.txt"), "the user's own report");

  ReserveResult made = reserve_file(at("new.txt"));
  ASSERT_EQ(made.outcome, Reservation::kMade);
  EXPECT_TRUE(path_taken(at("new.txt")));
  EXPECT_EQ(read("new.txt"), "");
  // A second download under the same name, after the dialog: the first keeps it.
  EXPECT_EQ(reserve_file(at("new.txt")).outcome, Reservation::kTaken);

  // A device's name makes no file, whether the system refuses it (Wine does) or opens the device.
  EXPECT_EQ(reserve_file(at("con.txt")).outcome, Reservation::kFailed);

  ReserveResult nowhere = reserve_file(join_path(at("missing"), L"a.txt"));
  EXPECT_EQ(nowhere.outcome, Reservation::kFailed);
  EXPECT_FALSE(nowhere.error.empty());
}

TEST_F(DownloadFilesTest, OnlyAnUnwrittenReservationIsRemoved) {
  ASSERT_EQ(reserve_file(at("never.bin")).outcome, Reservation::kMade);
  release_unused_file(at("never.bin"));
  EXPECT_FALSE(path_taken(at("never.bin")));

  // The download wrote to it before it was interrupted: what arrived stays.
  ASSERT_EQ(reserve_file(at("partial.bin")).outcome, Reservation::kMade);
  write("partial.bin", "half");
  release_unused_file(at("partial.bin"));
  EXPECT_EQ(read("partial.bin"), "half");

  release_unused_file(at("absent.bin"));  // nothing there: nothing happens
  EXPECT_FALSE(path_taken(at("absent.bin")));
}

TEST_F(DownloadFilesTest, PathTakenCountsFilesAndFoldersOnly) {
  write("a.txt", "x");
  EXPECT_TRUE(path_taken(at("a.txt")));
  EXPECT_TRUE(path_taken(folder_));
  EXPECT_FALSE(path_taken(at("b.txt")));
  EXPECT_FALSE(path_taken(join_path(at("missing"), L"b.txt")));
}

}  // namespace
}  // namespace velko::host::webview2
