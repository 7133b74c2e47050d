#include "libs/base/os/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/os/groups.h"
#include "libs/base/os/testing/process_gone.h"
#include "libs/base/sync/stopping.h"
#include "libs/base/sync/sync.h"
#include "libs/base/sync/timer.h"

namespace base {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::ElementsAre;

Command Sh(const std::string& script) {
  Command c;
  c.path = "sh";
  c.args = {"-c", script};
  return c;
}

double SecondsSince(steady_clock::time_point t) {
  return std::chrono::duration<double>(steady_clock::now() - t).count();
}

// Tells when a child has printed its first line (its traps are set, or
// what it started is named), and what the line says.
class FirstLine {
 public:
  Output Sink() {
    return Output::Lines([this](std::string_view line) {
      std::lock_guard l(mu_);
      if (!up_) line_ = line;
      up_ = true;
      cv_.notify_all();
      return Error();
    });
  }
  // False when none came within ten seconds.
  bool Wait(std::string* line = nullptr) {
    std::unique_lock l(mu_);
    if (!cv_.wait_for(l, std::chrono::seconds(10), [&] { return up_; })) return false;
    if (line != nullptr) *line = line_;
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool up_ = false;
  std::string line_;
};

// Every test checks that no child is left unreaped.
class ProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    int st;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &st, WNOHANG), -1) << "a child was left unreaped";
    EXPECT_EQ(errno, ECHILD);
  }
};

TEST_F(ProcessTest, FailingChildGivesExitStatusAndBothStderrLines) {
  Command c = Sh("echo one >&2; echo two >&2; exit 1");
  std::vector<std::string> lines;
  c.stderr_to = Output::Lines([&](std::string_view l) {
    lines.emplace_back(l);
    return Error();
  });
  c.stderr_to.capture = true;
  RunResult r = RunCommand(Context(), c);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.err.Message(), "exit status 1");
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_NE(As<ExitError>(r.err), nullptr);
  EXPECT_EQ(As<ExitError>(r.err)->ExitCode(), 1);
  EXPECT_THAT(lines, ElementsAre("one\n", "two\n"));
  EXPECT_EQ(r.stderr_text, "one\ntwo\n");
}

TEST_F(ProcessTest, ExitTexts) {
  struct Case {
    std::string script;
    std::string err;  // empty: success
    int code;
  } cases[] = {
      {"exit 0", "", 0},
      {"exit 3", "exit status 3", 3},
      {"kill -TERM $$", "signal: terminated", -1},
      {"kill -KILL $$", "signal: killed", -1},
      {"kill -INT $$", "signal: interrupt", -1},
  };
  for (const auto& tc : cases) {
    RunResult r = RunCommand(Context(), Sh(tc.script));
    EXPECT_EQ(r.err ? r.err.Message() : "", tc.err) << tc.script;
    EXPECT_EQ(r.exit_code, tc.code) << tc.script;
  }
}

TEST_F(ProcessTest, LinesArriveWholeWithTheLastPieceAtTheEnd) {
  struct Case {
    std::string script;
    std::vector<std::string> lines;
  } cases[] = {
      {"printf 'a\\nb\\nc'", {"a\n", "b\n", "c"}},
      {"printf 'a\\n\\n'", {"a\n", "\n"}},
      {"printf ''", {}},
      // Pieces of one line written apart still come as one line.
      {"printf 'ab'; sleep 0.1; printf 'c\\nd'; sleep 0.1; printf 'e\\n'", {"abc\n", "de\n"}},
  };
  for (const auto& tc : cases) {
    Command c = Sh(tc.script);
    std::vector<std::string> got;
    c.stdout_to = Output::Lines([&](std::string_view l) {
      got.emplace_back(l);
      return Error();
    });
    RunResult r = RunCommand(Context(), c);
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(got, tc.lines) << tc.script;
  }
}

TEST_F(ProcessTest, LongLineIsGatheredIntoOneCall) {
  Command c = Sh("head -c 200000 /dev/zero | tr '\\0' x; echo");
  std::vector<size_t> sizes;
  c.stdout_to = Output::Lines([&](std::string_view l) {
    sizes.push_back(l.size());
    return Error();
  });
  RunResult r = RunCommand(Context(), c);
  EXPECT_FALSE(r.err);
  EXPECT_THAT(sizes, ElementsAre(200001u));
}

TEST_F(ProcessTest, LinesBeyondTheLimitComeInPieces) {
  struct Case {
    std::string script;
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {"head -c 200000 /dev/zero | tr '\\0' x; echo", {65536, 65536, 65536, 3393}},
      {"head -c 65535 /dev/zero | tr '\\0' x; echo; echo ab", {65536, 3}},
      {"head -c 65536 /dev/zero | tr '\\0' x; echo", {65536, 1}},
      {"head -c 70000 /dev/zero | tr '\\0' x", {65536, 4464}},
  };
  for (const auto& tc : cases) {
    Command c = Sh(tc.script);
    std::vector<size_t> sizes;
    c.stdout_to = Output::Lines([&](std::string_view l) {
      sizes.push_back(l.size());
      return Error();
    });
    c.stdout_to.max_line = 65536;
    RunResult r = RunCommand(Context(), c);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(sizes, tc.sizes) << tc.script;
  }
}

