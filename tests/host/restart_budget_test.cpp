#include "host/restart_budget.hpp"

#include <gtest/gtest.h>

namespace velko::host {
namespace {

using namespace std::chrono_literals;

TEST(RestartBudget, AllowsAFewRestartsWithinTheWindowThenStops) {
  RestartBudget budget;
  RestartBudget::Clock::time_point t{};
  EXPECT_TRUE(budget.allow(t));
  EXPECT_TRUE(budget.allow(t + 1s));
  EXPECT_TRUE(budget.allow(t + 2s));
  EXPECT_FALSE(budget.exhausted());
  EXPECT_FALSE(budget.allow(t + 3s));
  EXPECT_TRUE(budget.exhausted());
  // Giving up is final: a later termination, however late, is not restarted either.
  EXPECT_FALSE(budget.allow(t + 1h));
}

TEST(RestartBudget, RestartsSpreadOutInTimeNeverRunOut) {
  RestartBudget budget;
  RestartBudget::Clock::time_point t{};
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(budget.allow(t + i * 25s));
  }
}

TEST(RestartBudget, TheWindowSlides) {
  RestartBudget budget;
  RestartBudget::Clock::time_point t{};
  EXPECT_TRUE(budget.allow(t));
  EXPECT_TRUE(budget.allow(t + 50s));
  EXPECT_TRUE(budget.allow(t + 55s));
  // The first restart has left the window: two remain inside it.
  EXPECT_TRUE(budget.allow(t + 60s));
  EXPECT_FALSE(budget.allow(t + 61s));
}

// The message is given in Persian, the window's language, then in English, each block marked
// with its language and direction so the webview lays the Persian out from the right; and the
// page has nothing that could run or load.
TEST(GaveUpPage, GivesTheMessageInPersianThenEnglish) {
  const std::string page = gave_up_page();
  ASSERT_EQ(std::size(kGaveUpMessages), 2u);
  EXPECT_EQ(kGaveUpMessages[0].language, "fa");
  EXPECT_EQ(kGaveUpMessages[1].language, "en");
  std::size_t after = 0;
  for (const GaveUpMessage& message : kGaveUpMessages) {
    SCOPED_TRACE(std::string(message.language));
    const std::string opening = "<section lang=\"" + std::string(message.language) + "\" dir=\"" +
                                (message.right_to_left ? "rtl" : "ltr") + "\">";
    const std::size_t at = page.find(opening, after);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = page.find("</section>", at);
    const std::string block = page.substr(at, end - at);
    EXPECT_NE(block.find(message.heading), std::string::npos);
    EXPECT_NE(block.find(message.text), std::string::npos);
    EXPECT_FALSE(message.text.empty());
    after = end;
  }
  EXPECT_TRUE(kGaveUpMessages[0].right_to_left);
  // Persian letters, not a copy of the English.
  EXPECT_NE(kGaveUpMessages[0].heading.find("\u0635"), std::string::npos);
  for (const char* active : {"<script", "src=", "href=", "<link", "<img", "url("}) {
    EXPECT_EQ(page.find(active), std::string::npos) << active;
  }
}

}  // namespace
}  // namespace velko::host
