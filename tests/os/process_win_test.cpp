// The Windows process layer against real children under the system at hand: quoting read back
// by both Windows parsers, exit codes, standard streams, the program search, failures.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <io.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/command_line.hpp"
#include "os/process.hpp"
#include "os/win32.hpp"
#include "tests/os/win_test_support.hpp"
#include "tests/support/files.hpp"
#include "tests/support/hex.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace velko::os {
namespace {

namespace fs = std::filesystem;
using test::hex_units;
using test::TempDir;
using test::wide;

// Both members view string literals, which live for the whole program, so the table can be
// constexpr. The quoting test checks both; the end-to-end test further down uses only the raw
// argument and compares what the child received.
struct QuoteCase {
  std::wstring_view argument;
  std::wstring_view quoted;
};
// Hard cases for the two parsers: blanks, quotes, backslashes before quotes and at the end,
// empty arguments, and text that would mean something to a shell.
constexpr QuoteCase kQuoteCases[] = {
    {L"plain", L"plain"},
    {L"", L"\"\""},
    {L"with space", L"\"with space\""},
    {L"tab\there", L"\"tab\there\""},
    {L"new\nline", L"\"new\nline\""},
    {L"\"quoted\"", L"\"\\\"quoted\\\"\""},
    {L"a\"b", L"\"a\\\"b\""},
    {L"\\", L"\\"},  // alone, without blanks: as it is
    {L"trailing\\", L"trailing\\"},
    {L"trailing two\\\\", L"\"trailing two\\\\\\\\\""},  // doubled before the closing quote
    {L"C:\\Program Files\\Velko\\", L"\"C:\\Program Files\\Velko\\\\\""},
    {L"\\\\server\\share\\", L"\\\\server\\share\\"},
    {L"back\\\"quote", L"\"back\\\\\\\"quote\""},
    {L"back\\\\\"quote", L"\"back\\\\\\\\\\\"quote\""},
    {L"inner\\slash and space", L"\"inner\\slash and space\""},
    {L"\"", L"\"\\\"\""},
    {L"\"\"", L"\"\\\"\\\"\""},
    {L"   ", L"\"   \""},
    {L"%PATH% ^& | < > !x! $(id)", L"\"%PATH% ^& | < > !x! $(id)\""},
    {L"\u0633\u0644\u0627\u0645\u060c \u0631\u0623\u06cc", L"\"\u0633\u0644\u0627\u0645\u060c \u0631\u0623\u06cc\""},
    {L"emoji \U0001F600 \u202e", L"\"emoji \U0001F600 \u202e\""},
    {L"/S", L"/S"},
    {L"fa\r\nSET SELF RATE 77", L"\"fa\r\nSET SELF RATE 77\""},
    {L"a\\\\b\\\\\\\"c\\", L"\"a\\\\b\\\\\\\\\\\\\\\"c\\\\\""},
};

// The line must not be empty: for an empty one CommandLineToArgvW gives the path of the running
// program instead of no entries.
std::vector<std::wstring> split_like_the_shell(const std::wstring& line) {
  int count = 0;
  wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
  // The pointers and the strings they point to share one block, so the strings are copied out
  // before the single LocalFree releases everything.
  std::vector<std::wstring> out(split, split + count);
  LocalFree(split);
  return out;
}

TEST(QuoteArgument, Table) {
  for (const QuoteCase& c : kQuoteCases) {
    SCOPED_TRACE(hex_units(c.argument));
    // A run of backslashes before a quote is doubled and one more escapes the quote: back\"quote
    // has one backslash, so three are written. The parser halves them again, giving one backslash
    // and a literal quote.
    EXPECT_EQ(quote_argument(c.argument), c.quoted);
    // Read back by the system's own splitter, after a program name as a child sees it.
    const std::vector<std::wstring> back = split_like_the_shell(L"\"C:\\p.exe\" " + quote_argument(c.argument));
    // Exactly two entries shows that the argument neither split at a blank nor vanished when
    // empty. It also guards the index below.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1], c.argument);
  }
}

TEST(QuoteArgument, CommandLineQuotesTheProgramAsItIs) {
  EXPECT_EQ(command_line(L"C:\\Program Files\\x.exe", {L"a b", L""}), L"\"C:\\Program Files\\x.exe\" \"a b\" \"\"");
  // The parsers read the program name by a simpler rule: a backslash is an ordinary character
  // there and the next quote ends the name. Doubling the last backslash, as for an argument, would
  // change the name.
  EXPECT_EQ(command_line(L"trailing\\", {}), L"\"trailing\\\"");
  const std::vector<std::wstring> back = split_like_the_shell(command_line(L"C:\\dir\\x.exe", {L"1"}));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], L"C:\\dir\\x.exe");
}

