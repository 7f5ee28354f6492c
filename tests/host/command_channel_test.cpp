/*
 * Drives the command channel as a page would, with ordinary messages and over the bulk lane,
 * against a fake webview and an application without a window. The fixture's handler plays the
 * application and records what reaches it, so tests can compare that with what the caller got
 * back. An ordinary message is the document's address, a new line and JSON; a bulk call keeps its
 * head apart from its body, which is pulled through callbacks. Bulk calls need the current
 * document's secret, fetched anew after a document change. Managed state and page script order are
 * tested apart.
 */
#include "host/command_channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "build_settings.hpp"
#include "tests/support/fake_webview.hpp"
#include "tests/support/no_window_app.hpp"
#include "tests/support/text_source.hpp"

namespace velko::host {
namespace {

using test::FakeWebview;

// What a responder's callback was told. The count starts at 0, so a call that was never answered
// (0) and one answered twice (2) both differ from the one answer a test expects.
struct Answer {
  int count = 0;
  bool ok = false;
  std::string text;
};

class CommandChannelTest : public ::testing::Test {
 protected:
  // The application comes first because the channel is built from its configuration. The handler
  // captures the fixture, so whatever it records can be read by the test once the call returns.
  void SetUp() override {
    app_ = std::make_unique<test::NoWindowApp>();
    channel_ = std::make_unique<CommandChannel>(app_->config(), [this](Invocation& call, App&) {
      // Recorded before any branch, so an empty list proves that the handler was not called at
      // all, not merely that it declined the command.
      handled.push_back(std::string(call.command));
      if (call.command == "velko_update_chunk") {
        // Read twice, as the update command does.
        Result<std::string> first = test::read_all(*call.arguments.bulk_text, 777);
        // A failed first read is passed on as the second result, so the one check below covers
        // both reads and a broken body is not read again.
        Result<std::string> second = first ? test::read_all(*call.arguments.bulk_text, 777) : first;
        // The comma rejects the call and then returns true: the command is known and has been
        // answered, although with an error. Returning false here would claim that the command does
        // not exist.
        if (!second) return call.responder.reject(second.error()), true;
        EXPECT_EQ(*first, *second);
        // Reached only when both reads succeeded, so an empty list after a call means that no
        // whole text was delivered.
        bulk_texts.push_back(*second);
        bulk_decoded.push_back(call.arguments.bulk_decoded);
        // The answer is the number of bytes read, so 100000 bytes come back over the bulk lane as
        // [true,100000].
        call.responder.resolve(second->size());
        return true;
      }
      // False without touching the responder leaves the answer to the channel, which then rejects
      // with "command tts_stop not found" for a command such as tts_stop.
      if (call.command != "tts_available") return false;
      call.responder.resolve(true);
      return true;
    });
    channel_->add_webview(&webview_);
  }

  // Sends one ordinary message and returns the answer it got. The responder lives in an inner
  // block, so it is gone before the answer is returned, and anything it reports while being
  // destroyed is still counted.
  Answer send(const std::string& document_url, const std::string& body) {
    Answer answer;
    {
      Responder responder([&](bool ok, const std::string& text) {
        ++answer.count;
        answer.ok = ok;
        answer.text = text;
      });
      // The first line is the address the document claims for itself; the webview's own address
      // comes from the fake, so a test can make the two disagree.
      channel_->handle(webview_, *app_, document_url + "\n" + body, responder);
    }
    return answer;
  }

  std::unique_ptr<test::NoWindowApp> app_;
  std::unique_ptr<CommandChannel> channel_;
  FakeWebview webview_;
  std::vector<std::string> handled;
  std::vector<std::string> bulk_texts;
  // Runs parallel to bulk_texts: the entry at an index tells whether that text was sent in the
  // decoded form.
  std::vector<bool> bulk_decoded;
};

constexpr const char* kPanel = "https://panel.velko.ir/app/voting?standalone=1";

TEST_F(CommandChannelTest, AnswersEveryCallExactlyOnce) {
  struct Case {
    std::string document_url;
    std::string webview_url;
    std::string body;
    bool ok;
    // A resolved value is compared as JSON, so a string keeps its quotes ("\"1.0.0\""), while a
    // rejection is compared as the bare message.
    std::string text;
  };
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
    // Set before sending, because the policy is applied to the address the webview has at the time
    // of the call; the same channel serves all the cases.
    webview_.url = c.webview_url;
    Answer answer = send(c.document_url, c.body);
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.text, c.text);
  }
  // A message without the document address is refused before anything is decoded.
  Answer answer;
  {
    // The new value is built from the old count before it is assigned, so a second answer would
    // show as 2 instead of overwriting the first unnoticed.
    Responder responder([&](bool ok, const std::string& text) { answer = {answer.count + 1, ok, text}; });
    // The JSON alone is a valid message body, but there is no new line and so no address in front
    // of it.
    channel_->handle(webview_, *app_, R"({"cmd":"tts_available"})", responder);
  }
  EXPECT_EQ(answer.count, 1);
  EXPECT_EQ(answer.text, "malformed channel message");
}

