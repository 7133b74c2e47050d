/*
 * Exercises channels and Select with real threads: hand-over, buffering, closing, context ends,
 * fairness and timers. The sleeps give another thread time to start waiting, or a timer time to
 * fire. Outcomes are written by Select callbacks or by the helper threads, which are joined before
 * their plain variables are read.
 */
#include "libs/base/sync/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(Channel, UnbufferedSendWaitsForAReceiver) {
  Channel<std::string> ch;
  // With capacity 0 the buffer never has room, so a send that may not wait succeeds only if a
  // receiver is already queued.
  EXPECT_FALSE(ch.TrySend("nobody listens"));
  std::atomic<bool> sent{false};
  std::thread t([&] {
    EXPECT_TRUE(ch.Send("hello"));
    sent = true;
  });
  std::this_thread::sleep_for(milliseconds(30));
  // Holds however far the sender has got, since nothing has received yet; a slow start cannot make
  // it fail.
  EXPECT_FALSE(sent);
  EXPECT_EQ(ch.Recv(), "hello");
  t.join();
  // Needs the join first: Recv can return before the sender's thread has stored the flag.
  EXPECT_TRUE(sent);
}

TEST(Channel, BufferedKeepsOrderAndCapacity) {
  Channel<int> ch(2);
  EXPECT_TRUE(ch.TrySend(1));
  EXPECT_TRUE(ch.TrySend(2));
  EXPECT_FALSE(ch.TrySend(3));
  EXPECT_EQ(ch.Len(), 2u);
  // A sender waiting on the full buffer moves in as soon as room is made.
  std::thread t([&] { EXPECT_TRUE(ch.Send(3)); });
  std::this_thread::sleep_for(milliseconds(20));
  // Taking 1 frees a slot, and the receive itself moves the waiting sender's 3 in behind 2, so the
  // order stays 1, 2, 3.
  EXPECT_EQ(ch.Recv(), 1);
  EXPECT_EQ(ch.Recv(), 2);
  EXPECT_EQ(ch.Recv(), 3);
  t.join();
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
}

TEST(Channel, CloseDrainsTheBufferThenEnds) {
  Channel<int> ch(3);
  ch.TrySend(1);
  ch.TrySend(2);
  ch.Close();
  EXPECT_TRUE(ch.IsClosed());
  // The buffer still has room for one more value, but a send checks for closing before it looks at
  // room.
  EXPECT_FALSE(ch.Send(3));
  EXPECT_FALSE(ch.TrySend(3));
  EXPECT_EQ(ch.Recv(), 1);
  EXPECT_EQ(ch.TryRecv(), 2);
  EXPECT_EQ(ch.Recv(), std::nullopt);
  EXPECT_EQ(ch.Recv(), std::nullopt);
}

TEST(Channel, CloseWakesWaitingReceiversAndSenders) {
  Channel<int> rx, tx;
  // Both results start at values the close must overwrite, so a thread that changed nothing would
  // fail the test.
  std::optional<int> got = 42;
  bool send_ok = true;
  std::thread r([&] { got = rx.Recv(); });
  std::thread s([&] { send_ok = tx.Send(1); });
  std::this_thread::sleep_for(milliseconds(20));
  rx.Close();
  tx.Close();
  r.join();
  s.join();
  EXPECT_EQ(got, std::nullopt);
  EXPECT_FALSE(send_ok);
}

TEST(Channel, ContextEndsABlockedSendOrReceive) {
  Channel<int> ch;
  auto [ctx, cancel] = WithTimeout(Context(), milliseconds(30));
  EXPECT_FALSE(ch.Send(1, ctx));
  // The send has used up the 30 ms, so this receive meets an ended context and returns without
  // waiting.
  EXPECT_EQ(ch.Recv(ctx), std::nullopt);
  EXPECT_EQ(ctx.Err(), DeadlineExceeded);
  // The abandoned send left nothing behind for a later receiver.
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
  cancel();
}

TEST(Channel, ManyProducersAndConsumersLoseNothing) {
  for (size_t cap : {0u, 1u, 16u}) {
    Channel<int> ch(cap);
    std::atomic<long> sum{0};
    std::vector<std::thread> ts;
    for (int p = 0; p < 4; ++p) {
      ts.emplace_back([&, p] {
        // Producer p sends p * 1000 + 1 to p * 1000 + 500, so no two producers share a value.
        for (int i = 1; i <= 500; ++i) ch.Send(p * 1000 + i);
      });
    }
    std::vector<std::thread> cs;
    for (int c = 0; c < 3; ++c) {
      cs.emplace_back([&] {
        while (auto v = ch.Recv()) sum += *v;
      });
    }
    for (auto& t : ts) t.join();
    // Only after the producers are joined: a send on a closed channel fails, and its value would
    // be missing from the sum. Closing is also what ends the consumers' loops.
    ch.Close();
    for (auto& t : cs) t.join();
    long want = 0;
    // Producer 1, for example, adds 500000 + 125250 = 625250; all four together give 3501000.
    for (int p = 0; p < 4; ++p) want += 500L * p * 1000 + 500L * 501 / 2;
    EXPECT_EQ(sum, want) << "capacity " << cap;
  }
}