class ProcessTest : public ::testing::Test {
 protected:
  // The report the echoing child writes, one list per parser.
  struct Report {
    // Values stay in the hex form the child wrote. Entry 0 of shell and crt is the program name,
    // so argument i sits at i + 1; streams holds input, output and error in that order.
    std::vector<std::string> shell, crt, streams;
  };

  // Gives nothing when the file cannot be opened, which the tests take as a sign that no child got
  // as far as reporting. An opened file with no known records still gives a Report, only an empty
  // one.
  std::optional<Report> read_report() {
    std::ifstream in(report_);
    if (!in) return std::nullopt;
    Report report;
    std::string kind, value;
    // Reads pairs of blank-separated words, so each value has to be one non-empty word, for an
    // empty argument too; otherwise the next line's kind would be taken as the value. The "line"
    // record is read and dropped.
    while (in >> kind >> value) {
      if (kind == "shell") report.shell.push_back(value);
      if (kind == "crt") report.crt.push_back(value);
      if (kind == "stream") report.streams.push_back(value);
    }
    return report;
  }

  // Released children report a moment later.
  std::optional<Report> wait_for_report() {
    // Polls for at most 200 times 25 ms, about 5 seconds, before giving up.
    for (int i = 0; i < 200; ++i) {
      if (auto report = read_report()) return report;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return std::nullopt;
  }

  // Members are initialised in the order they are declared: the report path needs the folder, and
  // the environment variable needs the path. Reordering them would read members not yet
  // constructed.
  TempDir dir_;
  fs::path report_ = dir_.path() / "report.txt";
  test::ScopedEnv report_env_{L"VELKO_ARGV_REPORT", report_.wstring()};
  const std::string echo_ = VELKO_ARGV_ECHO;
};

TEST_F(ProcessTest, EveryHardArgumentReachesTheChildUnchanged) {
  // All table rows travel in one command line, so a badly quoted argument also shows up as shifted
  // or merged entries after it.
  SpawnOptions options{.program = echo_};
  std::vector<std::string> expected;
  for (const QuoteCase& c : kQuoteCases) {
    options.arguments.push_back(narrow(c.argument));
    expected.push_back(hex_units(c.argument));
  }
  const Result<int> code = run_and_wait(options);
  ASSERT_TRUE(code) << code.error();
  // No polling is needed here: run_and_wait has already seen the child exit, and the child writes
  // its report before exiting.
  const std::optional<Report> report = read_report();
  ASSERT_TRUE(report);
  ASSERT_EQ(report->shell.size(), expected.size() + 1);
  ASSERT_EQ(report->crt.size(), expected.size() + 1);
  EXPECT_EQ(report->shell[0], hex_units(wide(echo_)));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(report->shell[i + 1], expected[i]);
    EXPECT_EQ(report->crt[i + 1], expected[i]);
  }
}

TEST_F(ProcessTest, GivesTheExitCode) {
  // 1000 does not fit in eight bits; cut down to a byte it would come back as 232.
  for (const int wanted : {0, 1, 7, 255, 1000}) {
    SCOPED_TRACE(wanted);
    test::ScopedEnv code(L"VELKO_EXIT_CODE", std::to_wstring(wanted));
    const Result<int> got = run_and_wait(SpawnOptions{.program = echo_});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, wanted);
  }
}

