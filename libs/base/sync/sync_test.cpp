/*
 * Checks the thread helpers and the timer by running real threads and looking at counters they
 * share. Where the order matters, a test holds a task on an atomic flag or on the group's context
 * and then lets it go. Flags and counters are declared before the threads that use them are
 * joined, and a blocked task has to be released before Wait or Join, or the test would hang. A few
 * cases lean on short sleeps to make tasks overlap.
 */
#include "libs/base/sync/sync.h"
#include "libs/base/sync/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

using std::chrono::milliseconds;

TEST(Once, RunsOnceAcrossThreads) {
  Once once;
  std::atomic<int> runs{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) {
    ts.emplace_back([&] {
      once.Do([&] {
        // The sleep keeps the first call running while the other threads arrive, so they meet the
        // held lock and not a finished Once.
        std::this_thread::sleep_for(milliseconds(20));
        ++runs;
      });
      // Do returns only after the one run has finished.
      EXPECT_EQ(runs, 1);
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(once.Done());
}

TEST(TaskGroup, WaitReturnsTheFirstErrorAndCancelsTheContext) {
  auto [parent, cancel] = WithCancel(Context());
  TaskGroup g(parent);
  const Error first = Error::New("first");
  std::atomic<bool> saw_cancel{false};
  g.Spawn([&] { return first; });
  // This task returns its error only after the context ends or ten seconds pass, so "first" is
  // recorded before "late".
  g.Spawn([&] {
    // Stands for work that watches the group's context.
    saw_cancel = g.context().WaitFor(std::chrono::seconds(10));
    return Error::New("late");
  });
  g.Spawn([] { return Error(); });
  EXPECT_EQ(g.Wait(), first);
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(g.context().Err(), ContextCanceled);
  // Cancellation goes from parent to child, so the group's own end leaves the parent running.
  EXPECT_FALSE(parent.IsDone());
  cancel();
}

TEST(TaskGroup, SuccessAndCancellationOnWait) {
  TaskGroup g(Context{});
  std::atomic<int> n{0};
  for (int i = 0; i < 10; ++i) {
    g.Spawn([&] {
      ++n;
      return Error();
    });
  }
  EXPECT_FALSE(g.Wait());
  EXPECT_EQ(n, 10);
  // The group's context ends when Wait returns, so stray users stop too.
  EXPECT_TRUE(g.context().IsDone());
  // A group built without a parent has no cancel function, so Wait leaves its context open.
  TaskGroup plain;
  EXPECT_FALSE(plain.Wait());
  EXPECT_FALSE(plain.context().IsDone());
}

TEST(TaskGroup, LimitBoundsTheTasksRunningAtOnce) {
  TaskGroup g;
  g.SetLimit(3);
  std::atomic<int> running{0}, peak{0};
  for (int i = 0; i < 12; ++i) {
    g.Spawn([&] {
      int now = ++running;
      int p = peak;
      // Raises peak to now unless another task has stored a higher value; a failed exchange
      // reloads p, and the loop tests again.
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      std::this_thread::sleep_for(milliseconds(10));
      // Lowered before the task returns and so before its slot is freed, which keeps running from
      // exceeding the number of taken slots.
      --running;
      return Error();
    });
  }
  EXPECT_FALSE(g.Wait());
  // Exactly 3, so the test also fails when the slots are not used at the same time.
  EXPECT_EQ(peak, 3);
}

TEST(TaskGroup, TrySpawnRefusesWhenFull) {
  TaskGroup g;
  g.SetLimit(1);
  std::atomic<bool> release{false};
  EXPECT_TRUE(g.TrySpawn([&] {
    while (!release) std::this_thread::sleep_for(milliseconds(1));
    return Error();
  }));
  // The first task holds the one slot until release is set, so this refusal does not depend on
  // timing.
  EXPECT_FALSE(g.TrySpawn([] { return Error(); }));
  release = true;
  EXPECT_FALSE(g.Wait());
  // The group can be used again after Wait, with its limit still in force.
  EXPECT_TRUE(g.TrySpawn([] { return Error::New("x"); }));
  EXPECT_EQ(g.Wait().Message(), "x");
}

TEST(TaskGroup, ThrowingTaskBecomesAnError) {
  TaskGroup g;
  g.Spawn([]() -> Error { throw std::runtime_error("boom"); });
  EXPECT_EQ(g.Wait().Message(), "task failed: boom");
}

TEST(WorkerPool, RunsEveryJobWithABoundedQueue) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(2, 1);
    // One queue place for 50 jobs makes Submit block again and again, which exercises the wait for
    // room.
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(pool.Submit([&] {
        std::this_thread::sleep_for(milliseconds(1));
        ++done;
      }));
    }
    pool.Join();
    EXPECT_EQ(done, 50);
    EXPECT_FALSE(pool.Submit([] {}));
    EXPECT_FALSE(pool.TrySubmit([] {}));
  }
  // The pool's destructor has joined a second time by now and must not have run anything twice.
  EXPECT_EQ(done, 50);
}

