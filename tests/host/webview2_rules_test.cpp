// The WebView2 backend's pure parts: window sizes per DPI, how page messages reach the channel
// and answers get back to the document that asked, the bulk lane's scheme, the runtime's
// version floor and the menu and key rules.
#include <gtest/gtest.h>

#include "host/command_channel.hpp"
#include "host/webview2/bulk_lane.hpp"
#include "host/webview2/menu_rules.hpp"
#include "host/webview2/page_channel.hpp"
#include "host/webview2/runtime_rules.hpp"
#include "host/webview2/window_metrics.hpp"
#include "tests/support/fake_webview.hpp"
#include "tests/support/no_window_app.hpp"

namespace velko::host::webview2 {
namespace {

// Each side is multiplied by dpi / 96 separately: 360 at 168 dpi is 360 * 1.75 = 630. The smallest
// sizes test the rounding, where cutting off the fraction would give 3 instead of 4 for 3.75.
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
  // Width 10 + 1600 + 10 = 1620, height 39 + 1000 + 10 = 1049. The parentheses around Size{...}
  // keep the macro from taking its comma as the end of an argument.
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
  // The first line break ends the id and the rest is the body, which may be empty. The row with a
  // zero byte states its length, 6, because a view made from the bare literal would stop at the
  // zero and hold just "a".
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
  // An id may have up to 64 characters: 64 pass and 65 do not.
  std::string longest(64, 'a');
  EXPECT_TRUE(split_page_message(longest + "\n{}"));
  EXPECT_FALSE(split_page_message(longest + "a\n{}"));
}

TEST(PageMessage, AnswersAndEventsAreTaggedForTheChannelScript) {
  // The reply is a kind letter, the call id, and a JSON pair of success flag and value, each on
  // its own line. A success hands over text that is already JSON and goes in as it stands; an
  // error hands over plain text, which is quoted on the way.
  EXPECT_EQ(reply_text("t.1", true, "\"Velko-voting\""), "r\nt.1\n[true,\"Velko-voting\"]");
  EXPECT_EQ(reply_text("t.2", false, "no tts backend"), "r\nt.2\n[false,\"no tts backend\"]");
  // A system message that is not UTF-8 still reaches the page, as text.
  EXPECT_EQ(reply_text("t.3", false, "bad \xff byte"), "r\nt.3\n[false,\"bad \xEF\xBF\xBD byte\"]");
  EXPECT_EQ(event_text(R"({"event":"velko://update-progress","payload":{}})"),
            "e\n{\"event\":\"velko://update-progress\",\"payload\":{}}");
  EXPECT_EQ(channel_message("https://panel.velko.ir/", "{}"), "https://panel.velko.ir/\n{}");
}

// The text is the letter s, a line break and an id that runs to the very end. In contrast to a
// call there is no body, so even one trailing line break is refused.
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
  // The address is returned from "data:" on, with that prefix matched in its exact case. A later
  // line break belongs to the address here, where a secret request would be refused for it.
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
    // `pattern` is left empty and the text alone is filled in, so the origin has to be worked out
    // from pattern_text.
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
  // Two entries that must not count: a grant for a command other than the lane's, and a denial of
  // the lane's own command, which names it but allows nothing.
  others.allowed["tts_speak"].push_back(config::CommandGrant{});
  others.denied["velko_update_chunk"].push_back(config::CommandGrant{});
  EXPECT_TRUE(bulk_allowed_origins(others).empty());
}

TEST(BulkLane, AnswersCarryTheirHeadersInTheWebviewsForm) {
  // The lines are joined by CRLF with none after the last. Status and body are set in the response
  // but do not appear among the headers.
  EXPECT_EQ(bulk_header_lines(BulkResponse{
                .status = 200, .allow_origin = "https://panel.velko.ir", .preflight = false, .body = "[true,3]"}),
            "Content-Type: application/json\r\nCache-Control: no-store\r\n"
            "Access-Control-Allow-Origin: https://panel.velko.ir");
  // With no origin to allow, its header is left out altogether, not sent empty.
  EXPECT_EQ(bulk_header_lines(BulkResponse{}), "Content-Type: application/json\r\nCache-Control: no-store");
}

// The routing through the real core, with a webview whose events go to its page link, as the
// backend wires them.
class PageLinkTest : public ::testing::Test {
 protected:
  // A page's message goes from receive() through the link to the channel, which runs the lambda
  // below; the answer comes back through the responder to the link and ends up in posted_. Events
  // take a shorter way, from the channel to the webview's on_event, then the link, then posted_.
  // The channel and link are the real ones, while the app and webview are test ones.
  void SetUp() override {
    app_ = std::make_unique<test::NoWindowApp>();
    channel_ = std::make_unique<CommandChannel>(app_->config(), [this](Invocation& call, App&) {
      if (call.command == "tts_stop") {
        // The window's thread may see a navigation before a body has answered.
        if (navigate_during_call_) link_->document_changed();
        // Kept to be answered later, as a body that finishes on another thread does.
        if (hold_answer_) {
          // Moving the responder out lets the handler return true, meaning the command was taken,
          // with no answer sent yet. A responder held from an earlier call is destroyed by the
          // assignment.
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

  // `source` is the address the message came with, apart from the address the webview itself
  // gives, so a test can make the two differ.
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
  // One fixture serves every row, hence the clearing and the new webview address each time. A call
  // needs both addresses to be admitted; with either one refused the page still gets a reply under
  // its id, carrying false.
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
  // Four messages, two replies: the first two have an id to answer under, the last two have none,
  // so an error could not be matched to a call.
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[0], "r\ntok.1\n[false,\"malformed channel message\"]");
  EXPECT_TRUE(posted_[1].starts_with("r\ntok.2\n[false,")) << posted_[1];
}

TEST_F(PageLinkTest, AnAnswerOwedToAnEarlierDocumentIsDropped) {
  // The handler reports the navigation and then resolves, so by the time the answer reaches the
  // link its document is gone and nothing is posted.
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
  // The test gives up its link before the answer comes; resolving must then neither fail nor post,
  // so the count stays at 1.
  link_.reset();
  held_->resolve(nullptr);
  EXPECT_EQ(posted_.size(), 1u);
}

TEST_F(PageLinkTest, TheSecretGoesToTheAskingDocumentAndIsNewForTheNext) {
  auto secret = [this] { return channel_->bulk_secret(webview_); };
  // False says the text was no secret request, leaving it to be read as something else; nothing is
  // posted in that case.
  EXPECT_FALSE(link_->answer_secret_request("tok.1\n{\"cmd\":\"tts_available\"}", secret));
  EXPECT_FALSE(link_->answer_secret_request("s\nNOT AN ID", secret));
  EXPECT_TRUE(posted_.empty());

  ASSERT_TRUE(link_->answer_secret_request("s\ntok.s1", secret));
  ASSERT_TRUE(link_->answer_secret_request("s\ntok.s2", secret));
  ASSERT_EQ(posted_.size(), 2u);
  // Asking again gives the same 32 characters, so both answers and this value must agree until the
  // document changes.
  const std::string given = channel_->bulk_secret(webview_);
  EXPECT_EQ(given.size(), 32u);
  EXPECT_EQ(posted_[0], "r\ntok.s1\n[true,\"" + given + "\"]");
  EXPECT_EQ(posted_[1], "r\ntok.s2\n[true,\"" + given + "\"]");

  // Link and channel each keep state of their own about the document, so both have to be told: the
  // channel then gives a new secret, and the link answers for the new document.
  link_->document_changed();
  channel_->document_changed(&webview_);
  ASSERT_TRUE(link_->answer_secret_request("s\nnew.s1", secret));
  ASSERT_EQ(posted_.size(), 3u);
  EXPECT_EQ(posted_[2].find(given), std::string::npos);

  link_->close();
  // The return value tells what the text was, not whether an answer went out: after close() the
  // request is still recognised, but posted_ stays at 3.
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
  // The first entry of posted_ is the reply to the listen call, so the event is the second. The
  // payload is JSON text and goes into the event as an object, not as a string.
  channel_->emit("velko://update-progress", "{\"received\":1}");
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[1], "e\n{\"event\":\"velko://update-progress\",\"payload\":{\"received\":1}}");

  link_->document_changed();
  channel_->document_changed(&webview_);
  // The listener went with the document that registered it; the new one has not asked for events,
  // so the count stays at 2.
  channel_->emit("velko://update-progress", "{\"received\":2}");
  EXPECT_EQ(posted_.size(), 2u);
}

using namespace std::chrono_literals;

// The message that ends start-up on a runtime the backend cannot fully drive: one line that a
// person who has never heard of the runtime can act on, in both languages.
TEST(RuntimeFloor, TheRefusalNamesWhatWasFoundWhatIsNeededAndWhatToInstall) {
  struct Case {
    // An empty string means no runtime was found; otherwise the text is repeated in the message as
    // it is, with a suffix such as "beta" kept.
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
    // The search starts at the " / " between the halves, so the second half must name the product
    // itself. Without that separator the start would be npos and the check would fail.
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
  // The pause is 200 ms or what is left of the 10 s, whichever is less: at 9900 ms that is 10000 -
  // 9900 = 100 ms. With nothing left, or with an error other than the busy one, there is no pause
  // and so no further attempt.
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
  // Here 300 - 250 = 50 ms remain, less than the usual 200 ms. The type is spelled out so that the
  // 50 ms become the clock's own duration.
  EXPECT_EQ(short_bound.after(kDataFolderBusy, first + 250ms), std::optional<BusyFolderRetry::Clock::duration>(50ms));
  EXPECT_FALSE(short_bound.after(kDataFolderBusy, first + 300ms));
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
  // Names outside the kept ones go, down to the empty name, so an unfamiliar item is dropped by
  // default. inspectElement is the one row where the two builds differ.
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
  // Going by the name first would give kKeep here; the separator flag comes before it.
  EXPECT_EQ(menu_item_role("copy", true, DeveloperTools::kOff), MenuItemRole::kSeparator);
  EXPECT_TRUE(keeps_whole_submenu("writingDirection"));
  // spellCheck is kept as an item in the table above, but that does not extend to a whole submenu;
  // the two questions are answered separately.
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
  // F12 counts with no modifier held; I, J and C count with Ctrl and Shift held and Alt not.
  // Ctrl+Shift+R shows that the modifiers alone are not enough, and Ctrl+C that copying stays
  // free. Letters are given as capitals, which are also their virtual-key codes.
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