TEST_F(ProcessTest, NullStreamsAreTheNullDevice) {
  const Result<int> code = run_and_wait(SpawnOptions{
      .program = echo_, .stdin_stream = Stream::Null, .stdout_stream = Stream::Null, .stderr_stream = Stream::Null});
  ASSERT_TRUE(code) << code.error();
  const std::optional<Report> report = read_report();
  ASSERT_TRUE(report);
  // A missing or invalid handle would be reported as 65535, a disk file as 1 and a pipe as 3.
  EXPECT_EQ(report->streams, (std::vector<std::string>{"2", "2", "2"}));  // FILE_TYPE_CHAR
}

TEST_F(ProcessTest, AbsentProgramsGiveTheSystemsText) {
  const std::string not_found = error_text(ERROR_FILE_NOT_FOUND);
  for (const std::string& program : std::vector<std::string>{"which", "spd-say", "xdg-open", "no-such-program.exe",
                                                             (dir_.path() / "missing.exe").string()}) {
    SCOPED_TRACE(program);
    const Result<int> code = run_and_wait(SpawnOptions{.program = program});
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), not_found);
    EXPECT_FALSE(spawn_detached(SpawnOptions{.program = program}));
  }
}

TEST_F(ProcessTest, FindsANameOnTheSearchPathButNotInTheCurrentFolder) {
  const fs::path folder = dir_.path() / "bin";
  fs::create_directory(folder);
  // The copy has the .exe extension while the name asked for below has none, so the search has to
  // add it.
  fs::copy_file(echo_, folder / "velko-echo.exe");
  {
    test::ScopedEnv path(L"PATH", folder.wstring());
    const Result<int> code = run_and_wait(SpawnOptions{.program = "velko-echo"});
    ASSERT_TRUE(code) << code.error();
    ASSERT_TRUE(read_report());
  }
  // The same program in the current folder and in a relative PATH entry is not taken.
  fs::remove(report_);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  // The dot entry resolves to the folder holding the copy, so the program would be found if
  // relative entries were followed.
  test::ScopedEnv path(L"PATH", L".;bin");
  const Result<int> code = run_and_wait(SpawnOptions{.program = "velko-echo"});
  // The current folder belongs to the whole process, so it is put back before any ASSERT can
  // return early. Windows also refuses to remove a folder that is some process's current one.
  fs::current_path(before);
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(read_report());
}

TEST_F(ProcessTest, RefusesCommandScripts) {
  // CreateProcessW would hand these to the command interpreter, a shell after all.
  for (const char* name : {"run.bat", "RUN.CMD"}) {
    SCOPED_TRACE(name);
    const fs::path script = dir_.path() / name;
    // The script writes to the report path itself, so if it ran, read_report would find a file and
    // return a value, even though "ran" is no record it knows.
    test::write_file(script, "@echo off\r\necho ran > \"" + report_.string() + "\"\r\n");
    const Result<int> code = run_and_wait(SpawnOptions{.program = script.string()});
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), error_text(ERROR_BAD_EXE_FORMAT));
    EXPECT_FALSE(read_report());
  }
}

TEST_F(ProcessTest, ANonProgramFailsWithTheSystemsText) {
  const fs::path package = dir_.path() / "setup.msi";
  test::write_file(package, std::string(4096, 'x'));
  // The failure has to come back from the call itself, since nobody waits for a released child.
  // Only the presence of a text is checked, not its wording.
  const Status started = spawn_detached(SpawnOptions{.program = package.string(), .arguments = {"/S"}});
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
}

