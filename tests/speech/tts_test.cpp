#include "speech/tts.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/process.hpp"
#include "tests/os/test_support.hpp"
#include "tests/support/files.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace velko::speech {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;
using Records = std::vector<Argv>;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// The system's own `which`, found before the tests take the search path over.
fs::path real_which() {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    const fs::path candidate = fs::path(dir) / "which";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Search paths with and without a speech client. The fake client appends its arguments to
// client.log (count first, every field NUL-terminated, so empty arguments survive); the `which`
// wrapper notes each probe in probe.log and hands over to the real one, which then searches the
// same private path.
class SpeechTest : public ::testing::Test {
 protected:
  enum class Setup { Full, WhichOnly, ClientOnly, Empty };

  void SetUp() override {
    const fs::path which = real_which();
    ASSERT_FALSE(which.empty()) << "no which on the search path";
    const std::string which_wrapper =
        "#!/bin/sh\necho probe >> '" + (dir_ / "probe.log").string() + "'\nexec '" + which.string() + "' \"$@\"\n";
    const std::string client = "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> '" + (dir_ / "client.log").string() + "'\n";
    for (const char* name : {"full", "which-only", "client-only", "empty"}) fs::create_directory(dir_ / name);
    write_file(dir_ / "full" / "which", which_wrapper, true);
    write_file(dir_ / "full" / "spd-say", client, true);
    write_file(dir_ / "which-only" / "which", which_wrapper, true);
    write_file(dir_ / "client-only" / "spd-say", client, true);
    use(Setup::Full);
  }

  void TearDown() override { EXPECT_EQ(os::pending_released_children(), 0u); }

  fs::path path_of(Setup setup) const {
    switch (setup) {
      case Setup::Full: return dir_ / "full";
      case Setup::WhichOnly: return dir_ / "which-only";
      case Setup::ClientOnly: return dir_ / "client-only";
      case Setup::Empty: return dir_ / "empty";
    }
    return {};
  }

  void use(Setup setup) {
    search_path_.reset();
    search_path_.emplace("PATH", path_of(setup).string());
  }

  // Speaks and waits until the released speak process has written its record.
  Status speak(const std::string& text, const std::optional<std::string>& lang, float rate,
               std::chrono::milliseconds wait_limit = kClientWaitLimit) {
    Status status = tts_speak(text, lang, rate, wait_limit);
    EXPECT_TRUE(test::wait_for_released_children());
    return status;
  }

  // Starts both logs afresh, for tables that look at one call at a time.
  void clear_logs() {
    fs::remove(dir_ / "client.log");
    fs::remove(dir_ / "probe.log");
  }

  Records client_runs() const {
    return fs::exists(dir_ / "client.log") ? test::read_argv_records(dir_ / "client.log") : Records{};
  }

  std::size_t probe_runs() const {
    const std::string log = fs::exists(dir_ / "probe.log") ? read_file(dir_ / "probe.log") : "";
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }

  TempDir dir_;
  std::optional<ScopedEnv> search_path_;
};

TEST_F(SpeechTest, CancelsThenSpeaksWithRateLanguageAndText) {
  ASSERT_TRUE(speak("Hello there", "fa-IR", 1.0f));
  EXPECT_EQ(client_runs(), (Records{{"-C"}, {"-r", "0", "-l", "fa", "--", "Hello there"}}));
  EXPECT_EQ(probe_runs(), 1u);
}

TEST_F(SpeechTest, CancelsBeforeEverySpeak) {
  ASSERT_TRUE(speak("one", std::nullopt, 1.0f));
  ASSERT_TRUE(speak("two", std::nullopt, 1.0f));
  EXPECT_EQ(client_runs(), (Records{{"-C"}, {"-r", "0", "--", "one"}, {"-C"}, {"-r", "0", "--", "two"}}));
  // Speaking probes afresh each time; only tts_available caches.
  EXPECT_EQ(probe_runs(), 2u);
}

TEST_F(SpeechTest, CutsTextAtFourHundredScalarValuesAndKeepsItOtherwiseAsGiven) {
  const std::string a400 = repeat("a", 400);
  const std::string emoji400 = repeat("\xF0\x9F\x98\x80", 400);  // 4 bytes each in UTF-8
  const std::string persian400 = repeat("\xD8\xB3", 400);        // 2 bytes each
  struct Case {
    const char* name;
    std::string text;
    std::string spoken;
  };
  const Case cases[] = {
      {"401 characters", a400 + "b", a400},
      {"400 characters outside the BMP", emoji400, emoji400},
      {"401 characters outside the BMP", emoji400 + "\xF0\x9F\x98\x81", emoji400},
      {"400 two-byte characters and more", persian400 + "x", persian400},
      {"cut inside mixed widths", repeat("a", 398) + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       repeat("a", 398) + "\xC3\xA9\xE2\x82\xAC"},
      {"blanks at both ends", "  inner text \n", "  inner text \n"},
      {"leading hyphen", "-C", "-C"},
      {"long option", "--help", "--help"},
      {"end marker", "--", "--"},
      {"quotes and shell characters", "say \"hi\" 'now' $HOME; `id`", "say \"hi\" 'now' $HOME; `id`"},
      {"white space that is not White_Space", "\xE2\x80\x8B", "\xE2\x80\x8B"},  // U+200B
      {"former space separator", "\xE1\xA0\x8E", "\xE1\xA0\x8E"},               // U+180E
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_logs();
    ASSERT_TRUE(speak(c.text, std::nullopt, 1.0f));
    EXPECT_EQ(client_runs(), (Records{{"-C"}, {"-r", "0", "--", c.spoken}}));
  }
}

TEST_F(SpeechTest, BlankTextStartsNothingWhenAClientIsPresent) {
  const std::string cases[] = {
      "",
      " ",
      "\t\n\v\f\r",
      "\xC2\x85\xC2\xA0",                        // U+0085, U+00A0
      "\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A",    // U+1680, U+2000, U+200A
      "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF",    // U+2028, U+2029, U+202F
      "\xE2\x81\x9F\xE3\x80\x80",                // U+205F, U+3000
      repeat(" ", 400) + "words after the cut",  // trimmed after cutting, not before
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    clear_logs();
    ASSERT_TRUE(speak(text, "fa-IR", 1.0f));
    EXPECT_EQ(client_runs(), Records{});
    EXPECT_EQ(probe_runs(), 1u);
  }
}

TEST_F(SpeechTest, PassesThePrimaryLanguageSubtag) {
  struct Case {
    std::optional<std::string> lang;
    Argv expected;
  };
  const Case cases[] = {
      {"fa-IR", {"-r", "0", "-l", "fa", "--", "x"}},    {"en_US", {"-r", "0", "-l", "en", "--", "x"}},
      {"de", {"-r", "0", "-l", "de", "--", "x"}},       {"zh-Hant-TW", {"-r", "0", "-l", "zh", "--", "x"}},
      {"es_419-x", {"-r", "0", "-l", "es", "--", "x"}}, {"abcdefgh", {"-r", "0", "-l", "abcdefgh", "--", "x"}},
      {std::nullopt, {"-r", "0", "--", "x"}},           {"", {"-r", "0", "-l", "", "--", "x"}},
      {"-IR", {"-r", "0", "-l", "", "--", "x"}},        {"_US", {"-r", "0", "-l", "", "--", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang.value_or("(missing)"));
    clear_logs();
    ASSERT_TRUE(speak("x", c.lang, 1.0f));
    EXPECT_EQ(client_runs(), (Records{{"-C"}, c.expected}));
  }
}

// The client writes the code into its protocol stream as it is; a line break would let the page
// send protocol commands of its own. Only a short run of ASCII letters is passed on.
TEST_F(SpeechTest, PassesAnEmptyCodeForALanguageThatIsNotPlainLetters) {
  const std::string cases[] = {
      "fa\r\nSET SELF RATE 77",
      "fa\nSET SELF RATE 77",
      "fa\rQUIT",
      "fa\r\nSET SELF RATE 77-IR",
      " fa",
      "fa ir",
      "f\xC3\xA1",  // non-ASCII letter
      "\xD9\x81\xD8\xA7",
      "419",
      "abcdefghi",  // nine letters
      std::string("fa\0x", 4),
  };
  for (const std::string& lang : cases) {
    SCOPED_TRACE(::testing::PrintToString(lang));
    clear_logs();
    ASSERT_TRUE(speak("x", lang, 1.0f));
    EXPECT_EQ(client_runs(), (Records{{"-C"}, {"-r", "0", "-l", "", "--", "x"}}));
  }
}

TEST_F(SpeechTest, MapsTheRateOntoTheClientSpeed) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    float rate;
    const char* expected;
  };
  const Case cases[] = {
      {1.0f, "0"},  // the decoder's value for a missing rate
      {2.0f, "100"},
      {0.5f, "-50"},
      {1.25f, "25"},
      {1.5f, "50"},
      {1.995f, "100"},  // 99.5, half away from zero
      {0.105f, "-90"},  // -89.5, half away from zero
      {0.1f, "-90"},
      {0.0f, "-90"},
      {-0.0f, "-90"},
      {-1.0f, "-90"},
      {5.0f, "100"},
      {static_cast<float>(1e30), "100"},
      {kInfinity, "100"},  // what 1e300 becomes in single precision
      {-kInfinity, "-90"},
      {std::numeric_limits<float>::max(), "100"},
      {std::numeric_limits<float>::lowest(), "-90"},
      {std::numeric_limits<float>::denorm_min(), "-90"},
      {std::numeric_limits<float>::quiet_NaN(), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    clear_logs();
    ASSERT_TRUE(speak("x", std::nullopt, c.rate));
    EXPECT_EQ(client_runs(), (Records{{"-C"}, {"-r", c.expected, "--", "x"}}));
  }
}

TEST_F(SpeechTest, StopCancelsOnce) {
  EXPECT_TRUE(tts_stop());
  EXPECT_EQ(client_runs(), Records{{"-C"}});
  EXPECT_EQ(probe_runs(), 1u);
}

TEST_F(SpeechTest, WithoutABackendSpeakFailsAndStopDoesNothing) {
  struct Case {
    const char* name;
    Setup setup;
    std::size_t probes;  // per command
  };
  const Case cases[] = {
      {"probe finds no client", Setup::WhichOnly, 1},
      {"no probe program, client present", Setup::ClientOnly, 0},
      {"neither", Setup::Empty, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_logs();
    use(c.setup);
    for (const char* text : {"hello", "   "}) {
      const Status status = speak(text, "fa-IR", 1.0f);
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), "no tts backend");
    }
    EXPECT_TRUE(tts_stop());
    EXPECT_EQ(client_runs(), Records{});
    EXPECT_EQ(probe_runs(), 3 * c.probes);
  }
}

