#include "main/dispatcher.hpp"
#include "main/speech_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velko::shell {
namespace {

using nlohmann::json;

// Stands in for the event loop: what is posted from any thread waits here until the test runs
// it on its own thread.
class MainThreadQueue : public app::AppHandle::Backend {
 public:
  bool emit(const std::string&, const std::string&) override { return true; }
  bool request_exit(int) override { return true; }
  bool post_to_main_thread(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
    return true;
  }

  // Runs posted tasks on the calling thread until `done` holds; false when that takes too long.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }

  // Waits until `count` posted tasks wait to be run; false when that takes too long.
  bool wait_until_posted(std::size_t count) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, std::chrono::seconds(10), [&] { return tasks_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

class FakeApp : public host::App {
 public:
  const config::AppConfig& config() const override { return config_; }
  app::AppHandle handle() override { return app::AppHandle(loop_); }
  Status create_window(const host::WindowSettings&) override { return fail("no windows here"); }
  MainThreadQueue& loop() { return *loop_; }

 private:
  config::AppConfig config_;
  std::shared_ptr<MainThreadQueue> loop_ = std::make_shared<MainThreadQueue>();
};

// What the bodies were called with, as text, so one table can check every command.
struct Recorder {
  std::vector<std::string> calls;
  Status speak_status = ok();

  CommandBodies bodies() {
    return CommandBodies{
        .tts_available =
            [this] {
              calls.push_back("tts_available");
              return true;
            },
        // Never probed: every probe reaches the body.
        .cached_tts_available = {},
        .tts_speak =
            [this](const std::string& text, const std::optional<std::string>& lang, float rate) {
              calls.push_back("tts_speak text=" + text + " lang=" + (lang ? "\"" + *lang + "\"" : "none") +
                              " rate=" + json(rate).dump());
              return speak_status;
            },
        .tts_stop =
            [this] {
              calls.push_back("tts_stop");
              return Status(ok());
            },
        .velko_update_begin =
            [this](update::DownloadState&, const std::string& name, std::optional<std::uint64_t> total) {
              calls.push_back("velko_update_begin filename=" + name +
                              " total=" + (total ? std::to_string(*total) : "none"));
              return Result<std::string>(std::string("/tmp/velko-update/") + name);
            },
        .velko_update_chunk =
            [this](const app::AppHandle&, update::DownloadState&, update::ChunkText data) {
              std::string text(data.whole);
              if (data.source) {
                text.clear();
                (void)data.source->rewind();
                char block[3];
                for (;;) {
                  Result<std::size_t> got = data.source->read(block);
                  if (!got || *got == 0) break;
                  text.append(block, *got);
                }
              }
              calls.push_back(std::string("velko_update_chunk ") + (data.decoded ? "bytes=" : "data=") + text);
              return Result<std::uint64_t>(std::uint64_t{5});
            },
        .velko_update_install =
            [this](const app::AppHandle&, update::DownloadState&) {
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

Outcome call(FakeApp& app, const CommandBodies& bodies, std::string_view name, const host::Arguments& args) {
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
  // Speech calls answer later, through the loop.
  if (outcome.handled) {
    EXPECT_TRUE(app.loop().run_until([&] { return outcome.answered; }));
  }
  return outcome;
}

host::Arguments json_args(std::string_view text) {
  return host::Arguments{.json = json::parse(text), .raw_body = {}, .bulk_key = {}, .bulk_text = {}};
}
class StringSource final : public app::TextSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  Result<std::size_t> read(std::span<char> into) override {
    const std::size_t n = std::min(into.size(), text_.size() - at_);
    std::copy_n(text_.data() + at_, n, into.data());
    at_ += n;
    return n;
  }
  Status rewind() override {
    at_ = 0;
    return ok();
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

host::Arguments bulk_args(app::TextSource& text, bool decoded) {
  return host::Arguments{
      .json = json::object(), .raw_body = {}, .bulk_key = "data", .bulk_text = &text, .bulk_decoded = decoded};
}
host::Arguments raw_args() {
  return host::Arguments{.json = nullptr, .raw_body = std::string("\x01\x02", 2), .bulk_key = {}, .bulk_text = {}};
}

TEST(Dispatcher, DecodesArgumentsAndAnswersEachCall) {
  struct Case {
    std::string_view name;
    // "raw" for a raw body; "bulk:<text>" for `data` from the bulk lane, "decoded:<bytes>" for
    // its decoded form
    std::string_view args;
    bool ok;
    std::string_view answer;     // JSON on success, a part of the error otherwise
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
      // From the bulk lane the text stands for `data`, and for no other key.
      {"velko_update_chunk", "bulk:aGVsbG8=", true, "5", "velko_update_chunk data=aGVsbG8="},
      {"velko_update_chunk", "bulk:", true, "5", "velko_update_chunk data="},
      {"velko_update_chunk", "decoded:hello", true, "5", "velko_update_chunk bytes=hello"},
      {"velko_update_begin", "bulk:a.deb", false, "missing required key `filename`", ""},
      {"velko_update_install", "raw", false, "incomplete download", "velko_update_install"},
  };
  FakeApp app;
  ASSERT_TRUE(app.manage(std::make_shared<update::DownloadState>()));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.args));
    Recorder recorder;
    const bool bulk = c.args.starts_with("bulk:");
    const bool decoded = c.args.starts_with("decoded:");
    StringSource source(bulk || decoded ? c.args.substr(c.args.find(':') + 1) : "");
    Outcome outcome = call(app, recorder.bodies(), c.name,
                           c.args == "raw"   ? raw_args()
                           : bulk || decoded ? bulk_args(source, decoded)
                                             : json_args(c.args));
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

// A speech body that waits for an outside program must hold up neither the thread that
// dispatches nor other commands; speech calls still run and answer in the order they came,
// except a waiting speak or stop that a later one makes pointless: it answers null at once.
class SpeechCalls {
 public:
  SpeechCalls() : released_(release_.get_future().share()) {
    EXPECT_TRUE(app.manage(std::make_shared<update::DownloadState>()));
    bodies = recorder.bodies();
    bodies.tts_speak = [this](const std::string& text, const std::optional<std::string>&, float) -> Status {
      if (text == "hang") {
        hanging_.set_value();
        released_.wait();
      }
      note("speak " + text);
      return text == "bad" ? Status(fail("no tts backend")) : Status(ok());
    };
    bodies.tts_stop = [this] {
      note("stop");
      return Status(ok());
    };
    bodies.tts_available = [this] {
      note("available");
      return probed.value_or(false);
    };
    bodies.cached_tts_available = [this] { return probed; };
  }

  struct Answer {
    std::string command;
    bool ok;
    std::string text;
    std::thread::id thread;
  };

  void send(std::string_view name, std::string_view args) {
    kept_.push_back(std::make_unique<host::Arguments>(json_args(args)));
    host::Responder responder([this, name = std::string(name)](bool ok, const std::string& text) {
      answers.push_back({name, ok, text, std::this_thread::get_id()});
    });
    host::Invocation invocation{.command = name, .arguments = *kept_.back(), .responder = responder, .grants = {}};
    EXPECT_TRUE(dispatch(invocation, app, bodies));
  }
  // Sends the speak that hangs until release(), and waits until it runs: a speak still waiting
  // would be made pointless by the next one.
  void send_hanging_speak() {
    send("tts_speak", R"({"text":"hang"})");
    hanging_.get_future().wait();
  }
  void release() { release_.set_value(); }
  std::vector<std::string> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

  FakeApp app;
  Recorder recorder;
  CommandBodies bodies;
  std::vector<Answer> answers;
  // What the probe found, once made; read by the dispatcher before it queues a probe.
  std::optional<bool> probed;

 private:
  void note(std::string what) {
    std::lock_guard lock(mutex_);
    ran_.push_back(std::move(what));
  }
  std::promise<void> hanging_;
  std::promise<void> release_;
  std::shared_future<void> released_;
  std::mutex mutex_;
  std::vector<std::string> ran_;                        // bodies, in the order they ran
  std::vector<std::unique_ptr<host::Arguments>> kept_;  // outlive the calls
};

TEST(Dispatcher, RunsSpeechInOrderAwayFromTheCallingThreadAndAnswersOnIt) {
  SpeechCalls calls;
  calls.send_hanging_speak();
  calls.send("tts_speak", R"({"text":"bad"})");
  calls.send("tts_available", "{}");
  calls.send("tts_stop", "{}");                // makes the waiting "bad" pointless
  calls.send("tts_speak", R"({"rate":"x"})");  // a decoding failure answers at once, no body runs
  calls.send("velko_update_chunk", R"({"data":"aGVsbG8="})");
  // Nothing was waited for: only the calls that need no outside program have answered yet.
  const std::vector<std::pair<std::string, std::string>> at_once = {
      {"tts_speak", "null"},
      {"tts_speak", "missing required key `text` for command `tts_speak`"},
      {"velko_update_chunk", "5"}};
  ASSERT_EQ(calls.answers.size(), at_once.size());
  for (std::size_t i = 0; i < at_once.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls.answers[i].command, at_once[i].first);
    EXPECT_EQ(calls.answers[i].text, at_once[i].second);
  }

  calls.release();
  ASSERT_TRUE(calls.app.loop().run_until([&] { return calls.answers.size() == 6; }));
  EXPECT_EQ(calls.ran(), (std::vector<std::string>{"speak hang", "available", "stop"}));
  const std::vector<std::pair<std::string, std::string>> later = {
      {"tts_speak", "null"}, {"tts_available", "false"}, {"tts_stop", "null"}};
  for (std::size_t i = 0; i < later.size(); ++i) {
    SCOPED_TRACE(i);
    const SpeechCalls::Answer& answer = calls.answers[at_once.size() + i];
    EXPECT_EQ(answer.command, later[i].first);
    EXPECT_EQ(answer.text, later[i].second);
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
  }
}

// A client that hangs and a page that keeps calling: what waits stays small, a speak or stop
// that a later one makes pointless answers at once, calls past the bound are refused with a
// reason, and a long text is cut to what is spoken as soon as it arrives.
TEST(Dispatcher, KeepsWhatWaitsForSpeechSmall) {
  SpeechCalls calls;
  std::vector<std::string> spoken;
  const auto speak = calls.bodies.tts_speak;
  calls.bodies.tts_speak = [&](const std::string& text, const std::optional<std::string>& lang, float rate) {
    spoken.push_back(text);
    return speak(text, lang, rate);
  };
  calls.send_hanging_speak();
  const std::string long_text(1 << 20, 'a');
  for (int i = 0; i < 1000; ++i) {
    calls.send("tts_speak", R"({"text":")" + (i % 100 == 0 ? long_text : std::to_string(i)) + R"("})");
    calls.send("tts_stop", "{}");
  }
  calls.send("tts_speak", R"({"text":")" + long_text + R"("})");
  for (int i = 0; i < 20; ++i) calls.send("tts_available", "{}");
  // Every speak and stop but the last answered null at once; the probes took the room left.
  std::size_t nulls = 0;
  std::size_t refused = 0;
  for (const SpeechCalls::Answer& answer : calls.answers) {
    if (answer.ok && answer.text == "null") ++nulls;
    if (!answer.ok && answer.text == "too many speech calls waiting") ++refused;
  }
  EXPECT_EQ(nulls, 2000u);
  EXPECT_EQ(refused, 20 - (SpeechQueue::kMaxWaiting - 1));
  EXPECT_EQ(calls.answers.size(), nulls + refused);

  calls.release();
  ASSERT_TRUE(calls.app.loop().run_until([&] { return calls.answers.size() == 2000 + 1 + 1 + 20; }));
  const std::vector<std::string> ran = calls.ran();
  ASSERT_EQ(ran.size(), 2u + (SpeechQueue::kMaxWaiting - 1));
  EXPECT_EQ(ran.front(), "speak hang");
  EXPECT_EQ(ran[1], "speak " + std::string(400, 'a'));
  EXPECT_EQ(spoken.back(), std::string(400, 'a'));

  // Calls answered at once or refused are not waited for: with everything answered, a probe
  // already made answers within the call.
  calls.probed = true;
  calls.send("tts_available", "{}");
  ASSERT_EQ(calls.answers.size(), 2000u + 1 + 1 + 20 + 1);
  EXPECT_EQ(calls.answers.back().text, "true");
  EXPECT_EQ(calls.ran().size(), ran.size());
}

// The probe starts a process that may hang, so until it has been made it runs on the queue's
// thread; from then on its answer is a flag, given within the call on the dispatching thread.
TEST(Dispatcher, AnswersAProbeAlreadyMadeWithoutTheSpeechThread) {
  SpeechCalls calls;
  calls.send("tts_available", "{}");
  EXPECT_TRUE(calls.answers.empty());
  ASSERT_TRUE(calls.app.loop().run_until([&] { return calls.answers.size() == 1; }));
  EXPECT_EQ(calls.ran(), std::vector<std::string>{"available"});
  EXPECT_EQ(calls.answers[0].text, "false");

  for (const bool found : {true, false}) {
    SCOPED_TRACE(found);
    calls.probed = found;
    calls.answers.clear();
    calls.send("tts_available", "{}");
    ASSERT_EQ(calls.answers.size(), 1u);
    EXPECT_TRUE(calls.answers[0].ok);
    EXPECT_EQ(calls.answers[0].text, found ? "true" : "false");
    EXPECT_EQ(calls.answers[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls.ran(), std::vector<std::string>{"available"});
  }
}

// A probe answered from the cache must not overtake a speech call that came before it and has
// not answered yet: one that runs, one that waits, or one whose answer is on its way through the
// event loop. Such a probe keeps its place in the queue; once every earlier call has answered,
// the next probe answers at once again.
TEST(Dispatcher, KeepsAProbeAlreadyMadeBehindEarlierSpeechCalls) {
  struct Case {
    const char* name;
    std::function<void(SpeechCalls&)> before;
    std::vector<std::string> order;  // the commands, in the order they answered
  };
  const Case cases[] = {
      {"a speak that runs", [](SpeechCalls& calls) { calls.send_hanging_speak(); }, {"tts_speak", "tts_available"}},
      {"a stop that waits behind it",
       [](SpeechCalls& calls) {
         calls.send_hanging_speak();
         calls.send("tts_stop", "{}");
       },
       {"tts_speak", "tts_stop", "tts_available"}},
      {"a speak whose answer is posted to the loop",
       [](SpeechCalls& calls) {
         calls.send("tts_speak", R"({"text":"done"})");
         ASSERT_TRUE(calls.app.loop().wait_until_posted(1));
       },
       {"tts_speak", "tts_available"}},
      // Answered at once when the next speak came, and no longer to be waited for.
      {"a speak made pointless, behind a speak that runs",
       [](SpeechCalls& calls) {
         calls.send_hanging_speak();
         calls.send("tts_speak", R"({"text":"pointless"})");
         calls.send("tts_speak", R"({"text":"last"})");
       },
       {"tts_speak", "tts_speak", "tts_speak", "tts_available"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechCalls calls;
    calls.probed = true;
    c.before(calls);
    const std::size_t answered_before = calls.answers.size();
    calls.send("tts_available", "{}");
    EXPECT_EQ(calls.answers.size(), answered_before) << "the probe overtook an earlier speech call";
    calls.release();
    ASSERT_TRUE(calls.app.loop().run_until([&] { return calls.answers.size() == c.order.size(); }));
    std::vector<std::string> order;
    for (const SpeechCalls::Answer& answer : calls.answers) order.push_back(answer.command);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(calls.answers.back().text, "true");
    EXPECT_EQ(calls.ran().back(), "available");

    // Everything earlier has answered: the next probe does not go to the queue.
    const std::size_t ran = calls.ran().size();
    calls.send("tts_available", "{}");
    ASSERT_EQ(calls.answers.size(), c.order.size() + 1);
    EXPECT_EQ(calls.answers.back().text, "true");
    EXPECT_EQ(calls.ran().size(), ran);
  }
}

// At the end of the program nothing that waits is run or answered, and nothing more is queued;
// the running task is left to end.
TEST(SpeechQueue, AbandonedDropsWhatWaits) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> running;
  std::atomic<int> ran{0};
  std::atomic<int> skipped{0};
  {
    SpeechQueue queue;
    ASSERT_TRUE(queue.post({.cancels_speech = true,
                            .run =
                                [&] {
                                  running.set_value();
                                  released.wait();
                                  ++ran;
                                },
                            .skip = [&] { ++skipped; }}));
    running.get_future().wait();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(queue.post({.cancels_speech = false, .run = [&] { ++ran; }, .skip = [&] { ++skipped; }}));
    }
    EXPECT_EQ(queue.waiting(), 3u);
    queue.abandon();
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_FALSE(queue.post({.cancels_speech = true, .run = [&] { ++ran; }, .skip = [&] { ++skipped; }}));
    release.set_value();
  }  // joins the thread
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(skipped, 0);
}

TEST(Dispatcher, RejectsASpeechBodyThatThrows) {
  FakeApp app;
  Recorder recorder;
  CommandBodies bodies = recorder.bodies();
  bodies.tts_stop = []() -> Status { throw std::runtime_error("client vanished"); };
  Outcome outcome = call(app, bodies, "tts_stop", json_args("{}"));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "client vanished");
  // The worker is still there for the next call.
  outcome = call(app, recorder.bodies(), "tts_stop", json_args("{}"));
  EXPECT_TRUE(outcome.ok);
}

TEST(Dispatcher, NarrowsEveryJsonNumberWithoutOverflow) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    double in;
    float out;
  };
  const Case cases[] = {{1e300, inf},    {-1e300, -inf},    {1.0, 1.0f},        {-0.0, -0.0f},
                        {1.995, 1.995f}, {3.4e38, 3.4e38f}, {-3.4e38, -3.4e38f}};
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
