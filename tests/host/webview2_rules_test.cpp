// The WebView2 backend's pure parts: window sizes per DPI, how page messages reach the core
// and answers get back to the document that asked, and the decisions behind the window's
// download, crash and navigation guards.
#include <gtest/gtest.h>

#include "host/command_channel.hpp"
#include "host/downloads.hpp"
#include "host/app_scheme.hpp"
#include "host/webview2/bulk_lane.hpp"
#include "host/navigation_rules.hpp"
#include "host/recovery_plan.hpp"
#include "host/webview2/menu_rules.hpp"
#include "host/webview2/page_channel.hpp"
#include "host/webview2/runtime_rules.hpp"
#include "host/webview2/window_metrics.hpp"
#include "tests/support/fake_webview.hpp"
#include "tests/support/no_window_app.hpp"

namespace velko::host::webview2 {
namespace {

TEST(WindowMetrics, ScalesLogicalPixelsByTheMonitorDpi) {
  struct Case {
    Size logical;
    unsigned dpi;
    Size physical;
  };
  const Case cases[] = {
      {{1280, 800}, 96, {1280, 800}},
      {{1280, 800}, 120, {1600, 1000}},  // 125 %
      {{1280, 800}, 144, {1920, 1200}},  // 150 %
      {{1280, 800}, 192, {2560, 1600}},  // 200 %
      {{480, 360}, 144, {720, 540}},
      {{480, 360}, 168, {840, 630}},  // 175 %
      {{1280, 800}, 0, {1280, 800}},  // a failed query counts as 96
      {{1, 3}, 144, {2, 5}},          // 1.5 and 4.5 round up, as MulDiv does
      {{3, 5}, 120, {4, 6}},          // 3.75 and 6.25
      {{-3, 0}, 144, {-5, 0}},        // halves away from zero below zero too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.logical.width) + "x" + std::to_string(c.logical.height) + " @" +
                 std::to_string(c.dpi));
    EXPECT_EQ(scale_for_dpi(c.logical, c.dpi), c.physical);
  }
}

TEST(WindowMetrics, OuterSizeAddsTheFrameOnEachSide) {
  EXPECT_EQ(outer_size({1600, 1000}, {.left = 10, .top = 39, .right = 10, .bottom = 10}), (Size{1620, 1049}));
  EXPECT_EQ(outer_size({480, 360}, {}), (Size{480, 360}));
}

TEST(PageMessage, SplitsTheCallIdFromTheBody) {
  struct Case {
    std::string_view text;
    bool accepted;
    std::string_view id;
    std::string_view body;
  };
  const Case cases[] = {
      {"abc123.7\n{\"cmd\":\"x\"}", true, "abc123.7", "{\"cmd\":\"x\"}"},
      {"a.1\n{\"a\":\"line\\nbreak\"}\n", true, "a.1", "{\"a\":\"line\\nbreak\"}\n"},  // later breaks are the body's
      {"a.1\n", true, "a.1", ""},
      {"{\"cmd\":\"x\"}", false, "", ""},  // no id at all
      {"\n{}", false, "", ""},             // empty id
      {"A.1\n{}", false, "", ""},          // upper case is not the channel script's
      {"a 1\n{}", false, "", ""},
      {"a\"];alert(1)//\n{}", false, "", ""},  // nothing that could break out of the reply
      {std::string_view("a\0b\n{}", 6), false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto message = split_page_message(c.text);
    ASSERT_EQ(message.has_value(), c.accepted);
    if (!message) continue;
    EXPECT_EQ(message->call_id, c.id);
    EXPECT_EQ(message->body, c.body);
  }
  std::string longest(64, 'a');
  EXPECT_TRUE(split_page_message(longest + "\n{}"));
  EXPECT_FALSE(split_page_message(longest + "a\n{}"));
}

TEST(PageMessage, AnswersAndEventsAreTaggedForTheChannelScript) {
  EXPECT_EQ(reply_text("t.1", true, "\"Velko-voting\""), "r\nt.1\n[true,\"Velko-voting\"]");
  EXPECT_EQ(reply_text("t.2", false, "no tts backend"), "r\nt.2\n[false,\"no tts backend\"]");
  // A system message that is not UTF-8 still reaches the page, as text.
  EXPECT_EQ(reply_text("t.3", false, "bad \xff byte"), "r\nt.3\n[false,\"bad \xEF\xBF\xBD byte\"]");
  EXPECT_EQ(event_text(R"({"event":"velko://update-progress","payload":{}})"),
            "e\n{\"event\":\"velko://update-progress\",\"payload\":{}}");
  EXPECT_EQ(channel_message("https://panel.velko.ir/", "{}"), "https://panel.velko.ir/\n{}");
}

TEST(PageMessage, ASecretRequestNamesTheCallToAnswer) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> id;
  };
  const Case cases[] = {
      {"s\nabc123.s1", "abc123.s1"}, {"s\n", std::nullopt},
      {"s\nabc.s1\n", std::nullopt},                                            // nothing may follow the id
      {"s\nABC.s1", std::nullopt},   {"abc.1\n{\"cmd\":\"x\"}", std::nullopt},  // an ordinary call
      {"s", std::nullopt},           {"S\nabc.s1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(split_secret_request(c.text), c.id);
  }
  EXPECT_TRUE(split_secret_request("s\n" + std::string(64, 'a')));
  EXPECT_FALSE(split_secret_request("s\n" + std::string(65, 'a')));
}

TEST(PageMessage, ADataLinkNamesADataAddressOnly) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> address;
  };
  const Case cases[] = {
      {"d\ndata:text/plain,hi", "data:text/plain,hi"},
      {"d\ndata:text/plain,a\nb", "data:text/plain,a\nb"},  // the rest of the text, whatever it holds
      {"d\nhttps://evil.example/x.desktop", std::nullopt},
      {"d\nDATA:text/plain,hi", std::nullopt},  // the webview serialises it in lower case
      {"d\n", std::nullopt},
      {"d", std::nullopt},
      {"abc.1\n{\"cmd\":\"x\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(split_data_link(c.text), c.address);
  }
}

TEST(BulkLane, TheSchemeAdmitsTheOriginsOfThePolicysGrantsForTheLane) {
  auto config = config::make_app_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(bulk_allowed_origins(config->policy),
            (std::vector<std::string>{"app://localhost", "https://panel.velko.ir", "https://*.velko.ir"}));

  // Each remote grant's pattern, and the origin pattern it gives, if any.
  struct Case {
    std::string_view pattern;
    std::optional<std::string_view> origin;
  };
  const Case cases[] = {
      {"https://panel.velko.ir", "https://panel.velko.ir"},
      {"https://*.velko.ir", "https://*.velko.ir"},
      {"https://panel.velko.ir/app/*", "https://panel.velko.ir"},  // a path only narrows the origin
      {"https://panel.velko.ir?x=1", "https://panel.velko.ir"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"https://panel.velko.ir:", std::nullopt},
      {"https://panel.velko.ir:port", std::nullopt},
      {"https://:name.velko.ir", std::nullopt},  // the patterns' own syntax
      {"https://(panel|vote).velko.ir", std::nullopt},
      {"https://{panel}?.velko.ir", std::nullopt},
      {"https://user@panel.velko.ir", std::nullopt},
      {"https://PANEL.velko.ir", std::nullopt},
      {"*://panel.velko.ir", std::nullopt},
      {"panel.velko.ir", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern));
    config::AccessPolicy policy;
    policy.allowed["velko_update_chunk"].push_back(config::CommandGrant{.origin = config::CommandGrant::Origin::Remote,
                                                                        .pattern = std::nullopt,
                                                                        .pattern_text = std::string(c.pattern),
                                                                        .window_labels = {"main"},
                                                                        .webview_labels = {}});
    const auto origins = bulk_allowed_origins(policy);
    if (c.origin) {
      EXPECT_EQ(origins, std::vector<std::string>{std::string(*c.origin)});
    } else {
      EXPECT_TRUE(origins.empty());
    }
  }

