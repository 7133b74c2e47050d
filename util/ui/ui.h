// The terminal interface every command talks to the user through: lines of
// output, information, warnings and errors, and questions read from input.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"
#include "libs/base/sync/channel.h"
#include "libs/base/sync/context.h"

namespace cmdcommon {
struct Reporter;
}

namespace ui {

class Ui {
 public:
  virtual ~Ui() = default;
  virtual base::Result<std::string> Ask(std::string_view query) = 0;
  // As Ask, typed without echo when standard input is a terminal.
  virtual base::Result<std::string> AskSecret(std::string_view query) = 0;
  virtual void Error(std::string_view message) = 0;
  virtual void Info(std::string_view message) = 0;
  virtual void Output(std::string_view message) = 0;

 protected:
  // A command shows a warning only through its reporter
  // (commands/common/report.h), which decides the log line beside it; a
  // bare call from anywhere else does not compile. An interface that wraps
  // another hands the warning on.
  virtual void Warn(std::string_view message) = 0;

 private:
  friend struct cmdcommon::Reporter;
  friend class ColoredUi;
};

// What hidden input needs of the terminal, so tests can stand in for it.
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual bool IsTerminal(int fd) = 0;
  // Switches echo off, keeping the earlier state for RestoreEcho (and for
  // RestoreTerminal, should the process end first).
  virtual base::Error DisableEcho(int fd) = 0;
  // Puts the kept state back; harmless when nothing is kept.
  virtual base::Error RestoreEcho(int fd) = 0;
  // One line from `fd` without its line feed; the end of input before a
  // line feed is an error. The line may be a secret: no copy of it is left
  // in memory but the one returned, held in memory of its own (not the
  // string's inner buffer, which a move would leave behind).
  // `asked` is Stops() when the read was asked for: a stop since then ends
  // it, though it began after the stop (its thread was slow to start).
  virtual base::Result<std::string> ReadLine(int fd, unsigned asked) = 0;
  // Ends a ReadLine under way, or asked for, with an error; what it had
  // read is zeroed, not returned. One asked for later is not stopped.
  virtual void StopReading() {}
  // How many times StopReading has been called.
  virtual unsigned Stops() { return 0; }
};
// The real terminal (termios on the descriptor).
Terminal& RealTerminal();

// Puts back any terminal state a hidden question changed. The interrupt
// clean-up calls it; it also runs at process exit.
void RestoreTerminal();

// Registers `ch` for the interrupt until the returned handle is dropped.
using InterruptRegistrar = std::function<std::shared_ptr<void>(base::Channel<int> ch)>;
// SIGINT through the process's signal hub (nothing while the hub is not
// running).
InterruptRegistrar SignalInterrupts();

// The error of an interrupted question: "interrupted".
extern const base::Error ErrInterrupted;
// The end of input before a line feed: "EOF".
extern const base::Error ErrEOF;
// The error of a question ended by QuestionsEndWith: "the question has no
// asker any more".
extern const base::Error ErrQuestionEnded;

// While it lives, a question this thread asks ends as soon as `ctx` does
// (its asker has gone): it gives ErrQuestionEnded, the terminal is put back
// and a hidden read is stopped, so that nothing typed later is taken.
class QuestionsEndWith {
 public:
  explicit QuestionsEndWith(base::Context ctx);
  ~QuestionsEndWith();
  QuestionsEndWith(const QuestionsEndWith&) = delete;
  QuestionsEndWith& operator=(const QuestionsEndWith&) = delete;

 private:
  base::Context ctx_;
  const base::Context* previous_;
};

// The plain variant. Reader and Writer must be set; ErrorWriter defaults to
// Writer.
class BasicUi : public Ui {
 public:
  std::istream* Reader = nullptr;
  std::ostream* Writer = nullptr;
  std::ostream* ErrorWriter = nullptr;
  // Where the interrupt comes from and what hides input; tests replace them.
  InterruptRegistrar Interrupts = SignalInterrupts();
  Terminal* Term = &RealTerminal();
  int InputFd = 0;  // the descriptor standard input is read through for hidden input

  base::Result<std::string> Ask(std::string_view query) override { return Read(query, false); }
  base::Result<std::string> AskSecret(std::string_view query) override { return Read(query, true); }
  void Error(std::string_view message) override;
  void Info(std::string_view message) override { Output(message); }
  void Output(std::string_view message) override;

 protected:
  void Warn(std::string_view message) override { Error(message); }

 private:
  base::Result<std::string> Read(std::string_view query, bool secret);
};

// An ANSI select-graphic-rendition code (-1: no colouring; 0 is reset, a
// real code) and whether to add bold.
struct UiColor {
  int Code = 0;
  bool Bold = false;
};
inline constexpr UiColor kUiColorNone{-1, false};
inline constexpr UiColor kUiColorRed{91, false};
inline constexpr UiColor kUiColorGreen{92, false};
inline constexpr UiColor kUiColorYellow{93, false};
inline constexpr UiColor kUiColorBlue{94, false};

// Colours every kind of message and hands it to the wrapped interface.
class ColoredUi : public Ui {
 public:
  UiColor OutputColor;
  UiColor InfoColor;
  UiColor ErrorColor;
  UiColor WarnColor;
  std::shared_ptr<::ui::Ui> Ui;

  base::Result<std::string> Ask(std::string_view query) override;
  base::Result<std::string> AskSecret(std::string_view query) override;
  void Error(std::string_view message) override;
  void Info(std::string_view message) override;
  void Output(std::string_view message) override;

 protected:
  void Warn(std::string_view message) override;
};

// `text` in `color`: ESC "[" code (";1") "m" text ESC "[0" (";22") "m";
// unchanged for code -1 or while colour output is off.
std::string Colorize(std::string_view text, UiColor color);

// Whether colour output is on: off when NO_COLOR is non-empty, TERM is
// "dumb" or standard output is not a terminal; decided on first use. Every
// escape that only colours (messages, prompts, tables, the spinner) goes
// through Colorize and so follows this one decision.
bool ColorEnabled();
// The rule itself, for given facts.
bool ColorAllowed(std::string_view no_color, std::string_view term, bool stdout_is_terminal);
// Overrides the decision (tests).
void SetColorEnabled(bool on);

}  // namespace ui
