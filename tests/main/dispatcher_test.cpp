#include "main/dispatcher.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velko::shell {
namespace {

using nlohmann::json;

struct NullBackend : host::AppHandle::Backend {
  bool emit(const std::string&, const std::string&) override { return true; }
  bool request_exit(int) override { return true; }
  bool post_to_main_thread(std::function<void()> task) override {
    task();
    return true;
  }
};

class FakeApp : public host::App {
 public:
  const config::AppConfig& config() const override { return config_; }
  host::AppHandle handle() override { return host::AppHandle(std::make_shared<NullBackend>()); }
  Status create_window(const host::WindowSettings&) override { return fail("no windows here"); }

 private:
  config::AppConfig config_;
};

// What the bodies were called with, as text, so one table can check every command.
struct Recorder {
  std::vector<std::string> calls;
  Status speak_status = ok();

  CommandBodies bodies() {
    return CommandBodies{
        .tts_available = [this] { calls.push_back("tts_available"); return true; },
        .tts_speak =
            [this](const std::string& text, const std::optional<std::string>& lang, float rate) {
              calls.push_back("tts_speak text=" + text + " lang=" + (lang ? "\"" + *lang + "\"" : "none") +
                              " rate=" + json(rate).dump());
              return speak_status;
            },
        .tts_stop = [this] { calls.push_back("tts_stop"); },
        .velko_update_begin =
            [this](update::DownloadState&, const std::string& name, std::optional<std::uint64_t> total) {
              calls.push_back("velko_update_begin filename=" + name +
                              " total=" + (total ? std::to_string(*total) : "none"));
              return Result<std::string>(std::string("/tmp/velko-update/") + name);
            },
        .velko_update_chunk =
            [this](const host::AppHandle&, update::DownloadState&, std::string_view data) {
              calls.push_back("velko_update_chunk data=" + std::string(data));
              return Result<std::uint64_t>(std::uint64_t{5});
            },
        .velko_update_install =
            [this](const host::AppHandle&, update::DownloadState&) {
              calls.push_back("velko_update_install");
              return Result<std::string>(fail("incomplete download"));
            },
    };
  }
};

struct Outcome {
  bool handled = false;
  bool answered = false;
  bool ok = false;
  std::string text;
};

Outcome call(host::App& app, const CommandBodies& bodies, std::string_view name, const host::Arguments& args) {
  Outcome outcome;
  {
    host::Responder responder([&](bool ok, const std::string& text) {
      outcome.answered = true;
      outcome.ok = ok;
      outcome.text = text;
    });
    host::Invocation invocation{.command = name, .arguments = args, .responder = responder, .grants = {}};
    outcome.handled = dispatch(invocation, app, bodies);
    if (!outcome.handled) {
      EXPECT_FALSE(responder.answered());
      responder.resolve(nullptr);  // keeps the destructor from answering
    }
  }
  return outcome;
}

host::Arguments json_args(std::string_view text) { return host::Arguments{.json = json::parse(text), .raw_body = {}}; }
host::Arguments raw_args() { return host::Arguments{.json = nullptr, .raw_body = std::string("\x01\x02", 2)}; }

TEST(Dispatcher, DecodesArgumentsAndAnswersEachCall) {
  struct Case {
    std::string_view name;
    std::string_view args;  // "raw" for a raw body
    bool ok;
    std::string_view answer;  // JSON on success, a part of the error otherwise
    std::string_view body_call;  // empty: the body must not run
  };
  const Case cases[] = {
      {"tts_available", "{}", true, "true", "tts_available"},
      {"tts_available", "null", true, "true", "tts_available"},
      {"tts_available", R"({"unrelated":[1,2]})", true, "true", "tts_available"},
      {"tts_available", "raw", true, "true", "tts_available"},
      {"tts_speak", R"({"text":"salaam"})", true, "null", "tts_speak text=salaam lang=none rate=1.0"},
      {"tts_speak", R"({"text":"salaam","lang":null,"rate":null})", true, "null",
       "tts_speak text=salaam lang=none rate=1.0"},
      {"tts_speak", R"({"text":"a","lang":"","rate":1})", true, "null", "tts_speak text=a lang=\"\" rate=1.0"},
      {"tts_speak", R"({"text":"a","lang":"fa-IR","rate":1.5,"extra":true})", true, "null",
       "tts_speak text=a lang=\"fa-IR\" rate=1.5"},
      {"tts_speak", R"({"text":"a","rate":-3})", true, "null", "tts_speak text=a lang=none rate=-3.0"},
      {"tts_speak", R"({"text":"a","rate":"1"})", false, "invalid args `rate` for command `tts_speak`", ""},
      {"tts_speak", R"({"text":"a","rate":true})", false, "`rate`", ""},
      {"tts_speak", R"({"text":"a","lang":5})", false, "invalid args `lang` for command `tts_speak`", ""},
      // The first failing argument decides; a bad rate is never examined.
      {"tts_speak", R"({"lang":"fa","rate":"bad"})", false, "missing required key `text` for command `tts_speak`", ""},
      {"tts_speak", R"({"text":null})", false, "invalid args `text`", ""},
      {"tts_speak", R"(["text"])", false, "missing required key `text`", ""},
      {"tts_speak", "raw", false, "got a raw body", ""},
      {"tts_stop", R"({"anything":1})", true, "null", "tts_stop"},
      {"velko_update_begin", R"({"filename":"a.deb"})", true, R"("/tmp/velko-update/a.deb")",
       "velko_update_begin filename=a.deb total=none"},
      {"velko_update_begin", R"({"filename":"a.deb","total":null})", true, R"("/tmp/velko-update/a.deb")",
       "velko_update_begin filename=a.deb total=none"},
      {"velko_update_begin", R"({"filename":"a.deb","total":0})", true, R"("/tmp/velko-update/a.deb")",
       "velko_update_begin filename=a.deb total=0"},
      {"velko_update_begin", R"({"filename":"a.deb","total":18446744073709551615})", true,
       R"("/tmp/velko-update/a.deb")", "velko_update_begin filename=a.deb total=18446744073709551615"},
      {"velko_update_begin", R"({"filename":"a.deb","total":-1})", false, "invalid args `total`", ""},
      {"velko_update_begin", R"({"filename":"a.deb","total":2.5})", false, "invalid args `total`", ""},
      // Written with an exponent, a number is a floating-point value, as in every JSON reader
      // that keeps integers apart; the page API never writes one for an integer.
      {"velko_update_begin", R"({"filename":"a.deb","total":1e3})", false, "invalid args `total`", ""},
      {"velko_update_begin", R"({"filename":"a.deb","total":"5"})", false, "invalid args `total`", ""},
      {"velko_update_begin", R"({"total":5})", false, "missing required key `filename`", ""},
      {"velko_update_begin", "raw", false, "got a raw body", ""},
      {"velko_update_chunk", R"({"data":"aGVsbG8="})", true, "5", "velko_update_chunk data=aGVsbG8="},
      {"velko_update_chunk", R"({"data":7})", false, "invalid args `data`", ""},
      {"velko_update_install", "raw", false, "incomplete download", "velko_update_install"},
  };
  FakeApp app;
  ASSERT_TRUE(app.manage(std::make_shared<update::DownloadState>()));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.args));
    Recorder recorder;
    Outcome outcome = call(app, recorder.bodies(), c.name, c.args == "raw" ? raw_args() : json_args(c.args));
    EXPECT_TRUE(outcome.handled);
    EXPECT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(outcome.text, c.answer);
    } else {
      EXPECT_NE(outcome.text.find(c.answer), std::string::npos) << outcome.text;
    }
    if (c.body_call.empty()) {
      EXPECT_TRUE(recorder.calls.empty());
    } else {
      ASSERT_EQ(recorder.calls.size(), 1u);
      EXPECT_EQ(recorder.calls[0], c.body_call);
    }
  }
}

