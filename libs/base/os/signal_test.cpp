#include "libs/base/os/signal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "libs/base/os/process.h"
#include "libs/base/os/testing/process_gone.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/sync/stopping.h"

namespace base {
namespace {

using std::chrono::milliseconds;

// Made before the hub starts, so destroyed only after the hub's last call.
struct Guard {
  std::atomic<bool> alive{true};
  ~Guard() { alive = false; }
} g_made_before_start;

// As the entry point does: the hub starts before any thread exists.
const bool kHubStarted = [] {
  SignalHub::Start({SIGINT, SIGTERM, SIGUSR1, SIGUSR2});
  return true;
}();

std::optional<int> RecvWithin(const Channel<int>& ch, milliseconds d) {
  auto [ctx, cancel] = WithTimeout(Context(), d);
  auto v = ch.Recv(ctx);
  cancel();
  return v;
}

TEST(SignalHub, EverySubscriberGetsTheSignal) {
  ASSERT_TRUE(kHubStarted && SignalHub::Started());
  // Threads made after the start, as the program's would be.
  std::thread busy([] { std::this_thread::sleep_for(milliseconds(50)); });
  Channel<int> a(1), b(1);
  auto sa = SignalHub::Notify({SIGUSR1}, a);
  auto sb = SignalHub::Subscribe({SIGUSR1, SIGUSR2}, [b](int sig) { b.TrySend(sig); });
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  EXPECT_EQ(RecvWithin(a, milliseconds(5000)), SIGUSR1);
  EXPECT_EQ(RecvWithin(b, milliseconds(5000)), SIGUSR1);
  // One signal, one delivery each.
  EXPECT_EQ(RecvWithin(a, milliseconds(50)), std::nullopt);
  EXPECT_EQ(RecvWithin(b, milliseconds(50)), std::nullopt);
  busy.join();
}

TEST(SignalHub, OnlyLiveSubscriptionsOfThatSignal) {
  Channel<int> usr1(1), usr2(1), gone(1);
  auto s1 = SignalHub::Notify({SIGUSR1}, usr1);
  auto s2 = SignalHub::Notify({SIGUSR2}, usr2);
  {
    auto s3 = SignalHub::Notify({SIGUSR2}, gone);
  }
  ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
  EXPECT_EQ(RecvWithin(usr2, milliseconds(5000)), SIGUSR2);
  EXPECT_EQ(RecvWithin(usr1, milliseconds(50)), std::nullopt);
  EXPECT_EQ(gone.TryRecv(), std::nullopt);
}

TEST(SignalHub, CancelWaitsForARunningCallback) {
  std::atomic<bool> entered{false}, finished{false};
  auto s = SignalHub::Subscribe({SIGUSR1}, [&](int) {
    entered = true;
    std::this_thread::sleep_for(milliseconds(100));
    finished = true;
  });
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  while (!entered) std::this_thread::sleep_for(milliseconds(1));
  s.Cancel();
  EXPECT_TRUE(finished);
}

TEST(SignalHub, UnheardSignalTakesItsDefaultAction) {
  // The death test runs this program anew, so the hub is started there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  // While a subscriber listens, the process lives on.
  Channel<int> ch(1);
  auto s = SignalHub::Notify({SIGTERM}, ch);
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  EXPECT_EQ(RecvWithin(ch, milliseconds(5000)), SIGTERM);
}

TEST(SignalHub, ExitWaitsForARunningCallback) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The process exits while a callback runs: what the callback uses must
  // still stand when it goes on, and it decides how the process ends.
  EXPECT_EXIT(
      {
        static std::atomic<bool> entered{false};
        static auto s = SignalHub::Subscribe({SIGUSR1}, [](int) {
          entered = true;
          std::this_thread::sleep_for(milliseconds(300));
          _exit(g_made_before_start.alive ? 4 : 3);
        });
        kill(getpid(), SIGUSR1);
        while (!entered) std::this_thread::sleep_for(milliseconds(1));
        std::exit(0);
      },
      ::testing::ExitedWithCode(4), "");
}

TEST(SignalHub, HoldDelaysDelivery) {
  Channel<int> ch(1);
  auto s = SignalHub::Notify({SIGUSR2}, ch);
  {
    SignalHold hold;
    ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
    EXPECT_EQ(RecvWithin(ch, milliseconds(200)), std::nullopt);
  }
  EXPECT_EQ(RecvWithin(ch, milliseconds(5000)), SIGUSR2);
}

// A signal held back is delivered when the hold ends; when it begins the
// program's stop, the thread that ended the hold goes no further, however
// late the watcher's thread gets to it: the held step is the run's last.
TEST(SignalHubDeathTest, TheThreadEndingAHoldGoesNoFurtherThanTheStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        stopping::Expect();
        static std::atomic<bool> went_on{false};
        static auto s = SignalHub::Subscribe({SIGUSR1}, [](int) {
          // A watcher slow to get going, as on a loaded machine.
          std::this_thread::sleep_for(milliseconds(200));
          stopping::Begin();
          std::this_thread::sleep_for(milliseconds(300));
          std::fprintf(stderr, "went_on=%d\n", went_on.load() ? 1 : 0);
          std::fflush(stderr);
          std::_Exit(3);
        });
        {
          SignalHold hold;
          kill(getpid(), SIGUSR1);
          std::this_thread::sleep_for(milliseconds(100));
        }
        went_on = true;
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(3), "went_on=0");
}