TEST_F(ProcessTest, RefusesAnOverlongCommandLineBeforeStarting) {
  // Windows limits a command line to 32767 characters, so 40000 cannot fit whatever the program
  // path is.
  const Result<int> code = run_and_wait(SpawnOptions{.program = echo_, .arguments = {std::string(40000, 'a')}});
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), error_text(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(ProcessTest, RefusesArgumentsThatAreNotUtf8) {
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so there is no UTF-16 form to pass on.
  const Result<int> code = run_and_wait(SpawnOptions{.program = echo_, .arguments = {"\xff\xfe"}});
  ASSERT_FALSE(code);
  EXPECT_FALSE(read_report());
}

TEST_F(ProcessTest, StartsTheOpenFileItWasGiven) {
  // argv[0] names something else entirely: only the open file decides what runs.
  const fs::path copy = dir_.path() / "opened.exe";
  fs::copy_file(echo_, copy);
  UniqueHandle handle(CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(handle);
  // The descriptor takes over the handle, hence release(): _close below closes both, and a
  // UniqueHandle still holding it would close it a second time.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle.release()), 0);
  ASSERT_GE(descriptor, 0);
  // No elsewhere.exe is ever created, so a start by name would fail. The child still sees that
  // path as its argv[0], as the report shows.
  const Result<int> code = run_and_wait(SpawnOptions{
      .program = (dir_.path() / "elsewhere.exe").string(), .arguments = {"/S"}, .executable_fd = descriptor});
  _close(descriptor);
  ASSERT_TRUE(code) << code.error();
  const std::optional<Report> report = read_report();
  ASSERT_TRUE(report);
  ASSERT_EQ(report->shell.size(), 2u);
  EXPECT_EQ(report->shell[0], hex_units((dir_.path() / "elsewhere.exe").wstring()));
  EXPECT_EQ(report->shell[1], hex_units(L"/S"));
}

TEST_F(ProcessTest, KillsAChildPastItsWaitLimit) {
  struct Case {
    const wchar_t* sleep_ms;
    std::chrono::milliseconds limit;
    bool ends_in_time;
  };
  const Case cases[] = {
      {L"30000", std::chrono::milliseconds(300), false},
      {L"0", std::chrono::milliseconds(20000), true},
      {L"100", std::chrono::milliseconds(0), true},  // no limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.sleep_ms));
    // Clears what an earlier row reported, so each row judges only its own child. Removing a file
    // that does not exist is no error here.
    fs::remove(report_);
    test::ScopedEnv sleep(L"VELKO_SLEEP_MS", std::wstring(c.sleep_ms));
    // A code other than 0 shows that the result came from the child's own exit and is not a
    // default.
    test::ScopedEnv exit_code(L"VELKO_EXIT_CODE", std::wstring(L"3"));
    const SpawnOptions options{.program = echo_, .wait_limit = c.limit};
    const Result<int> code = run_and_wait(options);
    if (c.ends_in_time) {
      ASSERT_TRUE(code) << code.error();
      EXPECT_EQ(*code, 3);
      EXPECT_TRUE(read_report());
    } else {
      ASSERT_FALSE(code);
      EXPECT_EQ(code.error(), wait_limit_error(options));
      // Killed, not left behind: it never gets to write its report.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_FALSE(read_report());
    }
  }
}

// What a program about to end does with a child it waits for without a limit: it is ended and
// the wait gives up, whether it had started before the call or starts after it. In a process of
// its own, since the second rule holds for good.
TEST_F(ProcessTest, EndsTheChildrenItWaitsForWhenTheProgramEnds) {
  // The statement runs in a newly started copy of the test program, which goes through this test
  // from its beginning. The fixture and the lines up to EXPECT_EXIT therefore run in both
  // processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Left alone, the child would sleep 30 seconds, write its report and exit with 0, so the wait
  // would succeed and the check would fail.
  test::ScopedEnv sleep(L"VELKO_SLEEP_MS", std::wstring(L"30000"));
  const SpawnOptions options{.program = echo_};
  // The waiter thread writes the result and this thread reads it only after join, so the two need
  // no lock.
  EXPECT_EXIT(
      {
        std::optional<Result<int>> code;
        std::thread waiter([&] { code = run_and_wait(options); });
        end_waited_children();
        waiter.join();
        const bool good = code && !*code && code->error() == wait_limit_error(options) && !read_report();
        // std::exit skips the fixture's clean-up in this process.
        std::error_code ignored;
        fs::remove_all(dir_.path(), ignored);
        std::exit(good ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ProcessTest, ReleasedChildrenRunOnTheirOwn) {
  ASSERT_TRUE(spawn_detached(SpawnOptions{.program = echo_, .arguments = {"released"}}));
  // The count is 0 although the child may still be running: a released child is not kept as
  // pending here.
  EXPECT_EQ(pending_released_children(), 0u);
  const std::optional<Report> report = wait_for_report();
  ASSERT_TRUE(report);
  ASSERT_EQ(report->shell.size(), 2u);
  EXPECT_EQ(report->shell[1], hex_units(L"released"));
}

}  // namespace
}  // namespace velko::os