TEST_F(ProcessTest, GrandchildHoldingThePipesDoesNotHoldTheRun) {
  struct Case {
    std::string script;
    int wait_ms;
    std::string out;
    double at_least, at_most;  // seconds the run takes
  };
  const Case cases[] = {
      // The grandchild keeps both pipes open long after the child is gone
      // (and will not be told to go): the run reads for the wait delay,
      // then closes them.
      {"trap '' TERM; sleep 5 & echo done", 300, "done\n", 0.3, 3.0},
      // Output that comes within the delay is still read, and the run ends
      // as soon as the pipes close.
      {"trap '' TERM; (sleep 0.2; echo late) & echo early", 2000, "early\nlate\n", 0.2, 1.5},
  };
  for (const auto& tc : cases) {
    Command c = Sh(tc.script);
    c.wait_delay = milliseconds(tc.wait_ms);
    c.stdout_to = Output::Capture();
    c.stderr_to = Output::Capture();
    auto start = steady_clock::now();
    RunResult r = RunCommand(Context(), c);
    double took = SecondsSince(start);
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.stdout_text, tc.out) << tc.script;
    EXPECT_GE(took, tc.at_least) << tc.script;
    EXPECT_LT(took, tc.at_most) << tc.script;
  }
}

TEST_F(ProcessTest, MuchOutputOnBothStreamsDoesNotDeadlock) {
  // Either order blocks a reader that drains one stream before the other.
  for (std::string script : {"head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2",
                             "head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero"}) {
    Command c = Sh(script);
    c.stdout_to = Output::Capture();
    c.stderr_to = Output::Capture();
    auto [ctx, cancel] = WithTimeout(Context(), std::chrono::seconds(20));
    RunResult r = RunCommand(ctx, c);
    cancel();
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.stdout_text.size(), 1048576u);
    EXPECT_EQ(r.stderr_text.size(), 1048576u);
  }
}

TEST_F(ProcessTest, StdinTextReachesTheChild) {
  std::string big(1 << 20, 'z');
  for (const std::string& input : {std::string(), std::string("one\ntwo"), big}) {
    Command c;
    c.path = "cat";
    c.stdin_text = input;
    c.stdout_to = Output::Capture();
    RunResult r = RunCommand(Context(), c);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.stdout_text.size(), input.size());
    EXPECT_TRUE(r.stdout_text == input);
  }
}

TEST_F(ProcessTest, ChildThatIgnoresStdinDoesNotBreakTheParent) {
  // Writing to a pipe nobody reads raises SIGPIPE, which must not end us.
  Command c = Sh("exec 0<&-; exit 0");
  c.stdin_text = std::string(1 << 20, 'z');
  RunResult r = RunCommand(Context(), c);
  EXPECT_FALSE(r.err) << r.err.Message();
}

TEST_F(ProcessTest, NoStdinMeansEndOfInput) {
  Command c;
  c.path = "cat";
  c.stdout_to = Output::Capture();
  RunResult r = RunCommand(Context(), c);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.stdout_text, "");
}

// A capture with a limit keeps nothing past it and says so; the child still
// runs to its end (its output is drained), and a stream within the limit is
// kept whole.
TEST_F(ProcessTest, ACaptureStopsAtItsLimit) {
  Command c = Sh("head -c 3000000 /dev/zero; echo done >&2");
  c.stdout_to = Output::Capture();
  c.stdout_to.max_capture = 1000;
  c.stderr_to = Output::Capture();
  c.stderr_to.max_capture = 1000;
  RunResult r = RunCommand(Context(), c);
  EXPECT_FALSE(r.err) << r.err.Message();
  EXPECT_TRUE(Is(r.output_err, ErrOutputTooLarge)) << r.output_err.Message();
  EXPECT_EQ(r.output_err.Message(), "output too large: more than 1000 bytes");
  EXPECT_LE(r.stdout_text.size(), 1000u);
  EXPECT_EQ(r.stderr_text, "done\n");
}

TEST_F(ProcessTest, EnvironmentAndDirectoryReachTheChild) {
  auto dir = std::filesystem::temp_directory_path() / ("zn-process-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Command c = Sh("echo \"$ZN_X|${ZN_GONE-unset}\"; pwd -P");
  c.env = EnvWith(Environ(), {"ZN_X=hello world", "ZN_GONE"});
  c.env->push_back("ZN_GONE=still here");
  c.env = EnvWith(*c.env, {"ZN_GONE"});
  c.dir = dir.string();
  c.stdout_to = Output::Capture();
  RunResult r = RunCommand(Context(), c);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.stdout_text, "hello world|unset\n" + std::filesystem::canonical(dir).string() + "\n");
  std::filesystem::remove_all(dir);
}

