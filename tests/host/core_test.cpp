#include "host/core.hpp"

#include <gtest/gtest.h>

#include "build_settings.hpp"

namespace velko::host {
namespace {

class FakeWebview : public WebviewPort {
 public:
  std::string label_ = "main";
  std::string url_ = "https://panel.velko.ir/app/voting?standalone=1";
  std::vector<std::string> delivered;

  std::string_view label() const override { return label_; }
  std::string_view window_label() const override { return label_; }
  std::string current_url() const override { return url_; }
  std::string window_title() const override { return "title"; }
  bool window_is_maximized() const override { return true; }
  std::pair<int, int> window_inner_size() const override { return {1280, 800}; }
  void deliver_event(const std::string& event_json) override { delivered.push_back(event_json); }
};

class FakeApp : public App {
 public:
  explicit FakeApp(const config::AppConfig& config) : config_(config) {}
  const config::AppConfig& config() const override { return config_; }
  AppHandle handle() override { return AppHandle(nullptr); }
  Status create_window(const WindowSettings&) override { return fail("none"); }

 private:
  const config::AppConfig& config_;
};

struct Answer {
  int count = 0;
  bool ok = false;
  std::string text;
};

class HostCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = config::make_app_config();
    ASSERT_TRUE(made) << made.error();
    config_ = std::make_unique<config::AppConfig>(std::move(*made));
    app_ = std::make_unique<FakeApp>(*config_);
    core_ = std::make_unique<HostCore>(*config_, [this](Invocation& call, App&) {
      handled.push_back(std::string(call.command));
      if (call.command != "tts_available") return false;
      call.responder.resolve(true);
      return true;
    });
    core_->add_webview(&webview_);
  }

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

  std::unique_ptr<config::AppConfig> config_;
  std::unique_ptr<FakeApp> app_;
  std::unique_ptr<HostCore> core_;
  FakeWebview webview_;
  std::vector<std::string> handled;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document_url + " | " + c.webview_url + " | " + c.body);
    webview_.url_ = c.webview_url;
    Answer answer = send(c.document_url, c.body);
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.text, c.text);
  }
  // A message without the document address is refused before anything is decoded.
  Answer answer;
  {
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
  EXPECT_TRUE(handled.empty());
}

TEST_F(HostCoreTest, DeliversEventsOnlyToListenersOfTheCurrentDocument) {
  core_->emit("velko://update-progress", R"({"received":1,"total":2,"percent":50})");
  EXPECT_TRUE(webview_.delivered.empty());

  Answer listen = send(kPanel, R"({"cmd":"plugin:event|listen","args":{"event":"velko://update-progress","handler":0}})");
  ASSERT_TRUE(listen.ok) << listen.text;
  core_->emit("velko://other", "{}");
  core_->emit("velko://update-progress", R"({"received":1,"total":2,"percent":50})");
  ASSERT_EQ(webview_.delivered.size(), 1u);
  EXPECT_EQ(webview_.delivered[0],
            R"({"event":"velko://update-progress","payload":{"received":1,"total":2,"percent":50}})");

  Answer unlisten =
      send(kPanel, R"({"cmd":"plugin:event|unlisten","args":{"event":"velko://update-progress","eventId":)" +
                       listen.text + "}}");
  EXPECT_TRUE(unlisten.ok) << unlisten.text;
  core_->emit("velko://update-progress", "{}");
  EXPECT_EQ(webview_.delivered.size(), 1u);

  ASSERT_TRUE(send(kPanel, R"({"cmd":"plugin:event|listen","args":{"event":"e"}})").ok);
  core_->document_changed(&webview_);
  core_->emit("e", "{}");
  EXPECT_EQ(webview_.delivered.size(), 1u);

  Answer bad = send(kPanel, R"({"cmd":"plugin:event|listen","args":{"event":5}})");
  EXPECT_FALSE(bad.ok);
}

TEST(ManagedState, KeepsTheFirstValueOfEachType) {
  config::AppConfig config;
  FakeApp app(config);
  EXPECT_EQ(app.state<int>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(app.manage(std::make_shared<int>(2)));
  ASSERT_NE(app.state<int>(), nullptr);
  EXPECT_EQ(*app.state<int>(), 1);
}

}  // namespace
}  // namespace velko::host