TEST(Select, TakesTheReadyCase) {
  Channel<int> a(1), b(1);
  b.TrySend(7);
  std::optional<int> got;
  int which = Select({a.RecvCase([&](std::optional<int> v) { got = v; }),
                      b.RecvCase([&](std::optional<int> v) { got = v; })});
  EXPECT_EQ(which, 1);
  EXPECT_EQ(got, 7);
  // Nothing ready: TrySelect says so and runs no callback.
  got.reset();
  EXPECT_EQ(TrySelect({a.RecvCase([&](std::optional<int> v) { got = v; })}), kSelectDone);
  EXPECT_EQ(got, std::nullopt);
  // A send case fires when there is room.
  bool sent = false;
  EXPECT_EQ(Select({a.SendCase(5, [&](bool ok) { sent = ok; })}), 0);
  EXPECT_TRUE(sent);
  EXPECT_EQ(a.TryRecv(), 5);
}

TEST(Select, WokenByAnotherThread) {
  Channel<int> a, b;
  std::thread t([&] {
    std::this_thread::sleep_for(milliseconds(20));
    b.Send(9);
  });
  std::optional<int> got;
  int which = Select({a.RecvCase(), b.RecvCase([&](std::optional<int> v) { got = v; })});
  t.join();
  EXPECT_EQ(which, 1);
  EXPECT_EQ(got, 9);
  // The case that did not fire left no waiter behind: a later send on `a`
  // must find no receiver.
  EXPECT_FALSE(a.TrySend(1));
}

TEST(Select, WokenByContextCancellation) {
  Channel<int> a, b;
  auto [ctx, cancel] = WithCancel(Context());
  // The init-capture gives the thread its own copy of the structured binding.
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(milliseconds(30));
    cancel();
  });
  bool ran = false;
  auto t0 = steady_clock::now();
  int which = Select({a.RecvCase([&](std::optional<int>) { ran = true; }), b.SendCase(1)}, ctx);
  t.join();
  EXPECT_EQ(which, kSelectDone);
  EXPECT_FALSE(ran);
  EXPECT_LT(steady_clock::now() - t0, std::chrono::seconds(5));
  // The abandoned send case must not deliver later.
  EXPECT_EQ(b.TryRecv(), std::nullopt);
  // An ended context wins over a ready case, so loops see the end.
  a.Close();
  EXPECT_EQ(Select({a.RecvCase()}, ctx), kSelectDone);
  EXPECT_EQ(Select({a.RecvCase()}), 0);
}

TEST(Select, ReadyCasesTakeTurns) {
  Channel<int> a, b;
  a.Close();  // both always ready
  b.Close();
  int counts[2] = {0, 0};
  // Each call fires on its first pass and moves the starting case on by one, so two ready cases
  // alternate, about 50 each; the limits below are deliberately loose.
  for (int i = 0; i < 100; ++i) ++counts[Select({a.RecvCase(), b.RecvCase()})];
  EXPECT_GT(counts[0], 10);
  EXPECT_GT(counts[1], 10);
}

TEST(Select, ClosedChannelFiresItsCases) {
  Channel<int> ch;
  ch.Close();
  bool got_value = true, sent = true;
  EXPECT_EQ(Select({ch.RecvCase([&](std::optional<int> v) { got_value = v.has_value(); })}), 0);
  EXPECT_FALSE(got_value);
  // Index 0 means the case completed, not that the value was sent; only the callback's argument
  // tells.
  EXPECT_EQ(Select({ch.SendCase(1, [&](bool ok) { sent = ok; })}), 0);
  EXPECT_FALSE(sent);
}

TEST(Select, AfterAndTicker) {
  Channel<int> never;
  auto t0 = steady_clock::now();
  int which = Select({never.RecvCase(), After(milliseconds(30)).RecvCase()});
  EXPECT_EQ(which, 1);
  // Only a lower bound, as a timer may run late but not early.
  EXPECT_GE(steady_clock::now() - t0, milliseconds(30));

  Ticker ticker(milliseconds(10));
  int ticks = 0;
  // Bounds the loop: if ticks stopped coming, Select would return kSelectDone and the count would
  // fall short.
  auto [ctx, cancel] = WithTimeout(Context(), std::chrono::seconds(5));
  while (ticks < 3 && Select({ticker.C().RecvCase()}, ctx) == 0) ++ticks;
  EXPECT_EQ(ticks, 3);
  ticker.Stop();
  std::this_thread::sleep_for(milliseconds(30));
  // Empties the one-slot buffer, so that a value found after the next sleep of three periods could
  // only come from a ticker still running.
  ticker.C().TryRecv();  // at most one tick was pending
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(ticker.C().TryRecv(), std::nullopt);
  cancel();
}

}  // namespace
}  // namespace base