TEST_F(ProcessTest, ExplicitEnvironmentIsTheWholeEnvironment) {
  Command c;
  c.path = "env";
  c.env = std::vector<std::string>{"A=1", "B=two words"};
  c.stdout_to = Output::Capture();
  RunResult r = RunCommand(Context(), c);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.stdout_text, "A=1\nB=two words\n");
}

TEST_F(ProcessTest, EnvWithReplacesAppendsAndRemoves) {
  EXPECT_THAT(EnvWith({"A=1", "B=2", "AB=3"}, {"A=9", "C=4", "B", "AB="}), ElementsAre("A=9", "C=4", "AB="));
}

TEST_F(ProcessTest, StartFailures) {
  auto tmp = std::filesystem::temp_directory_path() / ("zn-process-noexec-" + std::to_string(getpid()));
  std::ofstream(tmp) << "#!/bin/sh\necho hi\n";
  chmod(tmp.c_str(), 0644);
  struct Case {
    Command cmd;
    std::string err;
    bool not_found;
  };
  Command missing;
  missing.path = "nosuch-zn-program";
  Command noexec;
  noexec.path = tmp.string();
  Command nodir = Sh("true");
  nodir.dir = "no/such/dir";
  Command nopath;
  nopath.path = "./no-such-program";
  Case cases[] = {
      {missing, "exec: \"nosuch-zn-program\": executable file not found in $PATH", true},
      {noexec, "fork/exec " + tmp.string() + ": permission denied", false},
      {nodir, "chdir no/such/dir: no such file or directory", false},
      {nopath, "fork/exec ./no-such-program: no such file or directory", false},
  };
  for (const auto& tc : cases) {
    bool called = false;
    Command c = tc.cmd;
    c.on_start = [&](int) { called = true; };
    RunResult r = RunCommand(Context(), c);
    EXPECT_EQ(r.err.Message(), tc.err);
    EXPECT_EQ(Is(r.err, ErrNotFound), tc.not_found) << tc.err;
    EXPECT_NE(As<ExecError>(r.err), nullptr) << tc.err;
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(called);
  }
  std::filesystem::remove(tmp);
}

TEST_F(ProcessTest, EndedContextStartsNothing) {
  auto [ctx, cancel] = WithCancel(Context());
  cancel();
  bool called = false;
  Command c = Sh("true");
  c.on_start = [&](int) { called = true; };
  RunResult r = RunCommand(ctx, c);
  EXPECT_EQ(r.err, ContextCanceled);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(called);
  EXPECT_EQ(r.exit_code, -1);
}

TEST_F(ProcessTest, CancellationInterruptsASleepingChild) {
  auto [ctx, cancel] = WithCancel(Context());
  Command c;
  c.path = "sleep";
  c.args = {"30"};
  c.on_start = [cancel = cancel](int) { AfterFunc(milliseconds(100), cancel); };
  auto t0 = steady_clock::now();
  RunResult r = RunCommand(ctx, c);
  EXPECT_LT(SecondsSince(t0), 5);
  EXPECT_EQ(r.err.Message(), "signal: interrupt");
  EXPECT_EQ(r.context_err, ContextCanceled);
  EXPECT_EQ(r.exit_code, -1);
}

TEST_F(ProcessTest, DeadlineInterruptsTheChild) {
  auto [ctx, cancel] = WithTimeout(Context(), milliseconds(150));
  RunResult r = RunCommand(ctx, Sh("exec sleep 30"));
  cancel();
  EXPECT_EQ(r.err.Message(), "signal: interrupt");
  EXPECT_EQ(r.context_err, DeadlineExceeded);
}

TEST_F(ProcessTest, ChildIgnoringInterruptIsKilledAfterTheWaitDelay) {
  for (bool group : {true, false}) {
    auto [ctx, cancel] = WithCancel(Context());
    // Cancelled once the trap is in place, so the interrupt is surely ignored.
    Command c = Sh("trap '' INT; echo ready; sleep 3; echo late");
    c.signal_group = group;
    c.wait_delay = milliseconds(300);
    steady_clock::time_point cancelled;
    std::string out;
    c.stdout_to = Output::Lines([&, cancel = cancel](std::string_view l) {
      out += l;
      cancelled = steady_clock::now();
      cancel();
      return Error();
    });
    RunResult r = RunCommand(ctx, c);
    double took = SecondsSince(cancelled);
    // The kill takes the grandchild sleep too, whoever got the interrupt.
    EXPECT_LT(took, 2.5) << "group=" << group;
    EXPECT_GE(took, 0.3) << "group=" << group;
    EXPECT_EQ(r.err.Message(), "signal: killed") << "group=" << group;
    EXPECT_EQ(out, "ready\n");
  }
}