TEST_F(SpeechTest, IgnoresAFailingCancel) {
  write_file(dir_ / "full" / "spd-say", read_file(dir_ / "full" / "spd-say") + "exit 1\n", true);
  ASSERT_TRUE(speak("x", std::nullopt, 1.0f));
  EXPECT_TRUE(tts_stop());
  EXPECT_EQ(client_runs(), (Records{{"-C"}, {"-r", "0", "--", "x"}, {"-C"}}));
}

// A client or probe that never ends is killed after the limit and reaped; the command says so,
// and no speech is started behind a cancel that hung. The limit is the commands' own, made
// short here.
TEST_F(SpeechTest, GivesUpAHungClientOrProbeAfterTheLimit) {
  constexpr std::chrono::milliseconds kLimit{150};
  const std::string client_log = (dir_ / "client.log").string();
  const std::string hung_cancel = "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> '" + client_log +
                                  "'\n[ \"$1\" = -C ] && exec /bin/sleep 60\nexit 0\n";
  const std::string hung_probe = "#!/bin/sh\nexec /bin/sleep 60\n";
  struct Case {
    const char* name;
    const char* program;  // replaced in the full search path
    const std::string* script;
    std::string speak_error;
    std::string stop_error;
  };
  const std::string limit = std::to_string(kLimit.count());
  const Case cases[] = {
      {"cancel hangs", "spd-say", &hung_cancel, "spd-say did not exit within " + limit + " ms",
       "spd-say did not exit within " + limit + " ms"},
      {"probe hangs", "which", &hung_probe, "which did not exit within " + limit + " ms", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_logs();
    write_file(dir_ / "full" / c.program, *c.script, true);
    const auto started = std::chrono::steady_clock::now();
    const Status spoken = speak("hello", std::nullopt, 1.0f, kLimit);
    EXPECT_GE(std::chrono::steady_clock::now() - started, kLimit);
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), c.speak_error);
    if (!c.stop_error.empty()) {
      const Status stopped = tts_stop(kLimit);
      ASSERT_FALSE(stopped);
      EXPECT_EQ(stopped.error(), c.stop_error);
    }
    // The cancel ran (and was ended); the speak process never started.
    EXPECT_EQ(client_runs(), c.stop_error.empty() ? Records{} : (Records{{"-C"}, {"-C"}}));
    EXPECT_EQ(test::zombie_children(), std::vector<pid_t>{});
    SetUp();  // the usual client and probe again
  }
}

