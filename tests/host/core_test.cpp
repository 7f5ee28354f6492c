/*
 * Exercises HostCore through ordinary messages, events and bulk requests, using a webview whose
 * address and label the tests set by hand. The handler given to the core stands in for the
 * application and keeps a record of the commands and texts that got through. Here a bulk request
 * carries its head as the first four lines of the body: secret, document address, command and
 * form, followed by the text. The core therefore has to read part of a body before it can judge
 * it. Secrets and event listeners belong to the current document and end with it.
 */
#include "host/core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "build_settings.hpp"
#include "tests/support/no_window_app.hpp"
#include "tests/support/text_source.hpp"

namespace velko::host {
namespace {

// A webview without a window. Label and address are plain fields that a test changes between
// calls, the window's properties are fixed, and delivered events are kept in order for inspection.
class FakeWebview : public WebviewPort {
 public:
  // The policy admits this label; a test that sets another one gets its calls refused.
  std::string label_ = "main";
  std::string url_ = "https://panel.velko.ir/app/voting?standalone=1";
  std::vector<std::string> delivered;

  std::string_view label() const override { return label_; }
  std::string_view window_label() const override { return label_; }
  std::string current_url() const override { return url_; }
  std::string window_title() const override { return "title"; }
  bool window_is_maximized() const override { return true; }
  // Width comes first, so the page's inner_size answer is {"height":800,"width":1280}.
  std::pair<int, int> window_inner_size() const override { return {1280, 800}; }
  void deliver_event(const std::string& event_json) override { delivered.push_back(event_json); }
};

// Collects what the responder reports. Counting the answers, and not just keeping the last, is
// what shows a call that was answered twice or not at all.
struct Answer {
  int count = 0;
  bool ok = false;
  std::string text;
};

// Holds one application, one core and one registered webview per test. The three lists are filled
// by the handler, and tests clear them when they send several calls.
class HostCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<test::NoWindowApp>();
    core_ = std::make_unique<HostCore>(app_->config(), [this](Invocation& call, App&) {
      // Stored first, whatever the command, so tests can tell a call refused by the core from one
      // the handler declined.
      handled.push_back(std::string(call.command));
      if (call.command == "velko_update_chunk") {
        // Read twice, as the update command does.
        Result<std::string> first = test::read_all(*call.arguments.bulk_text, 777);
        // Reads again only if the first attempt worked; otherwise its error is carried along and
        // rejected below.
        Result<std::string> second = first ? test::read_all(*call.arguments.bulk_text, 777) : first;
        // Returns true although the call failed, because true means the command was handled. The
        // reject runs first, through the comma.
        if (!second) return call.responder.reject(second.error()), true;
        EXPECT_EQ(*first, *second);
        bulk_texts.push_back(*second);
        bulk_decoded.push_back(call.arguments.bulk_decoded);
        call.responder.resolve(second->size());
        return true;
      }
      // The responder is left unused here, so the core gives the "not found" answer and the call
      // is still answered once.
      if (call.command != "tts_available") return false;
      call.responder.resolve(true);
      return true;
    });
    core_->add_webview(&webview_);
  }

  // Puts the document's address in front of the JSON, separated by a new line, and waits for the
  // answer within the call. The block ends the responder's life before the return, so a late
  // report from it is not lost.
  Answer send(const std::string& document_url, const std::string& body) {
    Answer answer;
    {
      Responder responder([&](bool ok, const std::string& text) {
        ++answer.count;
        answer.ok = ok;
        answer.text = text;
      });
      core_->handle(webview_, *app_, document_url + "\n" + body, responder);
    }
    return answer;
  }

  std::unique_ptr<test::NoWindowApp> app_;
  std::unique_ptr<HostCore> core_;
  FakeWebview webview_;
  std::vector<std::string> handled;
  // Holds only texts that were read completely twice; a text whose reading failed leaves no entry.
  std::vector<std::string> bulk_texts;
  std::vector<bool> bulk_decoded;
};

constexpr const char* kPanel = "https://panel.velko.ir/app/voting?standalone=1";