TEST_F(ProcessTest, SuccessfulExitAfterCancellationReportsTheContext) {
  auto [ctx, cancel] = WithCancel(Context());
  // Cancelled once the trap is in place, so the interrupt surely reaches it.
  Command c = Sh("trap 'exit 0' INT; echo ready; sleep 5 & wait");
  c.signal_group = false;  // only the shell: its trap exits 0
  c.wait_delay = std::chrono::seconds(5);
  c.stdout_to = Output::Lines([cancel = cancel](std::string_view) {
    cancel();
    return Error();
  });
  RunResult r = RunCommand(ctx, c);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, ContextCanceled);
}

// An interrupted program passes the signal on to the groups of its running
// children, grandchildren included, and kills a group that will not end.
TEST_F(ProcessTest, StopChildProcessGroupsReachesTheWholeGroup) {
  struct Case {
    const char* name;
    const char* script;  // prints the grandchild's pid, then waits
    double min_seconds, max_seconds;
  } cases[] = {
      {"ends on the signal", "sleep 30 & echo $!; wait", 0, 1.5},
      {"ignores it, killed after the grace", "trap '' TERM; (trap '' TERM; exec sleep 30) & echo $!; wait", 0.3,
       3},
  };
  for (const auto& tc : cases) {
    Process proc;
    Command c = Sh(tc.script);
    FirstLine first;
    c.stdout_to = first.Sink();
    ASSERT_FALSE(proc.Start(Context(), c)) << tc.name;
    std::string line;
    ASSERT_TRUE(first.Wait(&line)) << tc.name;
    const int grandchild = std::stoi(line);
    auto t0 = steady_clock::now();
    EXPECT_EQ(StopChildProcessGroups(SIGTERM, milliseconds(300)), 1) << tc.name;
    RunResult r = proc.Wait();
    EXPECT_GE(SecondsSince(t0), tc.min_seconds) << tc.name;
    EXPECT_LT(SecondsSince(t0), tc.max_seconds) << tc.name;
    EXPECT_TRUE(r.err) << tc.name;
    // The grandchild is gone too.
    EXPECT_TRUE(GoneSoon(grandchild)) << tc.name;
  }
  // Nothing runs: nothing to signal.
  EXPECT_EQ(StopChildProcessGroups(SIGTERM, milliseconds(10)), 0);
}

// A child that writes the repository (a push) is not signalled by the stop:
// its group is let finish up to the grace, and killed whole after it; what
// it leaves when it ends gets the stop's signal then. Another child gets
// the signal and is waited for.
TEST_F(ProcessTest, StopChildProcessGroupsLetsAPushFinishUpToTheGrace) {
  struct Case {
    const char* name;
    const char* script;  // $1: its lock file; prints the pid of what it started
    bool finish_on_stop;
    int ended_by;  // the signal that ended it, 0 for an exit
    int exit_code;
    double min_seconds, max_seconds;
  } cases[] = {
      {"removes its lock as it ends",
       "trap 'sleep 0.3; rm -f \"$1\"; exit 1' TERM; touch \"$1\"; sleep 30 & echo $!; "
       "while :; do sleep 0.05; done",
       false, 0, 1, 0.25, 2},
      {"ignores the signal, killed after the grace",
       "trap '' TERM; touch \"$1\"; sleep 30 & echo $!; while :; do sleep 0.05; done", false, SIGKILL, -1, 0.9, 4},
      {"writes the repository: let finish",
       "trap 'exit 3' TERM; touch \"$1\"; echo $$; sleep 0.4; rm -f \"$1\"; exit 0", true, 0, 0, 0.3, 2},
      {"writes the repository and never ends: killed whole after the grace",
       "trap 'exit 3' TERM; touch \"$1\"; (trap '' TERM; exec sleep 30) & echo $!; "
       "while :; do sleep 0.05; done",
       true, SIGKILL, -1, 0.9, 4},
      {"writes the repository, ends, leaves a helper: the helper gets the signal",
       "trap 'exit 3' TERM; touch \"$1\"; sleep 30 & echo $!; sleep 0.4; rm -f \"$1\"; exit 0", true, 0, 0, 0.3, 0.9},
  };
  for (const auto& tc : cases) {
    const std::string lock = ::testing::TempDir() + "/own-group.lock." + std::to_string(getpid());
    // Ends a child the stop left running, so that a failure does not hang.
    auto [ctx, cancel] = WithCancel(Context());
    Process proc;
    Command c = Sh(tc.script);
    c.args.insert(c.args.end(), {"sh", lock});
    FirstLine first;
    c.stdout_to = first.Sink();
    c.wait_delay = milliseconds(100);
    c.finish_on_stop = tc.finish_on_stop;
    ASSERT_FALSE(proc.Start(ctx, c)) << tc.name;
    std::string started;
    ASSERT_TRUE(first.Wait(&started)) << tc.name;
    auto t0 = steady_clock::now();
    // The stop says how many it lets finish, and only when there are some.
    int told = -1;
    EXPECT_EQ(StopChildProcessGroups(SIGTERM, milliseconds(1000), AfterStop::kAllowNew, [&](int n) { told = n; }),
              tc.finish_on_stop ? 0 : 1)
        << tc.name;
    EXPECT_EQ(told, tc.finish_on_stop ? 1 : -1) << tc.name;
    cancel();
    const double took = SecondsSince(t0);
    EXPECT_GE(took, tc.min_seconds) << tc.name;
    EXPECT_LT(took, tc.max_seconds) << tc.name;
    if (tc.ended_by == 0) {
      EXPECT_NE(::access(lock.c_str(), F_OK), 0) << tc.name << ": the lock outlived the stop";
    }
    const int leader = proc.Pid();
    RunResult r = proc.Wait();
    // Nothing of its group is left once its run has ended.
    EXPECT_NE(::kill(-leader, 0), 0) << tc.name;
    EXPECT_NE(::kill(std::stoi(started), 0), 0) << tc.name << ": what it started outlived the stop";
    EXPECT_EQ(r.exit_code, tc.exit_code) << tc.name;
    if (tc.ended_by != 0 || tc.exit_code != 0) {
      const auto* exit = As<ExitError>(r.err);
      ASSERT_NE(exit, nullptr) << tc.name;
      EXPECT_EQ(exit->Signal(), tc.ended_by) << tc.name;
    }
    ::unlink(lock.c_str());
  }
}

