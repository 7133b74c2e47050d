#include "util/ui/ui.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <streambuf>

namespace ui {
namespace {

// An input whose reads wait until text is fed, as a terminal's do.
class BlockingBuf : public std::streambuf {
 public:
  void Feed(const std::string& s) {
    std::lock_guard<std::mutex> g(mu_);
    pending_ += s;
    cv_.notify_all();
  }

 protected:
  int_type underflow() override {
    std::unique_lock<std::mutex> g(mu_);
    cv_.wait(g, [&] { return !pending_.empty(); });
    cur_ = pending_;
    pending_.clear();
    setg(cur_.data(), cur_.data(), cur_.data() + cur_.size());
    return traits_type::to_int_type(cur_[0]);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string pending_, cur_;
};

// A terminal that records what was done to it; ReadLine waits for Feed.
class FakeTerminal : public Terminal {
 public:
  bool is_terminal = true;
  base::Error disable_err;
  int disabled = 0, restored = 0;
  bool echo_off = false;

  bool IsTerminal(int) override { return is_terminal; }
  base::Error DisableEcho(int) override {
    if (disable_err) return disable_err;
    ++disabled;
    echo_off = true;
    return {};
  }
  base::Error RestoreEcho(int) override {
    ++restored;
    echo_off = false;
    return {};
  }
  // As the real terminal's: a stop ends the reads under way or asked for
  // when it comes, not one asked for after it.
  base::Result<std::string> ReadLine(int, unsigned asked) override {
    std::unique_lock<std::mutex> g(mu_);
    cv_.wait(g, [&] { return fed_ || stops_ != asked; });
    if (stops_ != asked) return {"", ErrQuestionEnded};
    fed_ = false;
    return {line_, err_};
  }
  void StopReading() override {
    ++stopped;
    std::lock_guard<std::mutex> g(mu_);
    ++stops_;
    cv_.notify_all();
  }
  unsigned Stops() override {
    std::lock_guard<std::mutex> g(mu_);
    return stops_;
  }
  std::atomic<int> stopped{0};
  void Feed(std::string line, base::Error err = {}) {
    std::lock_guard<std::mutex> g(mu_);
    line_ = std::move(line);
    err_ = std::move(err);
    fed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fed_ = false;
  unsigned stops_ = 0;
  std::string line_;
  base::Error err_;
};

// Delivers the interrupt at once when `fire` is set, and counts the
// registrations still alive.
struct FakeInterrupts {
  bool fire = false;
  std::shared_ptr<int> live = std::make_shared<int>(0);
  InterruptRegistrar Registrar() {
    return [this](base::Channel<int> ch) -> std::shared_ptr<void> {
      if (fire) ch.TrySend(2);
      ++*live;
      auto live_count = live;
      return std::shared_ptr<void>(new int(0), [live_count](void* p) {
        --*live_count;
        delete static_cast<int*>(p);
      });
    };
  }
};

BasicUi MakeUi(std::istream& in, std::ostream& out, FakeTerminal* term, FakeInterrupts* intr) {
  BasicUi u;
  u.Reader = &in;
  u.Writer = &out;
  u.Term = term;
  u.Interrupts = intr->Registrar();
  return u;
}

TEST(BasicUi, AskReadsOneLine) {
  struct Case {
    std::string input;
    std::string answer;
    base::Error err;
  };
  const Case cases[] = {
      {"answer\r\n", "answer", {}}, {"  spaced  \n", "  spaced  ", {}},
      {"two\r\r\n", "two", {}},     {"\n", "", {}},
      {"partial", "", ErrEOF},      {"", "", ErrEOF},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    FakeTerminal term;
    FakeInterrupts intr;
    BasicUi u = MakeUi(in, out, &term, &intr);
    auto [answer, err] = u.Ask("Name?");
    EXPECT_EQ(answer, c.answer) << c.input;
    EXPECT_EQ(err, c.err) << c.input;
    EXPECT_EQ(out.str(), "Name? ");
    EXPECT_EQ(*intr.live, 0) << "the interrupt registration ends with the question";
  }
}

TEST(BasicUi, AnswersArrivingTogetherAreKept) {
  std::istringstream in("yes\nno\n");
  std::ostringstream out;
  FakeTerminal term;
  FakeInterrupts intr;
  // Two interfaces on one input, as the prompts make a fresh one per question.
  BasicUi first = MakeUi(in, out, &term, &intr);
  BasicUi second = MakeUi(in, out, &term, &intr);
  EXPECT_EQ(first.Ask("1?").value, "yes");
  EXPECT_EQ(second.Ask("2?").value, "no");
  EXPECT_EQ(first.Ask("3?").err, ErrEOF);
}

TEST(BasicUi, SecretWithoutTerminalReadsTheReader) {
  std::istringstream in("hunter2\n");
  std::ostringstream out;
  FakeTerminal term;
  term.is_terminal = false;
  FakeInterrupts intr;
  BasicUi u = MakeUi(in, out, &term, &intr);
  auto [answer, err] = u.AskSecret("Token:");
  EXPECT_FALSE(err);
  EXPECT_EQ(answer, "hunter2");
  EXPECT_EQ(term.disabled, 0);
}

TEST(BasicUi, SecretOnTerminalRestoresEchoOnEveryPath) {
  struct Case {
    const char* title;
    std::string line;
    base::Error read_err;
    bool interrupt;
    std::string want_answer;
    base::Error want_err;
    std::string want_out;
  };
  const base::Error boom = base::Error::New("read failed");
  const Case cases[] = {
      {"answer", "s3cret\r", {}, false, "s3cret", {}, "Token: \n"},
      {"read error", "", boom, false, "", boom, "Token: "},
      {"interrupted", "", {}, true, "", ErrInterrupted, "Token: \n"},
  };
  for (const auto& c : cases) {
    std::istringstream in("from reader\n");
    std::ostringstream out;
    FakeTerminal term;
    FakeInterrupts intr;
    intr.fire = c.interrupt;
    BasicUi u = MakeUi(in, out, &term, &intr);
    if (!c.interrupt) term.Feed(c.line, c.read_err);
    auto [answer, err] = u.AskSecret("Token:");
    EXPECT_EQ(answer, c.want_answer) << c.title;
    EXPECT_EQ(err, c.want_err) << c.title;
    EXPECT_EQ(out.str(), c.want_out) << c.title;
    EXPECT_EQ(term.disabled, 1) << c.title;
    EXPECT_FALSE(term.echo_off) << c.title;
    if (c.interrupt) {
      // The abandoned read goes on; the next question takes its line.
      intr.fire = false;
      term.Feed("late");
      EXPECT_EQ(u.AskSecret("Again:").value, "late");
      EXPECT_EQ(term.disabled, 2);
      EXPECT_FALSE(term.echo_off);
    }
  }

  std::istringstream in;
  std::ostringstream out;
  FakeTerminal term;
  term.disable_err = base::Error::New("not a tty");
  FakeInterrupts intr;
  BasicUi u = MakeUi(in, out, &term, &intr);
  EXPECT_EQ(u.AskSecret("Token:").err, term.disable_err);
}

TEST(BasicUi, InterruptedQuestionLeavesItsReadToTheNextOne) {
  BlockingBuf buf;
  std::istream in(&buf);
  std::ostringstream out;
  FakeTerminal term;
  FakeInterrupts intr;
  intr.fire = true;
  BasicUi u = MakeUi(in, out, &term, &intr);
  auto [answer, err] = u.Ask("Continue?");
  EXPECT_EQ(err, ErrInterrupted);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(out.str(), "Continue? \n");

  intr.fire = false;
  buf.Feed("late\n");
  // Let the abandoned read finish before the next question starts: its line
  // must still reach that question.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(u.Ask("Again?").value, "late");
}

TEST(BasicUi, AQuestionEndsWithItsAsker) {
  // Git's helper that asked has gone (killed, or ended by ssh): the prompt
  // does not wait for an answer nobody takes, and what is typed afterwards
  // goes to the next question, not to the one that ended.
  for (const bool secret : {true, false}) {
    SCOPED_TRACE(secret ? "hidden" : "plain");
    BlockingBuf buf;
    std::istream in(&buf);
    std::ostringstream out;
    FakeTerminal term;
    FakeInterrupts intr;
    BasicUi u = MakeUi(in, out, &term, &intr);
    auto [ctx, cancel] = base::WithCancel(base::Background());
    std::thread asker_gone([cancel = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancel();
    });
    base::Result<std::string> r;
    {
      QuestionsEndWith ends(ctx);
      r = secret ? u.AskSecret("Password:") : u.Ask("Username:");
    }
    asker_gone.join();
    EXPECT_EQ(r.err, ErrQuestionEnded);
    EXPECT_EQ(r.value, "");
    EXPECT_EQ(out.str(), secret ? "Password: \n" : "Username: \n");
    EXPECT_FALSE(term.echo_off);
    EXPECT_EQ(term.stopped, secret ? 1 : 0);
    // The next question, with no end set, reads afresh.
    if (secret) {
      std::thread typed([&term] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        term.Feed("next");
      });
      EXPECT_EQ(u.AskSecret("Again:").value, "next");
      typed.join();
    } else {
      buf.Feed("next\n");
      EXPECT_EQ(u.Ask("Again:").value, "next");
    }
  }
}

// An interface with its Warn open, as the commands' reporter has it.
template <class U>
struct WarnOpen : U {
  using U::Warn;
};

TEST(BasicUi, MessageStreams) {
  std::ostringstream out, errs;
  std::istringstream in;
  WarnOpen<BasicUi> u;
  u.Reader = &in;
  u.Writer = &out;
  u.Output("o");
  u.Info("i");
  u.Error("e-without-error-writer");
  u.ErrorWriter = &errs;
  u.Error("e");
  u.Warn("w");
  EXPECT_EQ(out.str(), "o\ni\ne-without-error-writer\n");
  EXPECT_EQ(errs.str(), "e\nw\n");
}

TEST(ColoredUi, Colouring) {
  struct Case {
    const char* title;
    bool color_on;
    UiColor color;
    std::string want;
  };
  const Case cases[] = {
      {"fresh record", true, UiColor{}, "\x1b[0mmsg\x1b[0m"},
      {"red", true, kUiColorRed, "\x1b[91mmsg\x1b[0m"},
      {"bold", true, UiColor{94, true}, "\x1b[94;1mmsg\x1b[0;22m"},
      {"no colour code", true, kUiColorNone, "msg"},
      {"colour off", false, kUiColorRed, "msg"},
  };
  for (const auto& c : cases) {
    SetColorEnabled(c.color_on);
    std::istringstream in("a\n");
    std::ostringstream out, errs;
    auto basic = std::make_shared<BasicUi>();
    basic->Reader = &in;
    basic->Writer = &out;
    basic->ErrorWriter = &errs;
    basic->Interrupts = nullptr;
    WarnOpen<ColoredUi> cu;
    cu.OutputColor = cu.InfoColor = cu.ErrorColor = cu.WarnColor = c.color;
    cu.Ui = basic;
    cu.Output("msg");
    cu.Info("msg");
    cu.Error("msg");
    cu.Warn("msg");
    auto [answer, err] = cu.Ask("msg");
    EXPECT_EQ(answer, "a");
    EXPECT_EQ(out.str(), c.want + "\n" + c.want + "\n" + c.want + " ") << c.title;
    EXPECT_EQ(errs.str(), c.want + "\n" + c.want + "\n") << c.title;
  }
}

TEST(Color, Rule) {
  struct Case {
    std::string no_color, term;
    bool tty, want;
  };
  const Case cases[] = {
      {"", "xterm-256color", true, true}, {"1", "xterm", true, false}, {"", "dumb", true, false},
      {"", "xterm", false, false},        {"", "", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorAllowed(c.no_color, c.term, c.tty), c.want) << c.no_color << "/" << c.term << "/" << c.tty;
  }
}

TEST(RealTerminal, EchoOffAndBackOnAPseudoTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  auto echo_on = [&] {
    struct termios t {};
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    return (t.c_lflag & ECHO) != 0;
  };
  Terminal& term = RealTerminal();
  ASSERT_TRUE(term.IsTerminal(slave));
  ASSERT_TRUE(echo_on());

  EXPECT_FALSE(term.DisableEcho(slave));
  EXPECT_FALSE(echo_on());
  ASSERT_EQ(::write(master, "pw\n", 3), 3);
  auto [line, err] = term.ReadLine(slave, term.Stops());
  EXPECT_FALSE(err);
  EXPECT_EQ(line, "pw");
  // Not in the string's inner buffer, which a move would leave behind.
  EXPECT_GT(line.capacity(), std::string().capacity());
  // Longer than the buffer it starts with: read whole all the same.
  const std::string long_line(1000, 'x');
  std::thread feed([&] { ASSERT_EQ(::write(master, (long_line + "\n").data(), long_line.size() + 1), 1001); });
  EXPECT_EQ(term.ReadLine(slave, term.Stops()).value, long_line);
  feed.join();
  EXPECT_FALSE(term.RestoreEcho(slave));
  EXPECT_TRUE(echo_on());

  // A read that is stopped ends without a line; a later one is not stopped.
  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    term.StopReading();
  });
  EXPECT_EQ(term.ReadLine(slave, term.Stops()).err, ErrQuestionEnded);
  stop.join();
  ASSERT_EQ(::write(master, "after\n", 6), 6);
  EXPECT_EQ(term.ReadLine(slave, term.Stops()).value, "after");
  // A stop that comes after the read was asked for but before it began
  // (its thread slow to start) ends it all the same: the line typed next
  // is left for the next question, not taken by a read nobody waits for.
  const unsigned asked = term.Stops();
  term.StopReading();
  ASSERT_EQ(::write(master, "next\n", 5), 5);
  EXPECT_EQ(term.ReadLine(slave, asked).err, ErrQuestionEnded);
  EXPECT_EQ(term.ReadLine(slave, term.Stops()).value, "next");

  // The interrupt clean-up puts the terminal back too.
  EXPECT_FALSE(term.DisableEcho(slave));
  RestoreTerminal();
  EXPECT_TRUE(echo_on());
  EXPECT_FALSE(term.RestoreEcho(slave)) << "nothing left to restore is fine";

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(term.IsTerminal(fds[0]));
  EXPECT_TRUE(term.DisableEcho(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace ui