TEST_F(CommandChannelTest, RefusesOtherWindowsBeforeTheHandlerSeesTheCall) {
  webview_.label_text = "other";
  Answer answer = send(kPanel, R"({"cmd":"tts_available"})");
  // The wording is the same as for a refused address, so the page is not told which of the checks
  // failed.
  EXPECT_EQ(answer.text, "Command tts_available not allowed by ACL");
  EXPECT_TRUE(handled.empty());
}

TEST_F(CommandChannelTest, DeliversEventsOnlyToListenersOfTheCurrentDocument) {
  // Nobody listens yet, so this event goes nowhere; it is not kept for a listener that registers
  // later, as the single delivery below shows.
  channel_->emit("velko://update-progress", R"({"received":1,"total":2,"percent":50})");
  EXPECT_TRUE(webview_.delivered.empty());

  Answer listen =
      send(kPanel, R"({"cmd":"plugin:event|listen","args":{"event":"velko://update-progress","handler":0}})");
  ASSERT_TRUE(listen.ok) << listen.text;
  // An event of another name must not reach the listener, or the size checked next would be 2.
  channel_->emit("velko://other", "{}");
  channel_->emit("velko://update-progress", R"({"received":1,"total":2,"percent":50})");
  ASSERT_EQ(webview_.delivered.size(), 1u);
  // The payload is placed in the message as JSON, not as a quoted string, so the page gets an
  // object it can use directly.
  EXPECT_EQ(webview_.delivered[0],
            R"({"event":"velko://update-progress","payload":{"received":1,"total":2,"percent":50}})");

  // The answer to listen is the listener's id as JSON text, so it can be spliced unquoted into the
  // arguments of unlisten.
  Answer unlisten =
      send(kPanel, R"({"cmd":"plugin:event|unlisten","args":{"event":"velko://update-progress","eventId":)" +
                       listen.text + "}}");
  EXPECT_TRUE(unlisten.ok) << unlisten.text;
  channel_->emit("velko://update-progress", "{}");
  EXPECT_EQ(webview_.delivered.size(), 1u);

  // Listens again, this time without a handler argument, which is accepted too. The size must stay
  // at 1 after the emit because the document change drops the listener.
  ASSERT_TRUE(send(kPanel, R"({"cmd":"plugin:event|listen","args":{"event":"e"}})").ok);
  channel_->document_changed(&webview_);
  channel_->emit("e", "{}");
  EXPECT_EQ(webview_.delivered.size(), 1u);

  // The event name has to be a string; a number is rejected and not converted.
  Answer bad = send(kPanel, R"({"cmd":"plugin:event|listen","args":{"event":5}})");
  EXPECT_FALSE(bad.ok);
}

// A bulk-lane request as the lane sends it from the panel; cases change one thing of it.
struct BulkCall {
  std::string method = "POST";
  std::string origin = "https://panel.velko.ir";
  std::string content_type = std::string(kBulkContentType);
  std::string head;
  std::string body;
};

// Builds a head in the channel's own format, so a change of that format does not need to be
// repeated in the cases. The form is plain text unless a case asks for decoded bytes.
std::string bulk_head(std::string_view secret, std::string_view document, std::string_view command,
                      std::uint64_t length, BulkForm form = BulkForm::text) {
  return format_bulk_head(
      BulkHead{.secret = secret, .form = form, .length = length, .command = command, .document_url = document});
}

struct SentBulk {
  BulkResponse response;
  int reads = 0;  // calls to read the body: none for a request refused on its headers
};

// Sends `call`, its body read `block` bytes at a time; `during_read` runs after the first read,
// as the event loop might between two reads of a streamed body.
SentBulk send_bulk(CommandChannel& core, WebviewPort& webview, App& app, const BulkCall& call, std::size_t block = 4096,
                   std::function<void()> during_read = nullptr) {
  // The read position is shared by both callbacks: reading moves it forward and rewinding sets it
  // to 0, which is what lets the handler read the same body twice.
  std::size_t at = 0;
  SentBulk sent;
  BulkRequest request{
      .method = call.method,
      .origin = call.origin,
      .content_type = call.content_type,
      .head = call.head,
      .preflight_method = {},
      .preflight_headers = {},
      .read_body = [&](std::span<char> into) -> Result<std::size_t> {
        // The counter is compared before it grows, so the hook runs at the start of the second
        // read. It runs once at most, since rewinding does not reset the counter.
        if (sent.reads++ == 1 && during_read) during_read();
        // Takes the least of the caller's buffer, the block and what is left. With a block of 3
        // and a body of 100000 bytes, a buffer of at least 3 gets 33333 full reads and then one of
        // 1 byte; after that the result is 0, which marks the end.
        const std::size_t n = std::min({into.size(), block, call.body.size() - at});
        std::copy_n(call.body.data() + at, n, into.data());
        at += n;
        return n;
      },
      .rewind_body = [&]() -> Status {
        at = 0;
        return ok();
      },
  };
  sent.response = core.handle_bulk(webview, app, request);
  return sent;
}

// The secret is 32 lowercase hex digits. It stays the same while the document does, differs
// between webviews and is replaced when the document changes.
TEST_F(CommandChannelTest, GivesEachDocumentItsOwnBulkSecret) {
  const std::string secret = channel_->bulk_secret(webview_);
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Asking again must not make a new secret, or a head built from the earlier one would stop
  // working.
  EXPECT_EQ(channel_->bulk_secret(webview_), secret);
  FakeWebview other;
  channel_->add_webview(&other);
  EXPECT_NE(channel_->bulk_secret(other), secret);
  channel_->document_changed(&webview_);
  EXPECT_NE(channel_->bulk_secret(webview_), secret);
}

// Status 200 means the lane admitted the request, even if the command was then rejected; the
// result is in the body as [ok, value]. Status 403 means it was not admitted, and then neither the
// handler nor the body may be touched.
TEST_F(CommandChannelTest, LetsOnlyTheDocumentWithTheSecretUseTheBulkLaneAndReadsNoOtherBody) {
  const std::string origin = "https://panel.velko.ir";
  const std::string text(100000, 'A');
  const std::string chunk_ok = "[true,100000]";
  const std::string wrong_size = R"([false,"the request body is not the size its head gives"])";
  // "<secret>" in a head stands for the document's secret.
  auto head = [](std::string_view document, std::string_view command, std::uint64_t length,
                 BulkForm form = BulkForm::text) { return bulk_head("<secret>", document, command, length, form); };
  // Shared by the cases that change something other than the head. Its length field matches the
  // 100000 bytes of the text, so only the changed part can cause a refusal.
  const std::string good = head(kPanel, "velko_update_chunk", text.size());
  struct Case {
    std::string name;
    std::string webview_url;
    BulkCall call;
    int status;
    std::string answer;  // for status 200
    bool decoded = false;
  };
  const Case cases[] = {
      {"the document itself", kPanel, {.head = good, .body = text}, 200, chunk_ok},
      {"decoded bytes",
       kPanel,
       {.head = head(kPanel, "velko_update_chunk", text.size(), BulkForm::decoded), .body = text},
       200,
       chunk_ok,
       true},
      {"an empty text", kPanel, {.head = head(kPanel, "velko_update_chunk", 0), .body = ""}, 200, "[true,0]"},
      {"a text of new lines",
       kPanel,
       {.head = head(kPanel, "velko_update_chunk", 100000), .body = std::string(100000, '\n')},
       200,
       chunk_ok},
      {"a subdomain",
       "https://x.y.sub.velko.ir/deep",
       {.origin = "https://x.y.sub.velko.ir",
        .head = head("https://x.y.sub.velko.ir/deep", "velko_update_chunk", text.size()),
        .body = text},
       200,
       chunk_ok},
      {"the application's own page",
       "app://localhost/index.html",
       {.origin = "app://localhost",
        .head = head("app://localhost/index.html", "velko_update_chunk", text.size()),
        .body = text},
       200,
       chunk_ok},
      // A body that is not what its head says ends the command's reading with an error.
      {"a body longer than its head says",
       kPanel,
       {.head = head(kPanel, "velko_update_chunk", 99999), .body = text},
       200,
       wrong_size},
      {"a body shorter than its head says",
       kPanel,
       {.head = head(kPanel, "velko_update_chunk", 100001), .body = text},
       200,
       wrong_size},
      // Let in, but refused by the policy or by the lane's own table, with an answer.
      {"a page the policy refuses",
       "https://velko.ir/",
       {.origin = "https://velko.ir",
        .head = head("https://velko.ir/", "velko_update_chunk", text.size()),
        .body = text},
       200,
       R"([false,"Command velko_update_chunk not allowed by ACL"])"},
      {"a command without a bulk argument",
       kPanel,
       {.head = head(kPanel, "tts_available", text.size()), .body = text},
       200,
       R"([false,"command tts_available takes no bulk argument"])"},
      {"an unknown command",
       kPanel,
       {.head = head(kPanel, "no_such", text.size()), .body = text},
       200,
       R"([false,"Command no_such not allowed by ACL"])"},
      // Not the document: nothing to read, and its body is never opened.
      {"no head", kPanel, {.head = "", .body = text}, 403, ""},
      {"a wrong secret",
       kPanel,
       {.head = bulk_head("0123456789abcdef0123456789abcdef", kPanel, "velko_update_chunk", text.size()), .body = text},
       403,
       ""},
      {"the secret and more", kPanel, {.head = "<secret>0" + good.substr(8), .body = text}, 403, ""},
      {"another origin", kPanel, {.origin = "https://evil.example", .head = good, .body = text}, 403, ""},
      {"no origin", kPanel, {.origin = "", .head = good, .body = text}, 403, ""},
      {"a GET", kPanel, {.method = "GET", .head = good, .body = text}, 403, ""},
      {"a form's body",
       kPanel,
       {.content_type = "multipart/form-data; boundary=x", .head = good, .body = text},
       403,
       ""},
      {"a body of no type", kPanel, {.content_type = "", .head = good, .body = text}, 403, ""},
      {"a document address of another origin",
       kPanel,
       {.head = head("https://evil.example/", "velko_update_chunk", text.size()), .body = text},
       403,
       ""},
      {"a webview that moved on", "https://evil.example/", {.head = good, .body = text}, 403, ""},
      {"the head in the body, as before",
       kPanel,
       {.head = "", .body = "<secret>\n" + std::string(kPanel) + "\n"},
       403,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    webview_.url = c.webview_url;
    handled.clear();
    bulk_texts.clear();
    bulk_decoded.clear();
    // A copy, because the cases are constant and the secret is known only at run time.
    BulkCall call = c.call;
    // The body is searched as well, since the last case puts the secret there in place of a head
    // and must still be refused with the real one.
    for (std::string* field : {&call.head, &call.body}) {
      if (auto at = field->find("<secret>"); at != std::string::npos) {
        // 8 is the length of the placeholder. What follows it is kept, so "<secret>0" becomes the
        // right 32 digits and one more, which must not match.
        field->replace(at, 8, channel_->bulk_secret(webview_));
      }
    }
    // Blocks of 3 bytes cut the body into many small reads, while 1 << 20 is more than any body
    // here, so only the reader's own buffer limits a read. The result must not depend on either.
    for (std::size_t block : {std::size_t{3}, std::size_t{1} << 20}) {
      SCOPED_TRACE(block);
      const SentBulk sent = send_bulk(*channel_, webview_, *app_, call, block);
      EXPECT_EQ(sent.response.status, c.status);
      EXPECT_FALSE(sent.response.preflight);
      if (c.status == 200) {
        // An admitted request gets its own origin back, not a wildcard, and this holds for answers
        // that carry a rejection too.
        EXPECT_EQ(sent.response.allow_origin, call.origin);
        EXPECT_EQ(sent.response.body, c.answer);
      } else {
        // A refusal names no origin and gives no reason, unlike a rejection by the policy, which
        // comes with a message.
        EXPECT_EQ(sent.response.allow_origin, "");
        EXPECT_EQ(sent.response.body, "");
        EXPECT_TRUE(handled.empty());
      }
      // Only the command reads a body.
      if (c.answer != chunk_ok && c.answer != "[true,0]" && c.answer != wrong_size) {
        // This also covers the cases answered with 200 but rejected by the policy or by the lane's
        // table: they are decided on the head alone.
        EXPECT_EQ(sent.reads, 0);
      }
    }
    if (c.answer == chunk_ok) {
      // One text for each of the two block sizes, as the handler stores a text once per call. The
      // assertion stops the test here if one is missing, before the list is indexed.
      ASSERT_EQ(bulk_texts.size(), 2u);
      EXPECT_EQ(bulk_texts[0], call.body);
      EXPECT_EQ(bulk_texts[1], bulk_texts[0]);
      EXPECT_EQ(bulk_decoded, std::vector<bool>(2, c.decoded));
    }
  }
}

// A preflight carries no head and so no secret. It can only be judged by its origin and by whether
// the webview's document has been given a secret at all.
TEST_F(CommandChannelTest, AnswersTheBulkLanesPreflightOnlyForADocumentGivenItsSecret) {
  auto preflight = [this](std::string origin) {
    BulkRequest request{.method = "OPTIONS",
                        .origin = origin,
                        .content_type = {},
                        .head = {},
                        .preflight_method = "POST",
                        .preflight_headers = "content-type,velko-bulk",
                        .read_body = [](std::span<char>) -> Result<std::size_t> {
                          // Reports a failure if the channel ever asks for a body, while still
                          // returning a valid end of data.
                          ADD_FAILURE() << "a preflight's body was read";
                          return std::size_t{0};
                        },
                        .rewind_body = {}};
    return channel_->handle_bulk(webview_, *app_, request);
  };
  EXPECT_EQ(preflight("https://panel.velko.ir").status, 403);
  // Called for its effect: handing out a secret is what opens the lane, so the same preflight that
  // was refused above is now admitted.
  channel_->bulk_secret(webview_);
  const BulkResponse admitted = preflight("https://panel.velko.ir");
  EXPECT_EQ(admitted.status, 200);
  EXPECT_TRUE(admitted.preflight);
  EXPECT_EQ(admitted.allow_origin, "https://panel.velko.ir");
  EXPECT_EQ(preflight("https://evil.example").status, 403);
  channel_->document_changed(&webview_);
  // The change took the secret away, so the lane stays closed until the new document asks for its
  // own.
  EXPECT_EQ(preflight("https://panel.velko.ir").status, 403);
}

TEST_F(CommandChannelTest, DropsABulkCallWhoseDocumentChangesOnTheWay) {
  const BulkCall call{.head = bulk_head(channel_->bulk_secret(webview_), kPanel, "velko_update_chunk", 5000),
                      .body = std::string(5000, 'A')};
  // The body takes more than one read at 1000 bytes a block, so the document changes at the start
  // of the second, when the handler is already reading.
  SentBulk sent = send_bulk(*channel_, webview_, *app_, call, 1000, [&] { channel_->document_changed(&webview_); });
  EXPECT_EQ(sent.response.status, 200);
  // The request was admitted before the change, so its status is still 200, but the command's
  // result is replaced by a rejection. The handler got no whole text either, as its list is empty.
  EXPECT_EQ(sent.response.body, R"([false,"command was dropped by a navigation"])");
  EXPECT_TRUE(bulk_texts.empty());
  // The old document's secret is gone with it.
  handled.clear();
  // The same head is sent again with the secret of the document that has gone. It must fail on the
  // head alone, with no read.
  sent = send_bulk(*channel_, webview_, *app_, call);
  EXPECT_EQ(sent.response.status, 403);
  EXPECT_EQ(sent.reads, 0);
  EXPECT_TRUE(handled.empty());
}

// State is looked up by type: null before anything is stored, then the first value. A second value
// of the same type is turned down with false and does not replace the one that callers may already
// hold.
TEST(ManagedState, KeepsTheFirstValueOfEachType) {
  config::AppConfig config;
  test::NoWindowApp app(config);
  EXPECT_EQ(app.state<int>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(app.manage(std::make_shared<int>(2)));
  ASSERT_NE(app.state<int>(), nullptr);
  EXPECT_EQ(*app.state<int>(), 1);
}

// Both backends add what this gives, in this order: the channel's half first (the page API
// talks through it), the page API only when pages get it, the window's own scripts last.
TEST(PageScripts, ComeInTheOrderThePagesNeedThem) {
  config::AppConfig config;
  const std::vector<InitScript> window = {{.source = "bridge", .top_frame_only = true},
                                          {.source = "everywhere", .top_frame_only = false}};
  config.shell.app.global_page_api = true;
  std::vector<PageScript> scripts = page_scripts(config, "channel", window);
  // One channel script, one page API script and the two of the window.
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0].source, "channel");
  EXPECT_TRUE(scripts[0].channel_world);
  EXPECT_NE(scripts[1].source.find("__VELKO"), std::string_view::npos) << "the page API";
  EXPECT_FALSE(scripts[1].channel_world);
  EXPECT_EQ(scripts[2].source, "bridge");
  EXPECT_EQ(scripts[3].source, "everywhere");
  EXPECT_FALSE(scripts[3].top_frame_only);
  // The first three are limited to the top frame; only the window script that asks for it, at
  // index 3, runs in other frames too.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(scripts[i].top_frame_only) << i;

  config.shell.app.global_page_api = false;
  scripts = page_scripts(config, "channel", window);
  // Without the page API the window's scripts move up directly behind the channel's.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].source, "channel");
  EXPECT_EQ(scripts[1].source, "bridge");
}

}  // namespace
}  // namespace velko::host