TEST_F(HostCoreTest, AnswersEveryCallExactlyOnce) {
  struct Case {
    std::string document_url;
    std::string webview_url;
    std::string body;
    bool ok;
    std::string text;
  };
  // One message for every refusal by the policy, whether the document's address or the webview's
  // caused it.
  const std::string refused = "Command tts_available not allowed by ACL";
  const Case cases[] = {
      {kPanel, kPanel, R"({"cmd":"tts_available","args":{}})", true, "true"},
      {kPanel, kPanel, R"({"cmd":"plugin:app|name"})", true, "\"Velko-voting\""},
      {kPanel, kPanel, R"({"cmd":"plugin:app|version"})", true, "\"1.0.0\""},
      {kPanel, kPanel, R"({"cmd":"plugin:app|identifier"})", true, "\"ir.velko.desktop.voting\""},
      {kPanel, kPanel, R"({"cmd":"plugin:window|inner_size"})", true, R"({"height":800,"width":1280})"},
      // Both addresses must be admitted: a document that is not what the webview committed, or
      // a webview that moved on while an old document still sends, is refused.
      {"https://evil.example/", kPanel, R"({"cmd":"tts_available"})", false, refused},
      {kPanel, "https://evil.example/", R"({"cmd":"tts_available"})", false, refused},
      {"not a url", kPanel, R"({"cmd":"tts_available"})", false, refused},
      {"app://localhost/index.html", "app://localhost/index.html", R"({"cmd":"tts_available"})", true, "true"},
      // Each address is checked on its own: a local document in a webview that has just
      // committed the panel holds both rights.
      {"app://localhost/index.html", kPanel, R"({"cmd":"tts_available"})", true, "true"},
      {"https://velko.ir/", "app://localhost/index.html", R"({"cmd":"tts_available"})", false, refused},
      // Admitted by the policy, but neither the host nor the application knows the command.
      {kPanel, kPanel, R"({"cmd":"plugin:menu|new"})", false, "command plugin:menu|new not found"},
      {kPanel, kPanel, R"({"cmd":"tts_stop"})", false, "command tts_stop not found"},
      {kPanel, kPanel, R"({"cmd":"plugin:window|close"})", false, "Command plugin:window|close not allowed by ACL"},
      {kPanel, kPanel, R"({"cmd":7})", false, "malformed channel message"},
      {kPanel, kPanel, R"({"cmd":"tts_available","args":{})", false, "malformed channel message"},
      {kPanel, kPanel, R"({"cmd":"tts_available","raw":"!!"})", false, "malformed channel message"},
      // Raw bodies come from the page half's own encoder: anything it cannot have written is
      // refused rather than read as some bytes.
      {kPanel, kPanel, R"({"cmd":"tts_available","raw":"A"})", false, "malformed channel message"},
      {kPanel, kPanel, R"({"cmd":"tts_available","raw":"A==="})", false, "malformed channel message"},
      {kPanel, kPanel, R"({"cmd":"tts_available","raw":"="})", false, "malformed channel message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document_url + " | " + c.webview_url + " | " + c.body);
    // Each case sets the webview's address anew, since the core compares both addresses at the
    // time of the call and the fixture is shared by the whole table.
    webview_.url_ = c.webview_url;
    Answer answer = send(c.document_url, c.body);
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.text, c.text);
  }
  // A message without the document address is refused before anything is decoded.
  Answer answer;
  {
    // Replaces the answer as a whole but carries the count on, so two answers would give 2.
    Responder responder([&](bool ok, const std::string& text) { answer = {answer.count + 1, ok, text}; });
    core_->handle(webview_, *app_, R"({"cmd":"tts_available"})", responder);
  }
  EXPECT_EQ(answer.count, 1);
  EXPECT_EQ(answer.text, "malformed channel message");
}

TEST_F(HostCoreTest, RefusesOtherWindowsBeforeTheHandlerSeesTheCall) {
  webview_.label_ = "other";
  Answer answer = send(kPanel, R"({"cmd":"tts_available"})");
  EXPECT_EQ(answer.text, "Command tts_available not allowed by ACL");
  // The handler would have recorded the command before answering it, so the refusal must have come
  // from the core.
  EXPECT_TRUE(handled.empty());
}