  // Grants of other commands let nothing in.
  config::AccessPolicy others;
  others.allowed["tts_speak"].push_back(config::CommandGrant{});
  others.denied["velko_update_chunk"].push_back(config::CommandGrant{});
  EXPECT_TRUE(bulk_allowed_origins(others).empty());
}

TEST(BulkLane, AnswersCarryTheirHeadersInTheWebviewsForm) {
  EXPECT_EQ(bulk_header_lines(BulkResponse{
                .status = 200, .allow_origin = "https://panel.velko.ir", .preflight = false, .body = "[true,3]"}),
            "Content-Type: application/json\r\nCache-Control: no-store\r\n"
            "Access-Control-Allow-Origin: https://panel.velko.ir");
  EXPECT_EQ(bulk_header_lines(BulkResponse{}), "Content-Type: application/json\r\nCache-Control: no-store");
}

TEST(AppScheme, EveryPathOfTheOwnOriginAnswersThePage) {
  auto config = config::make_app_config();
  ASSERT_TRUE(config) << config.error();
  const std::string page = app_scheme_response(config->assets, "app://localhost/").body;
  ASSERT_TRUE(page.ends_with("<html><body></body></html>\n"));
  for (std::string_view address :
       {"app://localhost/", "app://localhost", "app://localhost/index.html", "app://localhost/index",
        "app://localhost/no/such/path?x=1#y", "app://localhost/%69ndex.html"}) {
    SCOPED_TRACE(std::string(address));
    AppSchemeResponse response = app_scheme_response(config->assets, address);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    EXPECT_EQ(response.body, page);
  }
  EXPECT_EQ(app_scheme_response(nullptr, "app://localhost/").status, 404);
}

// Every frame's requests reach the handler where the runtime has the filter form with source
// kinds, so the handler itself keeps the application's files from remote pages, as the local
// scheme does on Linux.
TEST(AppScheme, OnlyApplicationPagesGetItsFilesAndOnlyTheGuardDecidesDocuments) {
  struct Case {
    bool is_document;
    std::string_view top;
    bool served;
  };
  const Case cases[] = {
      {true, "https://panel.velko.ir/app/voting", true},  // the host's own navigation from the panel
      {true, "about:blank", true},                        // the first document of a new webview
      {false, "app://localhost/index.html", true},        // the application page's own image or script
      {false, "app://localhost/", true},
      {false, "https://panel.velko.ir/app/voting", false},  // the panel, or any frame in it
      {false, "https://evil.example/", false},
      {false, "about:blank", false},
      {false, "data:text/html,<img src=app://localhost/>", false},
      {false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.top) + (c.is_document ? " (document)" : ""));
    EXPECT_EQ(serves_app_content(c.is_document, c.top), c.served);
  }
  AppSchemeResponse refused = app_content_refused();
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.body.empty());
}

// The routing through the real core, with a webview whose events go to its page link, as the
// backend wires them.
class PageLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<test::NoWindowApp>();
    channel_ = std::make_unique<CommandChannel>(app_->config(), [this](Invocation& call, App&) {
      if (call.command == "tts_stop") {
        // The window's thread may see a navigation before a body has answered.
        if (navigate_during_call_) link_->document_changed();
        // Kept to be answered later, as a body that finishes on another thread does.
        if (hold_answer_) {
          held_ = std::make_unique<Responder>(std::move(call.responder));
          return true;
        }
        call.responder.resolve(nullptr);
        return true;
      }
      if (call.command != "tts_available") return false;
      call.responder.resolve(true);
      return true;
    });
    link_ = PageLink::make([this](const std::string& text) { posted_.push_back(text); });
    webview_.on_event = [this](const std::string& event_json) { link_->send_event(event_json); };
    channel_->add_webview(&webview_);
  }

  void receive(std::string_view message, std::string_view source) {
    link_->receive(message, source, [this](std::string_view text, Responder& responder) {
      channel_->handle(webview_, *app_, text, responder);
    });
  }

  std::unique_ptr<test::NoWindowApp> app_;
  std::unique_ptr<CommandChannel> channel_;
  test::FakeWebview webview_;
  std::shared_ptr<PageLink> link_;
  std::vector<std::string> posted_;
  bool navigate_during_call_ = false;
  bool hold_answer_ = false;
  std::unique_ptr<Responder> held_;
};