// What a child leaves running in its group when it ends is told to go (and
// killed when it will not): the run ends only once none is left.
TEST_F(ProcessTest, WhatAChildLeftInItsGroupGoesWithTheRun) {
  struct Case {
    const char* name;
    const char* script;  // prints the pid of what it leaves
    double min_seconds, max_seconds;
  } cases[] = {
      {"ends on the termination", "sleep 30 >/dev/null 2>&1 & echo $!", 0, 1},
      {"ignores it: killed after the wait delay", "trap '' TERM; sleep 30 >/dev/null 2>&1 & echo $!", 0.3, 2},
  };
  for (const auto& tc : cases) {
    Command c = Sh(tc.script);
    c.stdout_to = Output::Capture();
    c.wait_delay = milliseconds(300);
    auto t0 = steady_clock::now();
    RunResult r = RunCommand(Context(), c);
    const double took = SecondsSince(t0);
    EXPECT_FALSE(r.err) << tc.name << ": " << r.err.Message();
    EXPECT_GE(took, tc.min_seconds) << tc.name;
    EXPECT_LT(took, tc.max_seconds) << tc.name;
    // Gone, not even a zombie: it came to this process and was reaped.
    EXPECT_NE(::kill(std::stoi(r.stdout_text), 0), 0) << tc.name;
  }
}

// A child let finish on a stop holds the stop only as long as it runs
// itself: what it leaves in its group (a hook's background job) gets the
// stop's signal and, deaf to it, is killed a moment later, long before the
// stop's limit.
TEST_F(ProcessTest, AStopWaitsForAChildLetFinishNotForWhatItLeft) {
  struct Case {
    const char* name;
    const char* script;  // prints the pid of what it leaves, then ends
  } cases[] = {
      {"what it left ends on the signal", "sleep 30 >/dev/null 2>&1 & echo $!; sleep 0.3"},
      {"what it left is deaf to it", "(trap '' INT TERM; exec sleep 30 >/dev/null 2>&1) & echo $!; sleep 0.3"},
  };
  for (const auto& tc : cases) {
    auto [ctx, cancel] = WithCancel(Context());
    Process proc;
    Command c = Sh(tc.script);
    FirstLine first;
    c.stdout_to = first.Sink();
    c.finish_on_stop = true;
    ASSERT_FALSE(proc.Start(ctx, c)) << tc.name;
    std::string left;
    ASSERT_TRUE(first.Wait(&left)) << tc.name;
    auto t0 = steady_clock::now();
    EXPECT_EQ(StopChildProcessGroups(SIGTERM, std::chrono::seconds(20)), 0) << tc.name;
    EXPECT_LT(SecondsSince(t0), 0.3 + std::chrono::duration<double>(kLeftoverStopGrace).count() + 2) << tc.name;
    cancel();
    RunResult r = proc.Wait();
    EXPECT_EQ(r.exit_code, 0) << tc.name;
    EXPECT_NE(::kill(std::stoi(left), 0), 0) << tc.name << ": what it left outlived the stop";
  }
}