TEST_F(HostCoreTest, DeliversEventsOnlyToListenersOfTheCurrentDocument) {
  core_->emit("velko://update-progress", R"({"received":1,"total":2,"percent":50})");
  EXPECT_TRUE(webview_.delivered.empty());

  Answer listen = send(kPanel, R"({"cmd":"plugin:event|listen","args":{"event":"velko://update-progress","handler":0}})");
  ASSERT_TRUE(listen.ok) << listen.text;
  core_->emit("velko://other", "{}");
  core_->emit("velko://update-progress", R"({"received":1,"total":2,"percent":50})");
  // Only the second emit matches the listener's event name, and the emit before listening was not
  // kept. The assertion guards the index used next.
  ASSERT_EQ(webview_.delivered.size(), 1u);
  EXPECT_EQ(webview_.delivered[0],
            R"({"event":"velko://update-progress","payload":{"received":1,"total":2,"percent":50}})");

  // The id that listen returned is inserted as a bare JSON value; unlisten needs it together with
  // the event name.
  Answer unlisten =
      send(kPanel, R"({"cmd":"plugin:event|unlisten","args":{"event":"velko://update-progress","eventId":)" +
                       listen.text + "}}");
  EXPECT_TRUE(unlisten.ok) << unlisten.text;
  core_->emit("velko://update-progress", "{}");
  EXPECT_EQ(webview_.delivered.size(), 1u);

  ASSERT_TRUE(send(kPanel, R"({"cmd":"plugin:event|listen","args":{"event":"e"}})").ok);
  // The listener for "e" is dropped with its document, so the emit that follows adds nothing to
  // the one event already delivered.
  core_->document_changed(&webview_);
  core_->emit("e", "{}");
  EXPECT_EQ(webview_.delivered.size(), 1u);

  Answer bad = send(kPanel, R"({"cmd":"plugin:event|listen","args":{"event":5}})");
  EXPECT_FALSE(bad.ok);
}

// A bulk request whose body is read `block` bytes at a time; `during_read` runs after the first
// read, as the event loop might between two reads of a streamed body.
BulkResponse send_bulk(HostCore& core, WebviewPort& webview, App& app, std::string origin, std::string body,
                       std::string method = "POST", std::size_t block = 4096,
                       std::function<void()> during_read = nullptr) {
  // Both callbacks work on this position, so a rewind makes the next read start at the head again,
  // not at the text; skipping the head a second time is left to the core.
  std::size_t at = 0;
  int reads = 0;
  BulkRequest request{
      .method = method,
      .origin = origin,
      .read_body = [&](std::span<char> into) -> Result<std::size_t> {
        // The old value of the counter is compared: it is 0 on the first read and 1 on the second,
        // where the hook runs before any bytes are copied.
        if (reads++ == 1 && during_read) during_read();
        // Never more than the buffer, the block or the rest of the body. At the end the rest is 0,
        // and a read of 0 bytes tells the core that the body is finished.
        const std::size_t n = std::min({into.size(), block, body.size() - at});
        std::copy_n(body.data() + at, n, into.data());
        at += n;
        return n;
      },
      .rewind_body = [&]() -> Status {
        at = 0;
        return ok();
      },
  };
  return core.handle_bulk(webview, app, request);
}

// Joins the four head lines and the text. Only the first four new lines separate fields, so the
// text may hold new lines of its own, and an empty text leaves a body that ends right after the
// form's line.
std::string bulk_body(std::string_view secret, std::string_view document, std::string_view command,
                      std::string_view text, std::string_view form = "text") {
  return std::string(secret) + "\n" + std::string(document) + "\n" + std::string(command) + "\n" +
         std::string(form) + "\n" + std::string(text);
}

TEST_F(HostCoreTest, GivesEachDocumentItsOwnBulkSecret) {
  const std::string secret = core_->bulk_secret(webview_);
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Repeated calls for one document give the same secret; the two checks below show that another
  // webview or a new document gets a different one.
  EXPECT_EQ(core_->bulk_secret(webview_), secret);
  FakeWebview other;
  core_->add_webview(&other);
  EXPECT_NE(core_->bulk_secret(other), secret);
  core_->document_changed(&webview_);
  EXPECT_NE(core_->bulk_secret(webview_), secret);
}

TEST_F(HostCoreTest, LetsOnlyTheDocumentWithTheSecretUseTheBulkLane) {
  const std::string origin = "https://panel.velko.ir";
  const std::string text(100000, 'A');
  struct Case {
    std::string name;
    std::string webview_url;
    std::string origin;
    std::string method;
    std::string body;  // "<secret>" stands for the document's secret
    int status;
    std::string answer;  // for status 200
    bool decoded = false;
  };
  // A complete, correct body for the cases that vary only the origin, the method or the webview's
  // address.
  const std::string good = bulk_body("<secret>", kPanel, "velko_update_chunk", text);
  const std::string chunk_ok = "[true,100000]";
  const Case cases[] = {
      {"the document itself", kPanel, origin, "POST", good, 200, chunk_ok},
      {"decoded bytes", kPanel, origin, "POST", bulk_body("<secret>", kPanel, "velko_update_chunk", text, "decoded"),
       200, chunk_ok, true},
      {"an empty text", kPanel, origin, "POST", bulk_body("<secret>", kPanel, "velko_update_chunk", ""),
       200, "[true,0]"},
      {"a text of new lines", kPanel, origin, "POST",
       bulk_body("<secret>", kPanel, "velko_update_chunk", std::string(100000, '\n')), 200, chunk_ok},
      {"a subdomain", "https://x.y.sub.velko.ir/deep", "https://x.y.sub.velko.ir", "POST",
       bulk_body("<secret>", "https://x.y.sub.velko.ir/deep", "velko_update_chunk", text), 200, chunk_ok},
      {"the application's own page", "app://localhost/index.html", "app://localhost", "POST",
       bulk_body("<secret>", "app://localhost/index.html", "velko_update_chunk", text), 200, chunk_ok},
      // Let in, but refused by the policy or by the lane's own table, with an answer.
      {"a page the policy refuses", "https://velko.ir/", "https://velko.ir", "POST",
       bulk_body("<secret>", "https://velko.ir/", "velko_update_chunk", text), 200,
       R"([false,"Command velko_update_chunk not allowed by ACL"])"},
      {"a command without a bulk argument", kPanel, origin, "POST",
       bulk_body("<secret>", kPanel, "tts_available", text), 200,
       R"([false,"command tts_available takes no bulk argument"])"},
      {"an unknown command", kPanel, origin, "POST", bulk_body("<secret>", kPanel, "no_such", text), 200,
       R"([false,"Command no_such not allowed by ACL"])"},
      // Not the document: nothing to read.
      {"no secret", kPanel, origin, "POST", bulk_body("", kPanel, "velko_update_chunk", text), 403, ""},
      {"a wrong secret", kPanel, origin, "POST",
       bulk_body("0123456789abcdef0123456789abcdef", kPanel, "velko_update_chunk", text), 403, ""},
      {"the secret and more", kPanel, origin, "POST", bulk_body("<secret>0", kPanel, "velko_update_chunk", text),
       403, ""},
      {"another origin", kPanel, "https://evil.example", "POST", good, 403, ""},
      {"an opaque origin", kPanel, "null", "POST", good, 403, ""},
      {"no origin", kPanel, "", "POST", good, 403, ""},
      {"a GET", kPanel, origin, "GET", good, 403, ""},
      {"a document address of another origin", kPanel, origin, "POST",
       bulk_body("<secret>", "https://evil.example/", "velko_update_chunk", text), 403, ""},
      {"a webview that moved on", "https://evil.example/", origin, "POST", good, 403, ""},
      {"an unknown form", kPanel, origin, "POST", bulk_body("<secret>", kPanel, "velko_update_chunk", text, "bytes"),
       403, ""},
      {"no form", kPanel, origin, "POST", "<secret>\n" + std::string(kPanel) + "\nvelko_update_chunk\n" + text, 403,
       ""},
      {"a short head", kPanel, origin, "POST", "<secret>\n" + std::string(kPanel), 403, ""},
      {"a head without end", kPanel, origin, "POST", "<secret>\n" + std::string(100000, 'h'), 403, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    webview_.url_ = c.webview_url;
    handled.clear();
    bulk_texts.clear();
    bulk_decoded.clear();
    std::string body = c.body;
    // Only a leading placeholder is replaced, and 8 is its length. Bodies that start with a wrong
    // secret or with none are sent as they stand.
    if (body.starts_with("<secret>")) body.replace(0, 8, core_->bulk_secret(webview_));
    // For the panel cases the head is 32 + 46 + 18 + 4 characters and 4 new lines, 104 bytes. In
    // blocks of 3 it takes 35 reads, 105 bytes, given a buffer of at least 3, so the last one also
    // brings the first byte of the text, which must not be lost. The large block is bigger than
    // any body here.
    for (std::size_t block : {std::size_t{3}, std::size_t{1} << 20}) {
      SCOPED_TRACE(block);
      BulkResponse response = send_bulk(*core_, webview_, *app_, c.origin, body, c.method, block);
      EXPECT_EQ(response.status, c.status);
      if (c.status == 200) {
        // Rejections by the policy or the lane's table are sent with the origin as well, so the
        // page can read the message.
        EXPECT_EQ(response.allow_origin, c.origin);
        EXPECT_EQ(response.body, c.answer);
      } else {
        EXPECT_EQ(response.allow_origin, "");
        EXPECT_EQ(response.body, "");
        // Holds for both block sizes, as the list is cleared once per case and a refused request
        // must add nothing in either run.
        EXPECT_TRUE(handled.empty());
      }
    }
    if (c.answer == chunk_ok) {
      ASSERT_EQ(bulk_texts.size(), 2u);
      // The expected text is the tail of the body: every case with this answer sends 100000 bytes,
      // the size of the shared text, so cutting by that size removes exactly the head.
      EXPECT_EQ(bulk_texts[0], body.substr(body.size() - text.size()));
      EXPECT_EQ(bulk_texts[1], bulk_texts[0]);
      EXPECT_EQ(bulk_decoded, std::vector<bool>(2, c.decoded));
    }
  }
}

TEST_F(HostCoreTest, DropsABulkCallWhoseDocumentChangesOnTheWay) {
  const std::string body = bulk_body(core_->bulk_secret(webview_), kPanel, "velko_update_chunk", std::string(5000, 'A'));
  // With blocks of 1000 the first read can take in the whole 104-byte head, so the secret has been
  // seen when the second read changes the document, and the call is dropped in the middle of its
  // text.
  BulkResponse response = send_bulk(*core_, webview_, *app_, "https://panel.velko.ir", body, "POST", 1000,
                                    [&] { core_->document_changed(&webview_); });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"([false,"command was dropped by a navigation"])");
  // The handler stores a text only after two complete reads, so the change must have ended its
  // reading with an error.
  EXPECT_TRUE(bulk_texts.empty());
  // The old document's secret is gone with it.
  handled.clear();
  // The body still holds the old secret, which no longer matches after the change, so the request
  // is now turned away before the handler.
  response = send_bulk(*core_, webview_, *app_, "https://panel.velko.ir", body);
  EXPECT_EQ(response.status, 403);
  EXPECT_TRUE(handled.empty());
}

// The first value stored for a type stays: storing another int returns false and the lookup still
// gives 1. Before anything is stored the lookup gives null, so callers have to check it.
TEST(ManagedState, KeepsTheFirstValueOfEachType) {
  config::AppConfig config;
  test::NoWindowApp app(config);
  EXPECT_EQ(app.state<int>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(app.manage(std::make_shared<int>(2)));
  ASSERT_NE(app.state<int>(), nullptr);
  EXPECT_EQ(*app.state<int>(), 1);
}

}  // namespace
}  // namespace velko::host