constexpr std::string_view kPanel = "https://panel.velko.ir/app/voting?standalone=1";

TEST_F(PageLinkTest, AnswersTheAskingDocumentUnderItsCallId) {
  receive("tok.1\n{\"cmd\":\"tts_available\",\"args\":{}}", kPanel);
  receive("tok.2\n{\"cmd\":\"plugin:app|name\"}", kPanel);
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[0], "r\ntok.1\n[true,true]");
  EXPECT_EQ(posted_[1], "r\ntok.2\n[true,\"Velko-voting\"]");
}

TEST_F(PageLinkTest, AdmitsBothTheSendingDocumentAndTheWebviewAddress) {
  struct Case {
    std::string_view source;
    std::string webview_url;
    bool admitted;
  };
  const Case cases[] = {
      {kPanel, std::string(kPanel), true},
      {"https://evil.example/", std::string(kPanel), false},  // a document the policy does not know
      {kPanel, "https://evil.example/", false},               // the webview has moved on
      {"", std::string(kPanel), false},                       // no address from the webview
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " / " + c.webview_url);
    posted_.clear();
    webview_.url = c.webview_url;
    receive("tok.1\n{\"cmd\":\"tts_available\"}", c.source);
    ASSERT_EQ(posted_.size(), 1u);
    EXPECT_EQ(posted_[0].starts_with("r\ntok.1\n[true,"), c.admitted) << posted_[0];
  }
}

TEST_F(PageLinkTest, BadMessagesGetAnErrorOrNothingWhenThereIsNoOneToAnswer) {
  receive("tok.1\nnot json", kPanel);
  receive("tok.2\n{\"cmd\":\"no_such_command\"}", kPanel);
  receive("no id at all", kPanel);
  receive("", kPanel);
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[0], "r\ntok.1\n[false,\"malformed channel message\"]");
  EXPECT_TRUE(posted_[1].starts_with("r\ntok.2\n[false,")) << posted_[1];
}

TEST_F(PageLinkTest, AnAnswerOwedToAnEarlierDocumentIsDropped) {
  navigate_during_call_ = true;
  receive("tok.1\n{\"cmd\":\"tts_stop\"}", kPanel);
  EXPECT_TRUE(posted_.empty());

  // The new document's own calls are answered.
  navigate_during_call_ = false;
  receive("tok.2\n{\"cmd\":\"tts_stop\"}", kPanel);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0], "r\ntok.2\n[true,null]");
}

TEST_F(PageLinkTest, ALateAnswerReachesItsDocumentOnlyIfNoNavigationCameBetween) {
  hold_answer_ = true;
  receive("tok.1\n{\"cmd\":\"tts_stop\"}", kPanel);
  ASSERT_TRUE(held_);
  link_->document_changed();
  held_->resolve(nullptr);
  EXPECT_TRUE(posted_.empty());

  receive("tok.2\n{\"cmd\":\"tts_stop\"}", kPanel);
  held_->resolve(nullptr);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0], "r\ntok.2\n[true,null]");

  // Outliving the webview is harmless too.
  receive("tok.3\n{\"cmd\":\"tts_stop\"}", kPanel);
  link_.reset();
  held_->resolve(nullptr);
  EXPECT_EQ(posted_.size(), 1u);
}

TEST_F(PageLinkTest, TheSecretGoesToTheAskingDocumentAndIsNewForTheNext) {
  auto secret = [this] { return channel_->bulk_secret(webview_); };
  EXPECT_FALSE(link_->answer_secret_request("tok.1\n{\"cmd\":\"tts_available\"}", secret));
  EXPECT_FALSE(link_->answer_secret_request("s\nNOT AN ID", secret));
  EXPECT_TRUE(posted_.empty());

  ASSERT_TRUE(link_->answer_secret_request("s\ntok.s1", secret));
  ASSERT_TRUE(link_->answer_secret_request("s\ntok.s2", secret));
  ASSERT_EQ(posted_.size(), 2u);
  const std::string given = channel_->bulk_secret(webview_);
  EXPECT_EQ(given.size(), 32u);
  EXPECT_EQ(posted_[0], "r\ntok.s1\n[true,\"" + given + "\"]");
  EXPECT_EQ(posted_[1], "r\ntok.s2\n[true,\"" + given + "\"]");

  link_->document_changed();
  channel_->document_changed(&webview_);
  ASSERT_TRUE(link_->answer_secret_request("s\nnew.s1", secret));
  ASSERT_EQ(posted_.size(), 3u);
  EXPECT_EQ(posted_[2].find(given), std::string::npos);

  link_->close();
  EXPECT_TRUE(link_->answer_secret_request("s\nnew.s2", secret));
  EXPECT_EQ(posted_.size(), 3u);
}

TEST_F(PageLinkTest, NothingReachesAClosedWebview) {
  link_->close();
  receive("tok.1\n{\"cmd\":\"tts_available\"}", kPanel);
  link_->send_event("{}");
  EXPECT_TRUE(posted_.empty());
}

TEST_F(PageLinkTest, EventsReachOnlyListenersOfTheCurrentDocument) {
  receive("tok.1\n{\"cmd\":\"plugin:event|listen\",\"args\":{\"event\":\"velko://update-progress\",\"handler\":0}}",
          kPanel);
  channel_->emit("velko://update-progress", "{\"received\":1}");
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[1], "e\n{\"event\":\"velko://update-progress\",\"payload\":{\"received\":1}}");

  link_->document_changed();
  channel_->document_changed(&webview_);
  channel_->emit("velko://update-progress", "{\"received\":2}");
  EXPECT_EQ(posted_.size(), 2u);
}

using namespace std::chrono_literals;

