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

}  // namespace
}  // namespace velko::host