// What a process waits to open is shown from its open call: the path in
// full, from its working folder when relative; nothing for a process in any
// other call.
TEST_F(ProcessTest, BlockedOpeningNamesTheFileAProcessWaitsToOpen) {
  const std::string dir =
      std::filesystem::canonical(::testing::TempDir()).string() + "/blocked-opening." + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/endless";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);  // an input that never comes: cat waits in a read
  struct Case {
    const char* name;
    std::string script;
    std::string shown;
  } cases[] = {
      {"a relative path", "exec cat endless", fifo},
      {"a path in full", "exec cat " + fifo, fifo},
      {"a read, not an open", "exec cat", ""},
  };
  for (const auto& tc : cases) {
    auto [ctx, cancel] = WithCancel(Context());
    Process proc;
    Command c = Sh(tc.script);
    c.dir = dir;
    c.stdin_fd = hold[0];
    ASSERT_FALSE(proc.Start(ctx, c)) << tc.name;
    const int pid = proc.Pid();
    // Until the program runs and waits where it will wait for good.
    std::string got, comm, call;
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (steady_clock::now() < deadline) {
      std::ifstream(("/proc/" + std::to_string(pid) + "/comm").c_str()) >> comm;
      std::ifstream(("/proc/" + std::to_string(pid) + "/syscall").c_str()) >> call;
      got = BlockedOpening(pid);
      if (comm == "cat" && (!got.empty() || call == std::to_string(SYS_read))) break;
      std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(got, tc.shown) << tc.name;
    EXPECT_THAT(GroupMembers(pid), ElementsAre(pid)) << tc.name;
    cancel();
    (void)proc.Wait();
  }
  ::close(hold[0]);
  ::close(hold[1]);
  EXPECT_EQ(BlockedOpening(0), "");
  std::filesystem::remove_all(dir);
}

// The processes of a group: the child and what it started.
TEST_F(ProcessTest, GroupMembersListsWhatAChildStarted) {
  auto [ctx, cancel] = WithCancel(Context());
  Process proc;
  Command c = Sh("sleep 30 >/dev/null 2>&1 & echo $!; wait");
  FirstLine first;
  c.stdout_to = first.Sink();
  ASSERT_FALSE(proc.Start(ctx, c));
  std::string started;
  ASSERT_TRUE(first.Wait(&started));
  EXPECT_THAT(GroupMembers(proc.Pid()), ::testing::UnorderedElementsAre(proc.Pid(), std::stoi(started)));
  EXPECT_THAT(GroupMembers(getpgrp()), ::testing::Not(::testing::Contains(proc.Pid())));
  cancel();
  (void)proc.Wait();
}

// For a second interrupt: every group, grandchildren that ignore the
// termination included, is killed at once.
TEST_F(ProcessTest, KillChildProcessGroupsNowTakesEveryGroupAtOnce) {
  Process procs[2];
  int grandchildren[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    Command c = Sh("trap '' TERM INT; (trap '' TERM INT; exec sleep 30) & echo $!; wait");
    FirstLine first;
    c.stdout_to = first.Sink();
    ASSERT_FALSE(procs[i].Start(Context(), c));
    std::string line;
    ASSERT_TRUE(first.Wait(&line));
    grandchildren[i] = std::stoi(line);
  }
  auto t0 = steady_clock::now();
  KillChildProcessGroupsNow();
  for (int i = 0; i < 2; ++i) {
    RunResult r = procs[i].Wait();
    EXPECT_EQ(r.err.Message(), "signal: killed");
    EXPECT_NE(::kill(grandchildren[i], 0), 0);
  }
  EXPECT_LT(SecondsSince(t0), 2);
}

// The next directory's run, started by another thread while an interrupt
// stops the current one, must not outlive the program.
TEST_F(ProcessTest, StopChildProcessGroupsReachesGroupsStartedWhileItWaits) {
  Process slow;  // takes a while to end once told
  Command c = Sh("trap 'sleep 0.4; exit 0' TERM; echo up; while :; do sleep 0.05; done");
  FirstLine first;
  c.stdout_to = first.Sink();
  ASSERT_FALSE(slow.Start(Context(), c));
  ASSERT_TRUE(first.Wait());
  int signalled = 0;
  std::thread stopper([&] { signalled = StopChildProcessGroups(SIGTERM, std::chrono::seconds(10)); });
  std::this_thread::sleep_for(milliseconds(100));
  Command late = Sh("exec sleep 30");
  auto t0 = steady_clock::now();
  RunResult r = RunCommand(Context(), late);
  EXPECT_LT(SecondsSince(t0), 5);
  const auto* exit = As<ExitError>(r.err);
  ASSERT_NE(exit, nullptr) << r.err.Message();
  EXPECT_EQ(exit->Signal(), SIGTERM);
  stopper.join();
  EXPECT_EQ(signalled, 2);
  EXPECT_FALSE(slow.Wait().err);
  // The stop is over: runs start and end as usual again.
  RunResult after = RunCommand(Context(), Sh("exit 0"));
  EXPECT_TRUE(after.started);
  EXPECT_FALSE(after.err);
}

// A program that ends after the stop starts no run any more: neither a tool
// run nor a git run that writes the repository (which nobody would wait
// for then). In a child process: the refusal lasts for the rest of the
// process.
TEST(ProcessDeathTest, NoRunStartsAfterAFinalStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        (void)StopChildProcessGroups(SIGTERM, milliseconds(10), AfterStop::kRefuseNew);
        Command push = Sh("exit 0");
        push.finish_on_stop = true;
        RunResult refused = RunCommand(Context(), push);
        RunResult plain = RunCommand(Context(), Sh("exit 0"));
        const bool both_refused =
            !refused.started && Is(refused.err, ErrStopping) && !plain.started && Is(plain.err, ErrStopping);
        std::exit(both_refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Once the program stops on an interrupt, a run's end goes back to no
// caller (which would take the interrupted run for a failure), and no run
// starts. In a child process: the thread parked there stays so.
TEST(ProcessDeathTest, NoRunEndsOrStartsForTheCallerOnceTheProgramStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    const char* script;
    int begin_after_ms;  // when the stop begins, from the start of the run
  };
  const Case cases[] = {
      // The tool in a group of its own ends on the signal the stop sends it.
      {"ends after the stop began", "sleep 0.3; exit 130", 50},
      // One ended by a signal that was not the program's (sent to every
      // process of the user) may be gone before the watcher begins the stop.
      {"ended by the interrupt before the stop began", "kill -INT $$", 200},
      {"would start after the stop began", "touch \"$1\"", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          stopping::Expect();
          if (c.begin_after_ms < 0) stopping::Begin();
          std::atomic<bool> returned{false};
          const std::string marker = ::testing::TempDir() + "/started." + std::to_string(getpid());
          std::thread run([&] {
            Command cmd = Sh(c.script);
            cmd.args.insert(cmd.args.end(), {"sh", marker});
            (void)RunCommand(Context(), cmd);
            returned = true;
          });
          run.detach();
          if (c.begin_after_ms >= 0) {
            std::this_thread::sleep_for(milliseconds(c.begin_after_ms));
            stopping::Begin();
          }
          std::this_thread::sleep_for(milliseconds(800));
          std::fprintf(stderr, "returned=%d started=%d\n", returned.load() ? 1 : 0,
                       ::access(marker.c_str(), F_OK) == 0 ? 1 : 0);
          std::fflush(stderr);
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "returned=0 started=0")
        << c.name;
  }
}

// Every child leads a session, and so a group, of its own, with no
// controlling terminal: no terminal's signal reaches it, and it cannot be
// stopped for reading one.
TEST_F(ProcessTest, EveryChildHasASessionOfItsOwn) {
  // Fields 5 to 7 of the stat line: group, session, terminal.
  Command c = Sh("cut -d' ' -f5-7 /proc/$$/stat");
  int pid = 0;
  c.on_start = [&](int p) { pid = p; };
  c.stdout_to = Output::Capture();
  RunResult r = RunCommand(Context(), c);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.stdout_text, std::to_string(pid) + " " + std::to_string(pid) + " 0\n");
}

// Fork handlers run only on a fork, which copies the whole process under
// the allocator's locks: starts from many threads would queue behind each
// other on it.
int fork_handler_calls = 0;

TEST_F(ProcessTest, StartingAChildDoesNotForkTheProcess) {
  static bool registered = false;
  if (!registered) {
    ASSERT_EQ(pthread_atfork([] { ++fork_handler_calls; }, nullptr, nullptr), 0);
    registered = true;
  }
  fork_handler_calls = 0;
  RunResult r = RunCommand(Context(), Sh("exit 0"));
  EXPECT_FALSE(r.err);
  EXPECT_EQ(fork_handler_calls, 0);
}

// The child starts with nothing blocked, SIGPIPE at its default and what the
// parent ignores still ignored; the parent's own mask is left as it was.
TEST_F(ProcessTest, ChildSignalStateAndParentMask) {
  struct sigaction ign {}, old_pipe{}, old_usr2{}, old_usr1{}, handler{};
  ign.sa_handler = SIG_IGN;
  handler.sa_handler = [](int) {};
  ASSERT_EQ(sigaction(SIGPIPE, &ign, &old_pipe), 0);
  ASSERT_EQ(sigaction(SIGUSR2, &ign, &old_usr2), 0);
  ASSERT_EQ(sigaction(SIGUSR1, &handler, &old_usr1), 0);
  sigset_t term, before, after;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &before), 0);

  // The shell execs grep, so the status read is of the process the spawn
  // made: the shell's own status, read while it forks, can show the mask
  // it holds around the fork.
  Command c = Sh("exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
  c.stdout_to = Output::Capture();
  RunResult r = RunCommand(Context(), c);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, &after), 0);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGUSR2, &old_usr2, nullptr);
  sigaction(SIGUSR1, &old_usr1, nullptr);

  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_TRUE(sigismember(&after, SIGTERM)) << "the parent's mask was changed";
  auto mask = [&](const std::string& name) {
    const auto at = r.stdout_text.find(name + ":");
    EXPECT_NE(at, std::string::npos) << r.stdout_text;
    return at == std::string::npos ? 0ULL : std::stoull(r.stdout_text.substr(at + name.size() + 1), nullptr, 16);
  };
  auto bit = [](int sig) { return 1ULL << (sig - 1); };
  EXPECT_EQ(mask("SigBlk"), 0ULL);
  const unsigned long long ignored = mask("SigIgn");
  EXPECT_NE(ignored & bit(SIGUSR2), 0ULL);
  EXPECT_EQ(ignored & bit(SIGPIPE), 0ULL);
  EXPECT_EQ(ignored & bit(SIGUSR1), 0ULL);
}