TEST_F(SpeechTest, GivesTheSystemErrorWhenTheClientCannotStart) {
  // Found and executable, but its interpreter does not exist: the cancel fails silently, the
  // speak start fails with the system's text.
  write_file(dir_ / "full" / "spd-say", "#!/nonexistent/interpreter\n", true);
  const Status status = speak("x", std::nullopt, 1.0f);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "No such file or directory");
  EXPECT_TRUE(tts_stop());
}

TEST_F(SpeechTest, CancelSharesTheOutputStreamsAndSpeakDiscardsThem) {
  write_file(dir_ / "full" / "spd-say", "#!/bin/sh\necho \"out $1\"\necho \"err $1\" >&2\n", true);
  const fs::path captured = dir_ / "captured";
  {
    test::StreamRedirect out(STDOUT_FILENO, captured, O_WRONLY | O_CREAT | O_APPEND);
    test::StreamRedirect err(STDERR_FILENO, captured, O_WRONLY | O_CREAT | O_APPEND);
    ASSERT_TRUE(speak("x", std::nullopt, 1.0f));
    EXPECT_TRUE(tts_stop());
  }
  EXPECT_EQ(read_file(captured), "out -C\nerr -C\nout -C\nerr -C\n");
}

// The cache lives for the whole process, so each case runs in a fresh one.
TEST_F(SpeechTest, AvailabilityIsProbedOncePerProcess) {
  struct Case {
    const char* name;
    Setup first;
    std::optional<Setup> second;  // search path for the second call
    const char* answers;          // both calls, then the cached answer before the first and after the second
    std::size_t probes;
  };
  const Case cases[] = {
      {"present", Setup::Full, std::nullopt, "true\ntrue\nnone\ntrue\n", 1},
      {"removed after the first call", Setup::Full, Setup::WhichOnly, "true\ntrue\nnone\ntrue\n", 1},
      {"probe finds no client", Setup::WhichOnly, std::nullopt, "false\nfalse\nnone\nfalse\n", 1},
      {"installed after the first call", Setup::WhichOnly, Setup::Full, "false\nfalse\nnone\nfalse\n", 1},
      {"no probe program", Setup::ClientOnly, std::nullopt, "false\nfalse\nnone\nfalse\n", 0},
      {"nothing", Setup::Empty, std::nullopt, "false\nfalse\nnone\nfalse\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_logs();
    use(c.first);
    Argv arguments = {(dir_ / "answers").string()};
    if (c.second) arguments.push_back(path_of(*c.second).string());
    const Result<int> code = os::run_and_wait({.program = VELKO_TTS_AVAILABLE_TWICE, .arguments = arguments});
    ASSERT_TRUE(code) << code.error();
    ASSERT_EQ(*code, 0);
    EXPECT_EQ(read_file(dir_ / "answers"), c.answers);
    EXPECT_EQ(probe_runs(), c.probes);
    EXPECT_EQ(client_runs(), Records{});
  }
}

}  // namespace
}  // namespace velko::speech
