#include "libs/base/sync/stopping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

namespace base::stopping {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// In this process the stop never begins (the cases that begin it run in a
// child of their own).
TEST(Stopping, WithoutAStopNothingParksOrWaits) {
  const auto t0 = steady_clock::now();
  ParkIfPending();
  ParkIfComing(std::chrono::seconds(5));
  EXPECT_LT(steady_clock::now() - t0, milliseconds(500));
  EXPECT_FALSE(Pending());
  OutputGate gate;
  EXPECT_TRUE(static_cast<bool>(gate));
  // A guarded stream lives as long as the process, as the standard ones.
  static auto* out = new std::ostringstream;
  GuardStream(*out);
  *out << "text" << '!';
  out->flush();
  EXPECT_EQ(out->str(), "text!");  // through the guard to the stream's own buffer
}

// The thread that begins the stop goes on; another thread is held at the
// next thing it does: the child prints what the stream holds and how far
// the other thread got, and ends with status 3 itself.
TEST(StoppingDeathTest, OtherThreadsGoNoFurtherThanTheirNextStep) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void(std::ostream&)> step;  // what the other thread does once it is running
  };
  const Case cases[] = {
      {"waits for a coming stop", [](std::ostream&) { ParkIfComing(std::chrono::seconds(30)); }},
      {"writes to a guarded stream",
       [](std::ostream& out) {
         while (!Pending()) std::this_thread::sleep_for(milliseconds(1));
         out << "late;";
       }},
      {"takes the next step",
       [](std::ostream&) {
         while (!Pending()) std::this_thread::sleep_for(milliseconds(1));
         ParkIfPending();
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          std::stringbuf text;
          std::ostream out(&text);
          GuardStream(out);
          out << "before;";
          Expect();
          std::atomic<bool> past{false};
          std::thread other([&] {
            c.step(out);
            past = true;
            out << "after;";
          });
          other.detach();
          std::this_thread::sleep_for(milliseconds(50));
          Begin();
          ParkIfPending();  // not this thread
          out << "stopper;";
          std::this_thread::sleep_for(milliseconds(300));
          std::fprintf(stderr, "stream=[%s] past=%d\n", text.str().c_str(), past.load() ? 1 : 0);
          std::fflush(stderr);
          std::_Exit(3);
        },
        testing::ExitedWithCode(3), "stream=\\[before;stopper;\\] past=0")
        << c.name;
  }
}

// Output under way when the stop begins is written whole: Begin returns
// only once it is done, or after its wait should the output hang, and says
// which.
TEST(StoppingDeathTest, BeginWaitsForOutputUnderWay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    int writing_ms;  // how long the write under way takes
    int wait_ms;     // how long Begin waits at most
    int min_ms, max_ms;
    bool settled;  // what Begin returns
  };
  const Case cases[] = {
      {"a write that ends", 200, 5000, 150, 2000, true},
      {"a write that hangs", 60000, 200, 150, 2000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          std::atomic<bool> writing{false};
          std::thread writer([&] {
            OutputGate gate;
            writing = true;
            std::this_thread::sleep_for(milliseconds(c.writing_ms));
          });
          writer.detach();
          while (!writing) std::this_thread::sleep_for(milliseconds(1));
          const auto t0 = steady_clock::now();
          const bool settled = Begin(milliseconds(c.wait_ms));
          const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - t0).count();
          const bool in_time = took >= c.min_ms && took <= c.max_ms && settled == c.settled;
          std::fprintf(stderr, "%s\n", in_time ? "in time" : "out of time");
          std::fflush(stderr);
          std::_Exit(3);
        },
        testing::ExitedWithCode(3), "in time")
        << c.name;
  }
}

// A gate taken after the stop began is closed, except on the thread that
// began it.
TEST(StoppingDeathTest, GatesCloseForEveryThreadButTheStoppers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Begin();
        bool others = true;
        std::thread([&] { others = static_cast<bool>(OutputGate()); }).join();
        std::fprintf(stderr, "stopper=%d other=%d\n", static_cast<bool>(OutputGate()) ? 1 : 0, others ? 1 : 0);
        std::fflush(stderr);
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "stopper=1 other=0");
}

}  // namespace
}  // namespace base::stopping