TEST_F(ProcessTest, FailingLineCallbackStopsItsCallsButNotTheRun) {
  Command c = Sh("i=0; while [ $i -lt 20000 ]; do echo line $i; i=$((i+1)); done; echo err >&2");
  int calls = 0;
  c.stdout_to = Output::Lines([&](std::string_view) {
    ++calls;
    return calls == 2 ? Error::New("disk full") : Error();
  });
  c.stderr_to = Output::Capture();
  RunResult r = RunCommand(Context(), c);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.output_err.Message(), "disk full");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(r.stderr_text, "err\n");
}

TEST_F(ProcessTest, MergedStreamsKeepTheWriteOrder) {
  Command c = Sh("echo a; echo b >&2; echo c; echo d >&2");
  c.stdout_to = Output::Capture();
  c.stderr_to = Output::Capture();  // ignored when merged
  c.merge_stderr = true;
  RunResult r = RunCommand(Context(), c);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.stdout_text, "a\nb\nc\nd\n");
  EXPECT_EQ(r.stderr_text, "");
}

TEST_F(ProcessTest, OutputToDescriptor) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Command c = Sh("echo to-fd; echo to-err >&2");
  c.stdout_to = Output::Fd(p[1]);
  c.stderr_to = Output::Fd(p[1]);
  RunResult r = RunCommand(Context(), c);
  close(p[1]);
  EXPECT_FALSE(r.err);
  char buf[64];
  ssize_t n = read(p[0], buf, sizeof buf);
  close(p[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "to-fd\nto-err\n");
}