TEST(RecoveryPlan, EachFailureOfThePageGetsItsRecovery) {
  struct Case {
    ProcessFailure failure;
    Recovery expected;
  };
  const Case cases[] = {
      {ProcessFailure::kBrowserExited, Recovery::kRecreateWebview},
      {ProcessFailure::kRenderExited, Recovery::kLoadAgain},
      {ProcessFailure::kRenderUnresponsive, Recovery::kNone},  // it may answer again: nothing is lost yet
      {ProcessFailure::kFrameRenderExited, Recovery::kNone},   // the page itself goes on
      {ProcessFailure::kOther, Recovery::kNone},               // the webview recovers by itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    RecoveryPlan plan;
    EXPECT_EQ(plan.after(c.failure, {}), c.expected);
  }
}

TEST(RecoveryPlan, AllKindsShareOneBudgetAndGivingUpIsFinal) {
  RecoveryPlan plan;
  RestartBudget::Clock::time_point t{};
  // Failures that need nothing cost nothing.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(plan.after(ProcessFailure::kFrameRenderExited, t), Recovery::kNone);
  EXPECT_EQ(plan.after(ProcessFailure::kRenderExited, t), Recovery::kLoadAgain);
  EXPECT_EQ(plan.after(ProcessFailure::kBrowserExited, t + 5s), Recovery::kRecreateWebview);
  EXPECT_EQ(plan.after(ProcessFailure::kRenderExited, t + 10s), Recovery::kLoadAgain);
  EXPECT_FALSE(plan.gave_up());
  EXPECT_EQ(plan.after(ProcessFailure::kBrowserExited, t + 15s), Recovery::kGiveUp);
  EXPECT_TRUE(plan.gave_up());
  // The message is shown once; the window then stays as it is.
  EXPECT_EQ(plan.after(ProcessFailure::kRenderExited, t + 16s), Recovery::kNone);
  EXPECT_EQ(plan.after(ProcessFailure::kBrowserExited, t + 1h), Recovery::kNone);
}