// A held step that would begin while a signal is being handled (the handler
// already past the point where holds count) waits for the handler, so it
// never runs beside it; holds taken in the handler itself do not wait.
TEST(SignalHub, HoldWaitsForASignalBeingHandled) {
  std::atomic<bool> in_handler{false}, release{false}, handler_done{false}, inner_hold{false};
  auto s = SignalHub::Subscribe({SIGUSR2}, [&](int) {
    {
      SignalHold own;  // on the hub's thread: at once
      inner_hold = true;
    }
    in_handler = true;
    while (!release) std::this_thread::sleep_for(milliseconds(5));
    handler_done = true;
  });
  ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
  for (int i = 0; i < 1000 && !in_handler; ++i) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(in_handler);
  EXPECT_TRUE(inner_hold);
  std::atomic<bool> held{false};
  std::thread step([&] {
    SignalHold hold;
    held = true;
    EXPECT_TRUE(handler_done) << "the held step began while the signal was being handled";
  });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(held);
  release = true;
  step.join();
  EXPECT_TRUE(held);
}

// Sends SIGTERM to the process and, once the callback has run `set_up`
// (which says what a further one does), a second one while the callback
// would still take long. Ends the process with status 1 should it survive.
[[noreturn]] void SignalTwice(void (*set_up)(const std::vector<int>&)) {
  static void (*chosen)(const std::vector<int>&) = nullptr;
  chosen = set_up;
  static std::atomic<bool> entered{false};
  static auto s = SignalHub::Subscribe({SIGTERM}, [](int) {
    chosen({SIGTERM});
    entered = true;
    std::this_thread::sleep_for(std::chrono::seconds(20));
    _exit(0);
  });
  kill(getpid(), SIGTERM);
  while (!entered) std::this_thread::sleep_for(milliseconds(1));
  kill(getpid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  _exit(1);
}

TEST(SignalHub, EndingBySignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ended by the signal itself, also from a thread that has it blocked.
  EXPECT_EXIT(ExitBySignal(SIGINT), ::testing::KilledBySignal(SIGINT), "");
  // A callback that restored the default action is cut short by the next
  // signal, however long it would still take.
  EXPECT_EXIT(SignalTwice(RestoreDefaultAction), ::testing::KilledBySignal(SIGTERM), "");
}

// Starts a child whose own child ignores the signals and notes its pid in
// the file `noted`, then signals twice, the second time to end at once.
[[noreturn]] void RunAGroupThenSignalTwice(const std::string& noted) {
  static Process proc;
  Command c;
  c.path = "sh";
  c.args = {"-c", "trap '' INT TERM; sleep 30 & echo $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait", "sh", noted};
  if (proc.Start(Context(), c)) _exit(2);
  while (::access(noted.c_str(), F_OK) != 0) std::this_thread::sleep_for(milliseconds(5));
  SignalTwice(EndAtOnceOn);
}

// The program's stop asked for the end at once: the next signal kills the
// children's groups, what they started included (deaf to the signals as it
// is), before the process ends by that signal.
TEST(SignalHub, EndingAtOnceTakesTheChildrenAlong) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test runs this body again in a new process: the name is
  // handed to it in the environment.
  const char* given = std::getenv("ZN_TEST_GRANDCHILD_FILE");
  const std::string noted = given ? given : ::testing::TempDir() + "/grandchild." + std::to_string(getpid());
  ScopedEnv handed("ZN_TEST_GRANDCHILD_FILE", noted.c_str());
  if (!given) ::unlink(noted.c_str());
  EXPECT_EXIT(RunAGroupThenSignalTwice(noted), ::testing::KilledBySignal(SIGTERM), "");
  std::ifstream in(noted);
  int grandchild = 0;
  ASSERT_TRUE(in >> grandchild);
  ::unlink(noted.c_str());
  EXPECT_TRUE(GoneSoon(grandchild)) << "the grandchild outlived the program";
}

TEST(SignalHub, ChildrenStartWithDefaultSignalHandling) {
  // The hub's signals are blocked here, and an ignored SIGPIPE would also
  // be inherited across exec; the child must see neither.
  auto old = std::signal(SIGPIPE, SIG_IGN);
  Command c;
  c.path = "grep";
  c.args = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"};
  c.stdout_to = Output::Capture();
  RunResult r = RunCommand(Context(), c);
  std::signal(SIGPIPE, old);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.stdout_text, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

}  // namespace
}  // namespace base
