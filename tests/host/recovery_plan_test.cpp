/*
 * Feeds failures, user answers and document changes to a RecoveryPlan at chosen times and compares
 * the recovery it names each time. The time is an argument, so an hour passes without any sleep.
 * Renderer and browser exits draw on one restart budget; hang reports draw on none and are judged
 * by how long they have gone on. A plan remembers what came before, so the order of calls within a
 * test is part of what is tested, and each table row starts with a plan of its own.
 */
#include "host/recovery_plan.hpp"

#include <gtest/gtest.h>

namespace velko::host {
namespace {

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
  // Exits at 0, 5 and 10 s have taken three restarts between them, so the fourth at 15 s gives up,
  // although just one browser exit came before it.
  EXPECT_EQ(plan.after(ProcessFailure::kBrowserExited, t + 15s), Recovery::kGiveUp);
  EXPECT_TRUE(plan.gave_up());
  // The message is shown once; the window then stays as it is.
  EXPECT_EQ(plan.after(ProcessFailure::kRenderExited, t + 16s), Recovery::kNone);
  // After an hour the three restarts lie far back, yet the plan does not start afresh.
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
    // The end is included when it lies a multiple of 5 from the start: 35 to 60 gives six reports,
    // at 35, 40 and so on to 60.
    for (int at = from; at <= to; at += 5) steps.push_back({Event::kHangReport, at});
    // back() needs at least one step, so `from` must not be greater than `to`; equal values, as in
    // 65 to 65, give a single report.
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
  // A hang counts as long once 30 s have passed since it began: in the first rows 25 s is too
  // short and 30 s is enough. After the wait at 33 s, the report at 60 s is still too early and
  // the one at 65 s asks again. Reports at 15 s and 35 s are too far apart for one hang; had they
  // been joined, the question would have come at 35 s already, not at 65 s.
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
      // document_changed() gives no recovery, so a kNewDocument step is compared with this initial
      // kNone.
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
  // Reaching the limit exactly is enough: 200 ms after the first report is too soon, 300 ms is
  // not.
  EXPECT_EQ(plan.after(ProcessFailure::kRenderUnresponsive, t + 300ms), Recovery::kOfferReload);
  // Past the budget the message stays; a hang of the message's document asks nothing.
  RecoveryPlan spent(std::chrono::milliseconds(300));
  // Three exits at the same instant still take three restarts. ASSERT is used because the loop
  // below means nothing unless this plan has given up.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(spent.after(ProcessFailure::kRenderExited, t), Recovery::kLoadAgain);
  ASSERT_EQ(spent.after(ProcessFailure::kRenderExited, t), Recovery::kGiveUp);
  // The reports run on to 1000 ms, well past the 300 ms at which the first plan asked, so the
  // silence here comes from having given up.
  for (int ms = 0; ms <= 1000; ms += 100) {
    EXPECT_EQ(spent.after(ProcessFailure::kRenderUnresponsive, t + std::chrono::milliseconds(ms)), Recovery::kNone);
  }
}

}  // namespace
}  // namespace velko::host