TEST_F(ProcessTest, ParentDescriptorsDoNotLeakIntoTheChild) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);  // deliberately without close-on-exec
  Command c = Sh("ls /proc/self/fd | wc -l");
  c.stdout_to = Output::Capture();
  RunResult r = RunCommand(Context(), c);
  close(p[0]);
  close(p[1]);
  EXPECT_FALSE(r.err);
  // 0, 1, 2 and the descriptor ls opens to read the directory.
  EXPECT_EQ(r.stdout_text, "4\n");
}

TEST_F(ProcessTest, ArgumentsReachTheChildUnsplit) {
  Command c = Sh("echo \"$0\" \"$1\"");
  c.args.push_back("x");
  c.args.push_back("a b");
  c.stdout_to = Output::Capture();
  RunResult r = RunCommand(Context(), c);
  EXPECT_EQ(r.stdout_text, "x a b\n");
  EXPECT_EQ(c.String(), "sh -c echo \"$0\" \"$1\" x a b");
}

TEST_F(ProcessTest, ProcessStartsThenWaits) {
  Process p;
  Command c = Sh("read line; echo \"got $line\"");
  c.stdin_text = "hi\n";
  c.stdout_to = Output::Capture();
  EXPECT_FALSE(p.Start(Context(), c));
  EXPECT_GT(p.Pid(), 0);
  RunResult r = p.Wait();
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.stdout_text, "got hi\n");

  Process missing;
  Command m;
  m.path = "nosuch-zn-program";
  Error err = missing.Start(Context(), m);
  EXPECT_TRUE(Is(err, ErrNotFound));
  EXPECT_EQ(missing.Pid(), 0);
  EXPECT_EQ(missing.Wait().err, err);
}

TEST_F(ProcessTest, LookPathSearchesExecutablesOnAbsoluteEntries) {
  namespace fs = std::filesystem;
  fs::path base = fs::temp_directory_path() / ("zn-lookpath-" + std::to_string(getpid()));
  fs::create_directories(base / "a");
  fs::create_directories(base / "b");
  std::ofstream(base / "a" / "zn-tool") << "#!/bin/sh\n";
  std::ofstream(base / "b" / "zn-tool") << "#!/bin/sh\n";
  chmod((base / "a" / "zn-tool").c_str(), 0644);  // not executable: skipped
  chmod((base / "b" / "zn-tool").c_str(), 0755);
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  const fs::path old_cwd = fs::current_path();

  setenv("PATH", ((base / "a").string() + ":" + (base / "b").string()).c_str(), 1);
  auto [found, err] = LookPath("zn-tool");
  // A relative entry would run whatever the current directory holds.
  fs::current_path(base / "b");
  setenv("PATH", ".", 1);
  auto [rel, rel_err] = LookPath("zn-tool");
  fs::current_path(old_cwd);
  setenv("PATH", old_path.c_str(), 1);
  fs::remove_all(base);

  EXPECT_FALSE(err);
  EXPECT_EQ(found, (base / "b" / "zn-tool").string());
  EXPECT_EQ(rel_err.Message(), "exec: \"zn-tool\": cannot run executable found relative to current directory");
  EXPECT_EQ(LookPath("").err.Message(), "exec: no command");
  EXPECT_EQ(LookPath("./x").value, "./x");  // a path is taken as given
}

}  // namespace
}  // namespace base