TEST(Dispatcher, MatchesNamesExactly) {
  FakeApp app;
  Recorder recorder;
  for (std::string_view name : {"TTS_SPEAK", "tts_speak ", " tts_speak", "tts_spea", "tts_speakx", "", "ping"}) {
    SCOPED_TRACE(name);
    Outcome outcome = call(app, recorder.bodies(), name, json_args(R"({"text":"a"})"));
    EXPECT_FALSE(outcome.handled);
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(Dispatcher, PassesBodyErrorsThroughUnchanged) {
  FakeApp app;
  Recorder recorder;
  recorder.speak_status = fail("no tts backend");
  Outcome outcome = call(app, recorder.bodies(), "tts_speak", json_args(R"({"text":"a"})"));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "no tts backend");
}

TEST(Dispatcher, ReportsUnregisteredStateInsteadOfCrashing) {
  FakeApp app;  // no DownloadState registered
  Recorder recorder;
  Outcome outcome = call(app, recorder.bodies(), "velko_update_install", json_args("{}"));
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.text.find("state not managed"), std::string::npos);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(Dispatcher, NarrowsEveryJsonNumberWithoutOverflow) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    double in;
    float out;
  };
  const Case cases[] = {{1e300, inf}, {-1e300, -inf}, {1.0, 1.0f}, {-0.0, -0.0f}, {1.995, 1.995f},
                        {3.4e38, 3.4e38f}, {-3.4e38, -3.4e38f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(narrow_to_float(c.in), c.out);
  }
}

TEST(Dispatcher, RateOfAnyMagnitudeReachesTheBody) {
  FakeApp app;
  Recorder recorder;
  Outcome outcome = call(app, recorder.bodies(), "tts_speak", json_args(R"({"text":"a","rate":1e300})"));
  EXPECT_TRUE(outcome.ok);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_NE(recorder.calls[0].find("rate=null"), std::string::npos);  // JSON has no infinity
}

}  // namespace
}  // namespace velko::shell
