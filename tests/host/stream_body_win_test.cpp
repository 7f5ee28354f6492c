// A bulk-lane body read from a real COM stream, as WebView2 hands it over, through the core:
// a text past the first read block is read twice, the second time from a seek to the start; a
// request refused on its headers never has its content asked for.
#include "host/webview2/stream_body.hpp"

#include <gtest/gtest.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include "tests/support/bulk_request.hpp"
#include "tests/support/fake_webview.hpp"
#include "tests/support/no_window_app.hpp"
#include "tests/support/text_source.hpp"

namespace velko::host::webview2 {
namespace {

using Microsoft::WRL::ComPtr;

class StreamBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<test::NoWindowApp>();
    channel_ = std::make_unique<CommandChannel>(app_->config(), [this](Invocation& call, App&) {
      // Twice, as the update command reads a text.
      Result<std::string> first = test::read_all(*call.arguments.bulk_text, 10000);
      Result<std::string> second = first ? test::read_all(*call.arguments.bulk_text, 10000) : first;
      if (!second) return call.responder.reject(second.error()), true;
      texts.push_back(*first);
      texts.push_back(*second);
      call.responder.resolve(second->size());
      return true;
    });
    channel_->add_webview(&webview_);
  }

  // Sends a lane request with `head`; its content is `body`, counted in `opens` when asked for.
  BulkResponse send(const std::string& head, IStream* body) {
    BulkRequest request = test::panel_lane_request(head);
    read_body_from(request, [this, body] {
      ++opens;
      return body;
    });
    return channel_->handle_bulk(webview_, *app_, request);
  }
  std::string head(std::size_t length) {
    return format_bulk_head(BulkHead{.secret = channel_->bulk_secret(webview_),
                                     .form = BulkForm::text,
                                     .length = length,
                                     .command = "velko_update_chunk",
                                     .document_url = webview_url_});
  }

  std::unique_ptr<test::NoWindowApp> app_;
  std::unique_ptr<CommandChannel> channel_;
  test::FakeWebview webview_;
  std::vector<std::string> texts;
  int opens = 0;
  const std::string webview_url_ = "https://panel.velko.ir/app/voting?standalone=1";
};

TEST_F(StreamBodyTest, TheTextIsReadWhereItLiesAsOftenAsTheCommandAsks) {
  for (std::size_t size : {std::size_t{0}, std::size_t{8}, std::size_t{300 * 1024 + 7}}) {
    SCOPED_TRACE(size);
    texts.clear();
    opens = 0;
    std::string text(size, 'A');
    for (std::size_t i = 0; i < size; ++i)
      text[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7 % 64];
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size())));
    ASSERT_TRUE(stream);
    BulkResponse answer = send(head(size), stream.Get());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "[true," + std::to_string(size) + "]");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], text);
    EXPECT_EQ(texts[1], text);
    EXPECT_EQ(opens, 1);
  }
}

TEST_F(StreamBodyTest, ARefusedRequestsContentIsNeverAskedFor) {
  const std::string text = "AAAA";
  ComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size())));
  std::string wrong = head(text.size());
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  EXPECT_EQ(send(wrong, stream.Get()).status, 403);
  EXPECT_EQ(send("", stream.Get()).status, 403);
  EXPECT_EQ(opens, 0);
  EXPECT_TRUE(texts.empty());
}

TEST_F(StreamBodyTest, NoContentIsAnEmptyBody) {
  EXPECT_EQ(send(head(0), nullptr).body, "[true,0]");
  EXPECT_EQ(send(head(3), nullptr).body, R"([false,"the request body is not the size its head gives"])");
}

}  // namespace
}  // namespace velko::host::webview2