TEST(WorkerPool, TrySubmitRefusesWhenTheQueueIsFull) {
  std::atomic<bool> release{false};
  WorkerPool pool(1, 1);
  ASSERT_TRUE(pool.Submit([&] {
    while (!release) std::this_thread::sleep_for(milliseconds(1));
  }));
  // The worker may not have taken the first job yet, so fill up to the limit.
  int queued = 0;
  while (pool.TrySubmit([] {})) ++queued;
  // One if the worker has taken the blocking job and left the queue place free, none if that job
  // still sits in the queue.
  EXPECT_LE(queued, 1);
  release = true;
  pool.Join();
}

TEST(ConcurrentMap, LoadOrStoreKeepsTheFirstValue) {
  ConcurrentMap<std::string, int> m;
  std::vector<std::thread> ts;
  std::atomic<int> stored{0};
  for (int i = 0; i < 8; ++i) {
    ts.emplace_back([&, i] {
      auto [v, loaded] = m.LoadOrStore("k", i);
      if (!loaded) {
        ++stored;
        // The thread that stored its value gets that same value back; the others get the winner's.
        EXPECT_EQ(v, i);
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(stored, 1);
  m.Store("b", 2);
  m.Store("a", 1);
  std::vector<std::string> keys;
  m.Range([&](const std::string& k, const int&) {
    keys.push_back(k);
    return true;
  });
  // Key order, although "k" was stored first and "b" before "a".
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "k"}));
  EXPECT_TRUE(m.Delete("a"));
  EXPECT_FALSE(m.Delete("a"));
  EXPECT_FALSE(m.Load("a"));
  EXPECT_EQ(*m.Load("b"), 2);
}

TEST(BufferPool, ReusesCapacityAndDropsHugeBuffers) {
  BufferPool pool(4, 1024);
  std::string b = pool.Get();
  b.reserve(512);
  b = "data";
  pool.Put(std::move(b));
  std::string again = pool.Get();
  EXPECT_TRUE(again.empty());
  EXPECT_GE(again.capacity(), 512u);
  std::string huge(4096, 'x');
  pool.Put(std::move(huge));
  // The one kept buffer is out in again and the 4096-byte one exceeds the limit of 1024, so Get
  // makes a fresh string.
  EXPECT_LT(pool.Get().capacity(), 4096u);
}

TEST(Timer, AfterFuncRunsUnlessStopped) {
  std::atomic<int> order{0};
  std::atomic<int> first{0}, second{0}, stopped{0};
  // The gap between the two deadlines is wide, so that a slow start of the
  // second call on a loaded machine cannot swap their order.
  Timer late = AfterFunc(milliseconds(400), [&] { second = ++order; });
  Timer early = AfterFunc(milliseconds(20), [&] { first = ++order; });
  Timer never = AfterFunc(milliseconds(30), [&] { stopped = 1; });
  EXPECT_TRUE(never.Stop());
  EXPECT_FALSE(never.Stop());
  // Polls for at most five seconds (500 times 10 ms), so a lost timer fails the checks below and
  // does not hang the test.
  for (int i = 0; i < 500 && second == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(stopped, 0);
  EXPECT_FALSE(early.Stop());  // it ran already
}

}  // namespace
}  // namespace base