// A renderer that stops answering is reported every few seconds until it answers again. What the
// voter typed is still there, so the page is loaded again only when the user says so, asked
// once the hang has lasted long; no report spends the restart budget.
TEST(RecoveryPlan, AHangingPageIsLoadedAgainOnlyWhenTheUserSaysSo) {
  enum class Event { kHangReport, kRenderExited, kNewDocument, kUserLoadsAgain, kUserWaits };
  struct Step {
    Event event;
    int at;  // seconds
    Recovery expected = Recovery::kNone;
  };
  // Reports every 5 s from `from` to `to`, the last one expecting `last`.
  auto reports = [](int from, int to, Recovery last = Recovery::kNone) {
    std::vector<Step> steps;
    for (int at = from; at <= to; at += 5) steps.push_back({Event::kHangReport, at});
    steps.back().expected = last;
    return steps;
  };
  auto join = [](std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> steps;
    for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
    return steps;
  };
  struct Case {
    std::string_view what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"less than the long hang: nothing at all", reports(0, 25)},
      {"the long hang: the user is asked once", join({reports(0, 30, Recovery::kOfferReload), reports(35, 120)})},
      {"the user's choice loads the page, and a later hang counts from its own start",
       join({reports(0, 30, Recovery::kOfferReload),
             {{Event::kUserLoadsAgain, 33, Recovery::kLoadAgain}},
             reports(40, 65),
             reports(70, 70, Recovery::kOfferReload)})},
      {"waiting on: asked again after another long hang", join({reports(0, 30, Recovery::kOfferReload),
                                                                {{Event::kUserWaits, 33}},
                                                                reports(35, 60),
                                                                reports(65, 65, Recovery::kOfferReload)})},
      {"reports far apart are two hangs",
       join({reports(0, 15), reports(35, 60), reports(65, 65, Recovery::kOfferReload)})},
      {"a new document ends the hang",
       join({reports(0, 25), {{Event::kNewDocument, 26}}, reports(27, 52), reports(57, 57, Recovery::kOfferReload)})},
      {"a renderer that dies is loaded again, and its hang is over",
       join({reports(0, 25),
             {{Event::kRenderExited, 26, Recovery::kLoadAgain}},
             reports(27, 52),
             reports(57, 57, Recovery::kOfferReload)})},
      {"an answer about a page that was replaced meanwhile does nothing",
       join({reports(0, 30, Recovery::kOfferReload), {{Event::kNewDocument, 31}, {Event::kUserLoadsAgain, 32}}})},
      {"hang reports spend nothing of the budget", join({reports(0, 25),
                                                         {{Event::kRenderExited, 26, Recovery::kLoadAgain},
                                                          {Event::kRenderExited, 27, Recovery::kLoadAgain},
                                                          {Event::kRenderExited, 28, Recovery::kLoadAgain},
                                                          {Event::kRenderExited, 29, Recovery::kGiveUp}},
                                                         reports(30, 120)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecoveryPlan plan;
    const RestartBudget::Clock::time_point start{};
    for (const Step& step : c.steps) {
      SCOPED_TRACE("at " + std::to_string(step.at) + " s, event " + std::to_string(static_cast<int>(step.event)));
      auto now = start + std::chrono::seconds(step.at);
      Recovery got = Recovery::kNone;
      switch (step.event) {
        case Event::kHangReport: got = plan.after(ProcessFailure::kRenderUnresponsive, now); break;
        case Event::kRenderExited: got = plan.after(ProcessFailure::kRenderExited, now); break;
        case Event::kNewDocument: plan.document_changed(); break;
        case Event::kUserLoadsAgain: got = plan.answer(OfferAnswer::kLoadAgain, now); break;
        case Event::kUserWaits: got = plan.answer(OfferAnswer::kKeepWaiting, now); break;
      }
      EXPECT_EQ(got, step.expected);
    }
  }
}

TEST(RecoveryPlan, TheLongHangIsInjectedAndNothingIsAskedOverTheMessage) {
  RecoveryPlan plan(std::chrono::milliseconds(300));
  const RestartBudget::Clock::time_point t{};
  EXPECT_EQ(plan.after(ProcessFailure::kRenderUnresponsive, t), Recovery::kNone);
  EXPECT_EQ(plan.after(ProcessFailure::kRenderUnresponsive, t + 200ms), Recovery::kNone);
  EXPECT_EQ(plan.after(ProcessFailure::kRenderUnresponsive, t + 300ms), Recovery::kOfferReload);
  // Past the budget the message stays; a hang of the message's document asks nothing.
  RecoveryPlan spent(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(spent.after(ProcessFailure::kRenderExited, t), Recovery::kLoadAgain);
  ASSERT_EQ(spent.after(ProcessFailure::kRenderExited, t), Recovery::kGiveUp);
  for (int ms = 0; ms <= 1000; ms += 100) {
    EXPECT_EQ(spent.after(ProcessFailure::kRenderUnresponsive, t + std::chrono::milliseconds(ms)), Recovery::kNone);
  }
}

// The message that ends start-up on a runtime the backend cannot fully drive: one line that a
// person who has never heard of the runtime can act on, in both languages.
TEST(RuntimeFloor, TheRefusalNamesWhatWasFoundWhatIsNeededAndWhatToInstall) {
  struct Case {
    std::string_view found;
    std::vector<std::string_view> names;
  };
  const Case cases[] = {
      {"", {"none is installed", "هیچ نسخه‌ای"}},
      {"109.0.1518.140", {"the one installed is 109.0.1518.140", "نسخهٔ نصب‌شده 109.0.1518.140"}},
      {"110.0.1587.40", {"the one installed is 110.0.1587.40", "نسخهٔ نصب‌شده 110.0.1587.40"}},
      {"114.0.1823.31 beta",
       {"the one installed is 114.0.1823.31 beta", "نسخهٔ نصب‌شده 114.0.1823.31 beta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.found));
    std::string message = runtime_refusal(c.found);
    EXPECT_EQ(message.find('\n'), std::string::npos);
    const std::string floor(kRuntimeFloor);
    EXPECT_NE(message.find(floor + " or later"), std::string::npos) << message;
    EXPECT_NE(message.find("نسخهٔ " + floor + " یا تازه‌تر"), std::string::npos) << message;
    EXPECT_NE(message.find("install the"), std::string::npos) << message;
    EXPECT_NE(message.find("را نصب کنید"), std::string::npos) << message;
    // The product by its own name, in each half.
    std::size_t english = message.find("Microsoft Edge WebView2 Runtime");
    ASSERT_NE(english, std::string::npos) << message;
    EXPECT_NE(message.find("Microsoft Edge WebView2 Runtime", message.find(" / ")), std::string::npos) << message;
    for (std::string_view name : c.names) EXPECT_NE(message.find(name), std::string::npos) << name;
  }
}

TEST(BusyDataFolder, OnlyABusyFolderIsTriedAgainAndOnlyUpToTheBound) {
  using namespace std::chrono;
  constexpr std::int32_t kFileNotFound = static_cast<std::int32_t>(0x80070002U);
  constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005U);
  struct Case {
    std::int32_t error;
    milliseconds since_first;
    std::optional<milliseconds> pause;
  };
  const Case cases[] = {
      {kDataFolderBusy, 0ms, 200ms},
      {kDataFolderBusy, 5000ms, 200ms},
      {kDataFolderBusy, 9900ms, 100ms},  // the last attempt comes at the bound, not after it
      {kDataFolderBusy, 10000ms, std::nullopt},
      {kDataFolderBusy, 60000ms, std::nullopt},
      {kFileNotFound, 0ms, std::nullopt},  // no runtime: waiting does not bring one
      {kAccessDenied, 0ms, std::nullopt},
      {0, 0ms, std::nullopt},
  };
  const BusyFolderRetry::Clock::time_point first{};
  BusyFolderRetry retry(first, 10s);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error) + " after " + std::to_string(c.since_first.count()) + " ms");
    auto pause = retry.after(c.error, first + c.since_first);
    ASSERT_EQ(pause.has_value(), c.pause.has_value());
    if (pause) {
      EXPECT_EQ(*pause, *c.pause);
    }
  }
  // A bound of a test program's: over in milliseconds.
  BusyFolderRetry short_bound(first, 300ms);
  EXPECT_EQ(short_bound.after(kDataFolderBusy, first + 250ms), std::optional<BusyFolderRetry::Clock::duration>(50ms));
  EXPECT_FALSE(short_bound.after(kDataFolderBusy, first + 300ms));
}

// What the window decides about a download, from the navigations it saw before it.
TEST(NavigationRecord, TracesDownloadsBackToFramesAsFarAsItCan) {
  constexpr std::string_view kPanel = "https://panel.velko.ir/app/voting";
  struct Navigation {
    Navigator navigator;
    std::string_view url;
    std::string_view fetch_site = "";
  };
  struct Case {
    std::string_view what;
    std::vector<Navigation> navigations;
    std::string_view download;
    DownloadVerdict expected;
  };
  const Case cases[] = {
      {"the page's link to another origin's file",
       {{Navigator::kTopDocument, "https://cdn.example/a.pdf"}},
       "https://cdn.example/a.pdf",
       DownloadVerdict::kAskUser},
      {"a redirect of the page's own navigation",
       {{Navigator::kTopDocument, "https://panel.velko.ir/go"}, {Navigator::kTopDocument, "https://cdn.example/a.pdf"}},
       "https://cdn.example/a.pdf",
       DownloadVerdict::kAskUser},
      {"a frame sent to the page's origin, its sender unknown",
       {{Navigator::kFrame, "https://panel.velko.ir/export"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kRefuse},
      {"a frame of the page's origin, as the request's header says",
       {{Navigator::kFrame, "https://panel.velko.ir/export", "same-origin"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kAskUser},
      {"a foreign frame sent to the page's origin",
       {{Navigator::kFrame, "https://panel.velko.ir/export", "cross-site"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kRefuse},
      {"a foreign frame's own file",
       {{Navigator::kFrame, "https://evil.example/x.lnk"}},
       "https://evil.example/x.lnk",
       DownloadVerdict::kRefuse},
      {"the fragment is not part of the match",
       {{Navigator::kFrame, "https://panel.velko.ir/export#now"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kRefuse},
      {"asked for by both the page and a frame: it may be the frame's",
       {{Navigator::kTopDocument, "https://panel.velko.ir/export"},
        {Navigator::kFrame, "https://panel.velko.ir/export"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kRefuse},
      {"the latest frame navigation to the address counts",
       {{Navigator::kFrame, "https://panel.velko.ir/export", "same-origin"},
        {Navigator::kFrame, "https://panel.velko.ir/export", "cross-site"}},
       "https://panel.velko.ir/export",
       DownloadVerdict::kRefuse},
      {"a download link of the page's origin",
       {{Navigator::kFrame, "https://evil.example/"}},
       "https://panel.velko.ir/export.csv",
       DownloadVerdict::kAskUser},
      {"a blob of another origin", {}, "blob:https://evil.example/6f1c", DownloadVerdict::kRefuse},
      {"a data: address, from no navigation", {}, "data:text/plain,hi", DownloadVerdict::kRefuse},
      {"a data: address a frame was sent to",
       {{Navigator::kFrame, "data:text/plain,hi"}},
       "data:text/plain,hi",
       DownloadVerdict::kRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NavigationRecord record;
    for (const Navigation& n : c.navigations) record.note(n.navigator, n.url, n.fetch_site);
    DownloadSource source = record.source_of(c.download);
    EXPECT_EQ(judge_download({c.download, kPanel, source.fetch_dest, source.fetch_site}), c.expected);
  }
}

TEST(NavigationRecord, ANewTopDocumentForgetsTheFramesOfTheOldOne) {
  NavigationRecord record;
  record.note(Navigator::kFrame, "https://panel.velko.ir/export", "");
  record.note(Navigator::kTopDocument, "https://cdn.example/a.pdf", "");
  record.top_document_changed();
  EXPECT_EQ(record.source_of("https://panel.velko.ir/export").fetch_dest, "");
  // The page's own navigations still tell a link to another origin's file from a foreign frame.
  EXPECT_EQ(record.source_of("https://cdn.example/a.pdf").fetch_dest, "document");
}

TEST(NavigationRecord, ADataLinkOfThePageIsGoodForOneDownloadOfItsDocument) {
  constexpr std::string_view kLink = "data:text/plain,notes";
  NavigationRecord record;
  EXPECT_FALSE(record.take_data_link(kLink));
  record.note_data_link(kLink);
  EXPECT_FALSE(record.take_data_link("data:text/plain,other"));
  EXPECT_TRUE(record.take_data_link(kLink));
  EXPECT_FALSE(record.take_data_link(kLink)) << "used up";
  record.note_data_link(kLink);
  record.top_document_changed();
  EXPECT_FALSE(record.take_data_link(kLink)) << "a link of the old document";
  // A burst of the page's own: the oldest give way.
  for (int i = 0; i < 20; ++i) record.note_data_link("data:," + std::to_string(i));
  EXPECT_FALSE(record.take_data_link("data:,0"));
  EXPECT_TRUE(record.take_data_link("data:,19"));
}

TEST(NavigationRecord, AFrameNavigationDroppedForRoomMakesUntracedDownloadsRefused) {
  NavigationRecord record;
  record.note(Navigator::kTopDocument, "https://cdn.example/a.pdf", "");
  // A frame sent to the page's origin, then pushed out of the record by a flood of others.
  record.note(Navigator::kFrame, "https://panel.velko.ir/export", "");
  for (std::size_t i = 0; i < NavigationRecord::kKept; ++i) {
    record.note(Navigator::kFrame, "https://evil.example/" + std::to_string(i), "");
  }
  EXPECT_EQ(record.source_of("https://panel.velko.ir/export").fetch_dest, "iframe");
  EXPECT_EQ(record.source_of("https://panel.velko.ir/export").fetch_site, "");
  EXPECT_EQ(record.source_of("https://cdn.example/a.pdf").fetch_dest, "document");
  record.top_document_changed();
  EXPECT_EQ(record.source_of("https://panel.velko.ir/export").fetch_dest, "");
}

TEST(AppPages, OnlyTheHostOpensThemAndOnlyTheyFrameThem) {
  constexpr std::string_view kPanel = "https://panel.velko.ir/app/voting";
  constexpr std::string_view kStub = "app://localhost/index.html";
  constexpr auto kTop = Navigator::kTopDocument;
  constexpr auto kFrame = Navigator::kFrame;
  constexpr auto kAllow = NavigationVerdict::kAllow;
  constexpr auto kCancel = NavigationVerdict::kCancel;
  struct Case {
    std::string_view url;
    Navigator navigator;
    std::string_view top;
    bool asked_by_host;
    NavigationVerdict expected;
    bool redirected = false;
  };
  const Case cases[] = {
      {kStub, kTop, "", true, kAllow},      // the start address, or a reload after a crash
      {kStub, kTop, "", false, kCancel},    // the page's own, a redirect, a step back in history
      {kStub, kTop, kStub, false, kAllow},  // an application page's reload or link, as on Linux
      {"app://localhost/other.html", kTop, kStub, false, kCancel, true},  // but no redirect into one
      {kStub, kTop, kPanel, false, kCancel, true},
      {"app://localhost", kTop, kPanel, false, kCancel},
      // Spellings the webview takes for the same page.
      {"APP://localhost/index.html", kTop, kPanel, false, kCancel},
      {"app://LOCALHOST/index.html", kTop, kPanel, false, kCancel},
      {"app://local%68ost/index.html", kTop, kPanel, false, kCancel},
      {"app:localhost/index.html", kTop, kPanel, false, kCancel},
      {" \x01"
       "app://localhost/",
       kTop, kPanel, false, kCancel},
      {"a\tp\np://localhost/", kTop, kPanel, false, kCancel},
      {"app://other/", kTop, kPanel, false, kCancel},
      // Refused by the parser, scheme still readable.
      {"app://local host/", kTop, kPanel, false, kCancel},
      {"App://[::1/", kTop, kPanel, false, kCancel},
      {"blob:app://localhost/6f1c", kTop, kPanel, false, kCancel},
      {"blob:blob:app://localhost/6f1c", kTop, kPanel, false, kCancel},
      {"filesystem:app://localhost/temporary/a", kTop, kPanel, false, kCancel},
      // Not the application's: left alone.
      {kPanel, kTop, kStub, false, kAllow},
      {"https://evil.example/app://localhost/", kTop, kPanel, false, kAllow},
      {"application://localhost/", kTop, kPanel, false, kAllow},
      {"apps://localhost/", kTop, kPanel, false, kAllow},
      {"blob:https://panel.velko.ir/6f1c", kTop, kPanel, false, kAllow},
      {"data:text/html,app://localhost/", kTop, kPanel, false, kAllow},
      {"about:blank", kTop, kPanel, false, kAllow},
      {"https://exa mple.org/", kTop, kPanel, false, kAllow},
      {"1app://localhost/", kTop, kPanel, false, kAllow},  // no scheme at all
      // Frames: what counts is the top-level document.
      {kStub, kFrame, kStub, false, kAllow},
      {"app://localhost/other.html", kFrame, "app://localhost/", false, kAllow},
      {kStub, kFrame, kPanel, false, kCancel},
      {kStub, kFrame, kPanel, true, kCancel},  // the host never asks for a frame
      {kStub, kFrame, "", false, kCancel},     // the webview gave no address
      {kStub, kFrame, "about:blank", false, kCancel},
      {kStub, kFrame, "app://localhost.evil.example/", false, kCancel},
      {kStub, kFrame, "blob:app://localhost/6f1c", false, kCancel},
      {"APP://LOCALHOST/", kFrame, kPanel, false, kCancel},
      {"https://cdn.example/embed", kFrame, kPanel, false, kAllow},
      {"https://cdn.example/embed", kFrame, kStub, false, kAllow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.navigator == kTop ? "top " : "frame ") + std::string(c.url) + " in " +
                 std::string(c.top) + (c.asked_by_host ? ", asked" : ""));
    EXPECT_EQ(judge_navigation({.url = c.url,
                                .navigator = c.navigator,
                                .top_document_url = c.top,
                                .asked_by_host = c.asked_by_host,
                                .redirected = c.redirected}),
              c.expected);
  }
}

TEST(HostNavigation, MatchesTheWebviewsSpellingOfTheAddress) {
  struct Case {
    std::string_view asked;
    std::string_view announced;
    bool claimed;
  };
  const Case cases[] = {
      {"app://localhost/index.html", "app://localhost/index.html", true},
      {"app://localhost", "app://localhost/", true},
      {"https://Panel.velko.ir", "https://panel.velko.ir/", true},
      {"https://panel.velko.ir:443/a/./b/../c", "https://panel.velko.ir/a/c", true},
      {"app://localhost/a b", "app://localhost/a%20b", true},
      {"app://localhost/index.html", "app://localhost/index.html#top", false},  // exactly this navigation
      {"app://localhost/index.html", "app://localhost/index.html?x", false},
      {"app://localhost/index.html", "app://localhost/other.html", false},
      {"app://localhost/index.html", "https://localhost/index.html", false},
      {"not an address", "not an address", true},
      {"", "about:blank", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asked) + " / " + std::string(c.announced));
    HostNavigation host;
    host.expect(c.asked);
    EXPECT_EQ(host.claim(c.announced), c.claimed);
  }
}

TEST(HostNavigation, EachNavigationOfTheHostLetsInOneAnnouncement) {
  HostNavigation host;
  EXPECT_FALSE(host.claim("app://localhost/index.html"));  // nothing asked yet

  host.expect("app://localhost/index.html");
  // Another navigation announced meanwhile does not use it up, and is not the host's.
  EXPECT_FALSE(host.claim("https://panel.velko.ir/"));
  EXPECT_TRUE(host.claim("app://localhost/index.html"));
  EXPECT_FALSE(host.claim("app://localhost/index.html"));  // a second time is the page's

  // The latest navigation counts.
  host.expect("app://localhost/index.html");
  host.expect("https://panel.velko.ir/");
  EXPECT_FALSE(host.claim("app://localhost/index.html"));
  EXPECT_TRUE(host.claim("https://panel.velko.ir/"));

  // A navigation that did not start lets nothing in.
  host.expect("app://localhost/index.html");
  host.forget();
  EXPECT_FALSE(host.claim("app://localhost/index.html"));
}

TEST(FrameRequests, OnlyTheTopDocumentsOriginReachesTheUser) {
  constexpr std::string_view kPanel = "https://panel.velko.ir/app/voting?standalone=1";
  struct Case {
    std::string_view what;
    std::string_view asking;
    std::string_view top;
    bool allowed;
  };
  const Case cases[] = {
      {"the top document itself", kPanel, kPanel, true},
      {"another page of its origin, a frame or a request", "https://panel.velko.ir/auth/basic", kPanel, true},
      {"the default port spelt out", "https://panel.velko.ir:443/x", kPanel, true},
      {"a frame of another origin", "https://evil.example/frame.html", kPanel, false},
      {"a subdomain is another origin", "https://x.velko.ir/", kPanel, false},
      {"plain http on the panel host", "http://panel.velko.ir/", kPanel, false},
      {"another port", "https://panel.velko.ir:8443/", kPanel, false},
      {"a look-alike host", "https://panel.velko.ir.evil.example/", kPanel, false},
      {"a data: frame has an opaque origin", "data:text/html,<script>alert(1)</script>", kPanel, false},
      {"about:blank, which the webview may report for a frame it made", "about:blank", kPanel, false},
      {"opaque origins are not equal to each other", "about:blank", "about:blank", false},
      {"an address that does not parse", "https://[bad/", kPanel, false},
      {"no address at all", "", kPanel, false},
      {"the application's own page", "app://localhost/index.html", "app://localhost/", true},
      {"a web frame in the application's page", "https://panel.velko.ir/", "app://localhost/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(of_top_document_origin(c.asking, c.top), c.allowed);
  }
  EXPECT_EQ(dialog_title(kPanel), "https://panel.velko.ir");
  EXPECT_EQ(dialog_title("https://vote.example:8443/a?b#c"), "https://vote.example:8443");
  EXPECT_EQ(dialog_title("app://localhost/index.html"), "app://localhost");
  EXPECT_EQ(dialog_title("about:blank"), "null");
}

TEST(WindowsFileName, KeepsNamesWindowsWouldReadAsSomethingElseOut) {
  struct Case {
    std::string_view name;
    std::string_view expected;
  };
  const Case cases[] = {
      {"report.txt", "report.txt"},
      {"report:v2.txt", "report_v2.txt"},  // not the stream "v2.txt" of "report"
      {"a<b>c\"d|e?f*g.txt", "a_b_c_d_e_f_g.txt"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Aux.tar.gz", "_Aux.tar.gz"},
      {"NUL .txt", "_NUL .txt"},
      {"com1.log", "_com1.log"},
      {"LPT9", "_LPT9"},
      {"COM\xC2\xB2.txt", "_COM\xC2\xB2.txt"},
      {"CONIN$", "_CONIN$"},
      {"console.txt", "console.txt"},
      {"com10.txt", "com10.txt"},
      {"COM", "COM"},
      {"\xDA\xAF\xD8\xB2\xD8\xA7\xD8\xB1\xD8\xB4.txt", "\xDA\xAF\xD8\xB2\xD8\xA7\xD8\xB1\xD8\xB4.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows_file_name(c.name), c.expected);
  }
}

TEST(JoinPath, PutsOneBackslashBetween) {
  struct Case {
    std::wstring_view folder;
    std::wstring_view expected;
  };
  const Case cases[] = {
      {L"C:\\Users\\rai\\Downloads", L"C:\\Users\\rai\\Downloads\\a.txt"},
      {L"C:\\", L"C:\\a.txt"},  // a drive's root already ends in one
      {L"\\\\server\\share\\", L"\\\\server\\share\\a.txt"},
      {L"D:/data/", L"D:/data/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(join_path(c.folder, L"a.txt"), c.expected);
  }
}

}  // namespace
}  // namespace velko::host::webview2

namespace velko::host::webview2 {
namespace {

TEST(ContextMenuItems, EditingAndCopyingStayAndEverythingABrowserDoesGoes) {
  struct Case {
    std::string_view name;
    MenuItemRole shipped;     // the program as released
    MenuItemRole with_tools;  // a build with the developer tools
  };
  constexpr MenuItemRole kKeep = MenuItemRole::kKeep, kDrop = MenuItemRole::kDrop;
  const Case cases[] = {
      {"cut", kKeep, kKeep},
      {"copy", kKeep, kKeep},
      {"paste", kKeep, kKeep},
      {"pasteAndMatchStyle", kKeep, kKeep},
      {"selectAll", kKeep, kKeep},
      {"undo", kKeep, kKeep},
      {"redo", kKeep, kKeep},
      {"emoji", kKeep, kKeep},
      {"spellCheck", kKeep, kKeep},  // a suggested spelling
      {"writingDirection", kKeep, kKeep},
      {"copyLinkLocation", kKeep, kKeep},
      {"copyImage", kKeep, kKeep},
      {"copyImageLocation", kKeep, kKeep},
      {"inspectElement", kDrop, kKeep},
      {"back", kDrop, kDrop},
      {"forward", kDrop, kDrop},
      {"reload", kDrop, kDrop},
      {"saveAs", kDrop, kDrop},
      {"print", kDrop, kDrop},
      {"openLinkInNewWindow", kDrop, kDrop},
      {"saveLinkAs", kDrop, kDrop},
      {"saveImageAs", kDrop, kDrop},
      {"openImageInNewTab", kDrop, kDrop},
      {"createQrCode", kDrop, kDrop},
      {"share", kDrop, kDrop},
      {"webCapture", kDrop, kDrop},
      {"readAloud", kDrop, kDrop},
      {"translate", kDrop, kDrop},
      {"other", kDrop, kDrop},
      {"extension", kDrop, kDrop},
      {"custom", kDrop, kDrop},
      {"Copy", kDrop, kDrop},  // names are exact: a label is not a name
      {"copy ", kDrop, kDrop},
      {"", kDrop, kDrop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menu_item_role(c.name, false, DeveloperTools::kOff), c.shipped);
    EXPECT_EQ(menu_item_role(c.name, false, DeveloperTools::kOn), c.with_tools);
  }
  // A separator is one by its kind, whatever its name.
  EXPECT_EQ(menu_item_role("separator", true, DeveloperTools::kOff), MenuItemRole::kSeparator);
  EXPECT_EQ(menu_item_role("copy", true, DeveloperTools::kOff), MenuItemRole::kSeparator);
  EXPECT_TRUE(keeps_whole_submenu("writingDirection"));
  EXPECT_FALSE(keeps_whole_submenu("spellCheck"));
  EXPECT_FALSE(keeps_whole_submenu("other"));
}

TEST(DeveloperToolsKeys, OnlyTheToolsOwnKeysOpenThem) {
  struct Case {
    std::string_view what;
    unsigned key;
    bool control, shift, alt;
    bool opens;
  };
  const Case cases[] = {
      {"F12", 0x7B, false, false, false, true},          {"Ctrl+Shift+I", 'I', true, true, false, true},
      {"Ctrl+Shift+J", 'J', true, true, false, true},    {"Ctrl+Shift+C", 'C', true, true, false, true},
      {"Ctrl+C (copy)", 'C', true, false, false, false}, {"Ctrl+I", 'I', true, false, false, false},
      {"Shift+I", 'I', false, true, false, false},       {"Ctrl+Alt+Shift+I", 'I', true, true, true, false},
      {"Ctrl+F12", 0x7B, true, false, false, false},     {"Alt+F12", 0x7B, false, false, true, false},
      {"F5", 0x74, false, false, false, false},          {"Ctrl+Shift+R", 'R', true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(opens_developer_tools(c.key, c.control, c.shift, c.alt), c.opens);
  }
}

}  // namespace
}  // namespace velko::host::webview2
