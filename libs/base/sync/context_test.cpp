/*
 * Checks how contexts end, what error they keep, how values are found and when callbacks run,
 * using real threads and the real clock. Short sleeps put one thread ahead of another, and limits
 * of several seconds tell a prompt wake-up from a wait that ran its full length. Tests that start
 * threads join them before the captured locals go away.
 */
#include "libs/base/sync/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/sync/timer.h"

namespace base {
namespace {

using std::chrono::milliseconds;

const ContextKey<std::string> kUser{"user"};
const ContextKey<std::string> kOther{"user"};  // same name, different key
const ContextKey<int> kCount{"count"};

TEST(Context, ErrorTexts) {
  EXPECT_EQ(ContextCanceled.Message(), "context canceled");
  EXPECT_EQ(DeadlineExceeded.Message(), "context deadline exceeded");
}

TEST(Context, BackgroundNeverEnds) {
  Context bg = Background();
  EXPECT_FALSE(bg.IsDone());
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_FALSE(bg.WaitFor(milliseconds(1)));
  bool ran = false;
  auto reg = bg.OnDone([&] { ran = true; });
  // The background has no node, so OnDone returns an empty registration: Stop gives false here
  // although the callback never ran.
  EXPECT_FALSE(reg.Stop());
  EXPECT_FALSE(ran);
}

TEST(Context, CancelReachesDescendantsOnly) {
  auto [parent, cancel_parent] = WithCancel(Context());
  auto [child, cancel_child] = WithCancel(parent);
  auto [sibling, cancel_sibling] = WithCancel(parent);
  Context grandchild = WithValue(child, kCount, 1);
  // Four levels deep under parent, with a value node in between. Its own end is an hour off, so
  // the cancel from child arrives first and sets the error.
  auto [great, cancel_great] = WithTimeout(grandchild, std::chrono::hours(1));

  cancel_child();
  EXPECT_EQ(child.Err(), ContextCanceled);
  EXPECT_EQ(grandchild.Err(), ContextCanceled);
  EXPECT_EQ(great.Err(), ContextCanceled);
  EXPECT_FALSE(parent.IsDone());
  EXPECT_FALSE(sibling.IsDone());

  cancel_parent();
  EXPECT_EQ(sibling.Err(), ContextCanceled);
  // A later cancel changes nothing, and a child of an ended context starts ended.
  cancel_child();
  cancel_sibling();
  cancel_great();
  EXPECT_EQ(child.Err(), ContextCanceled);
  auto [late, cancel_late] = WithCancel(parent);
  EXPECT_EQ(late.Err(), ContextCanceled);
  cancel_late();
}

TEST(Context, DeadlineEndsTheContextAndItsChildren) {
  auto [ctx, cancel] = WithTimeout(Context(), milliseconds(50));
  auto [child, cancel_child] = WithCancel(ctx);
  EXPECT_FALSE(ctx.IsDone());
  // The child has no timer; it ends when the timer of ctx fires and Cancel walks down. Since ctx
  // is marked done before its children, its error is already set when this wait returns.
  EXPECT_TRUE(child.WaitFor(std::chrono::seconds(5)));
  EXPECT_EQ(ctx.Err(), DeadlineExceeded);
  EXPECT_EQ(child.Err(), DeadlineExceeded);
  // Cancelling afterwards keeps the first reason.
  cancel();
  EXPECT_EQ(ctx.Err(), DeadlineExceeded);
  cancel_child();
}

TEST(Context, DeadlineIsTheEarliestOfTheChain) {
  auto now = Context::Clock::now();
  auto [outer, c1] = WithDeadline(Context(), now + std::chrono::hours(1));
  // Asks for 2 h under a parent due in 1 h, so the parent's deadline is the one reported, and c1
  // below ends this context too.
  auto [inner_later, c2] = WithDeadline(outer, now + std::chrono::hours(2));
  auto [inner_sooner, c3] = WithDeadline(outer, now + std::chrono::minutes(1));
  Context valued = WithValue(inner_sooner, kCount, 3);
  EXPECT_EQ(*inner_later.Deadline(), now + std::chrono::hours(1));
  EXPECT_EQ(*inner_sooner.Deadline(), now + std::chrono::minutes(1));
  EXPECT_EQ(*valued.Deadline(), now + std::chrono::minutes(1));
  // A deadline in the past ends the context at once.
  auto [past, c4] = WithDeadline(outer, now - milliseconds(1));
  EXPECT_EQ(past.Err(), DeadlineExceeded);
  auto [zero, c5] = WithTimeout(Context(), milliseconds(0));
  EXPECT_EQ(zero.Err(), DeadlineExceeded);
  c1();
  EXPECT_EQ(inner_later.Err(), ContextCanceled);
  c2();
  c3();
  c4();
  c5();
}

// A timeout too long to add to the clock is as good as none: the context
// lives, waits on it last until something else ends it, and a timer that
// long never runs. Wrapped, the deadline would lie in the past and end
// every one of them at once.
TEST(Context, TimeoutsPastTheClocksEndNeverExpire) {
  // Nanoseconds in a signed 64-bit count reach about 292 years. 2562047 is the largest whole
  // number of hours that fits, with some 47 minutes to spare, so adding it to a clock that reads
  // more than that would overflow.
  const std::chrono::nanoseconds cases[] = {
      std::chrono::nanoseconds::max(),
      std::chrono::nanoseconds::max() - std::chrono::hours(1),
      std::chrono::hours(2562047),
  };
  for (auto timeout : cases) {
    auto [ctx, cancel] = WithTimeout(Context(), timeout);
    EXPECT_FALSE(ctx.IsDone()) << timeout.count();
    ASSERT_TRUE(ctx.Deadline());
    EXPECT_GT(*ctx.Deadline(), Context::Clock::now() + std::chrono::hours(24 * 365 * 100)) << timeout.count();
    EXPECT_FALSE(ctx.WaitFor(milliseconds(20))) << timeout.count();

    std::atomic<bool> ran{false};
    Timer never = AfterFunc(timeout, [&ran] { ran = true; });
    std::thread t([cancel = cancel] {
      std::this_thread::sleep_for(milliseconds(30));
      cancel();
    });
    // The timeout cannot pass within the test, so true here means that the cancel from the other
    // thread woke the wait.
    EXPECT_TRUE(ctx.WaitFor(timeout)) << timeout.count();
    EXPECT_EQ(ctx.Err(), ContextCanceled) << timeout.count();
    EXPECT_EQ(SleepFor(ctx, timeout), ContextCanceled);
    t.join();
    EXPECT_FALSE(ran.load()) << timeout.count();
    EXPECT_TRUE(never.Stop()) << timeout.count();
  }
  // The earliest point holds the other way.
  const auto first = Context::Clock::time_point::min();
  // One hour after the earliest point, minus two hours, would lie an hour before it; the result is
  // held at the earliest point.
  EXPECT_EQ(PointAfter(first + std::chrono::hours(1), -std::chrono::hours(2)), first);
}

TEST(Context, ValuesByKey) {
  Context a = WithValue(Context(), kUser, std::string("ann"));
  Context b = WithValue(a, kCount, 7);
  Context c = WithValue(b, kUser, std::string("bob"));
  // The lookup climbs from d through c (bob) and b (7) to a (ann). It starts at the context asked,
  // so b does not see the name set below it in c.
  auto [d, cancel] = WithCancel(c);
  ASSERT_NE(d.Value(kUser), nullptr);
  EXPECT_EQ(*d.Value(kUser), "bob");  // the nearest wins
  EXPECT_EQ(*b.Value(kUser), "ann");
  EXPECT_EQ(*d.Value(kCount), 7);
  EXPECT_EQ(d.Value(kOther), nullptr);  // keys compare by identity, not name
  EXPECT_EQ(Context().Value(kUser), nullptr);
  cancel();
  EXPECT_EQ(*d.Value(kCount), 7);  // values outlive cancellation
}

TEST(Context, OnDoneRunsOnceAndCanBeStopped) {
  auto [ctx, cancel] = WithCancel(Context());
  int runs = 0, stopped_runs = 0;
  auto reg = ctx.OnDone([&] { ++runs; });
  auto stopped = ctx.OnDone([&] { ++stopped_runs; });
  EXPECT_TRUE(stopped.Stop());
  cancel();
  cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(stopped_runs, 0);
  EXPECT_FALSE(reg.Stop());  // it ran already
  // Registered after the end: runs at once.
  int late = 0;
  // The callback runs in this thread before OnDone returns, so a plain int is enough.
  auto reg2 = ctx.OnDone([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(Context, StopWaitsForACallbackRunningElsewhere) {
  auto [ctx, cancel] = WithCancel(Context());
  std::atomic<bool> entered{false}, finished{false};
  auto reg = ctx.OnDone([&] {
    entered = true;
    // Long enough for Stop in the main thread to find the callback still running and have to wait.
    std::this_thread::sleep_for(milliseconds(100));
    finished = true;
  });
  std::thread t([cancel = cancel] { cancel(); });
  while (!entered) std::this_thread::yield();
  EXPECT_FALSE(reg.Stop());
  // After Stop returns the callback no longer uses what it captured.
  EXPECT_TRUE(finished);
  t.join();
}

TEST(Context, ConcurrentCancelsRunCallbacksOnce) {
  for (int round = 0; round < 20; ++round) {
    auto [ctx, cancel] = WithCancel(Context());
    std::vector<Context> kids;
    // Only the Context is kept. The vector must hold it, as the parent's weak pointer alone would
    // let the child vanish before the cancel.
    for (int i = 0; i < 10; ++i) kids.push_back(WithCancel(ctx).first);
    std::atomic<int> runs{0};
    std::vector<ContextCallback> regs;
    // The registrations are stored because destroying one stops its callback, which would leave
    // runs short of 10.
    for (auto& k : kids) regs.push_back(k.OnDone([&] { ++runs; }));
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i) ts.emplace_back([cancel = cancel] { cancel(); });
    for (auto& t : ts) t.join();
    // One of the four cancels does the work and the others may return early, so the count is final
    // only after every thread is joined.
    EXPECT_EQ(runs, 10);
    for (auto& k : kids) EXPECT_EQ(k.Err(), ContextCanceled);
  }
}

TEST(Context, WaitWakesOnCancel) {
  auto [ctx, cancel] = WithCancel(Context());
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(milliseconds(30));
    cancel();
  });
  auto t0 = Context::Clock::now();
  // Returns also if the cancel came first, since the wait tests done before it blocks.
  ctx.Wait();
  EXPECT_LT(Context::Clock::now() - t0, std::chrono::seconds(5));
  t.join();
  EXPECT_EQ(SleepFor(ctx, std::chrono::hours(1)), ContextCanceled);
  EXPECT_FALSE(SleepFor(Context(), milliseconds(1)));
}

}  // namespace
}  // namespace base
