// Child processes: run a program with arguments, environment and working
// directory; feed its standard input; capture its output or stream it line
// by line; end it when a context ends. A started child is always reaped.
//
//   base::Command cmd;
//   cmd.path = "zarnith";
//   cmd.args = {"workspace", "list"};
//   cmd.dir = "network";
//   cmd.stdout_to = base::Output::Capture();
//   auto r = base::RunCommand(ctx, cmd);
//   if (r.err) ...;  // e.g. "exit status 1"; r.stderr_text holds the reason
//
// Git is no program to start here: it is run through git's door
// (util/git/door.h), which checks what git reads first and decides each
// run's access. The program reserves git for the door (ReserveProgram), so
// that a command for git made anywhere else fails before anything starts.
//
// Output is read by the running thread with poll(), so a child that writes a
// lot to both streams never blocks, and line callbacks of both streams run
// one at a time in the thread that called RunCommand (never concurrently).
#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "libs/base/sync/context.h"
#include "libs/base/core/error.h"

namespace base {

// Wrapped by the start error of a program name not found on PATH.
extern const Error ErrNotFound;  // "executable file not found in $PATH"
// "not started: the program is stopping" (see StopChildProcessGroups).
extern const Error ErrStopping;

// Wrapped by the start error of a command for a reserved program that
// does not carry the program's pass (see ReserveProgram).
extern const Error ErrReservedProgram;  // "program reserved to its owner"

// The right to start a reserved program: made only by ReserveProgram, for
// its owner to put on each command it makes. The default is no pass.
class ProgramPass {
 public:
  ProgramPass() = default;

 private:
  friend ProgramPass ReserveProgram(std::string_view name);
  friend class ProgramReservations;
  explicit ProgramPass(int id) : id_(id) {}
  int id_ = 0;
};

// Reserves the program `name` (as found on PATH now) to the caller for the
// rest of the process: from then on a command that would start it fails
// with ErrReservedProgram unless it carries the pass returned. The program
// is recognised as exec would find it (PATH, then the file a link or a
// relative path names, and through `env`, past its options and NAME=VALUE
// words), or by a program file of that name anywhere, at each start, so
// that no spelling of it, nor a name made at run time, passes. Reserving
// a name twice is a programming error.
ProgramPass ReserveProgram(std::string_view name);

// A program that could not be found or started:
// `exec: "nosuch": executable file not found in $PATH`,
// `fork/exec ./tool: permission denied`, `chdir dir: no such file or directory`.
class ExecError : public ErrorNode {
 public:
  ExecError(std::string message, Error cause) : message_(std::move(message)), cause_(std::move(cause)) {}
  std::string Message() const override { return message_; }
  Error Cause() const override { return cause_; }

 private:
  std::string message_;
  Error cause_;
};

// A child that ended unsuccessfully: "exit status 1", "signal: killed",
// "signal: interrupt", "signal: terminated" ...
class ExitError : public ErrorNode {
 public:
  ExitError(int exit_code, int signal) : exit_code_(exit_code), signal_(signal) {}
  std::string Message() const override;
  // The exit status; -1 when ended by a signal.
  int ExitCode() const { return exit_code_; }
  // The ending signal; 0 when the child exited.
  int Signal() const { return signal_; }

 private:
  int exit_code_;
  int signal_;
};

// Where a child's standard output or error goes. The default discards it
// (the child writes to /dev/null).
struct Output {
  // Keep the whole stream in the result (stdout_text / stderr_text).
  bool capture = false;
  // Called for each line, its "\n" included; a last piece without "\n" is
  // delivered when the stream ends. An error stops the calls for this stream
  // (the rest is still read, so the child never blocks) and is reported as
  // RunResult::output_err.
  std::function<Error(std::string_view line)> on_line;
  // When not 0: a line longer than this reaches on_line in pieces of at
  // most this many bytes, only the last with the "\n", so that an endless
  // line is never held whole.
  size_t max_line = 0;
  // When not 0: the capture keeps no more than this many bytes. A stream
  // that goes beyond is no answer anyone meant: the capture stops there
  // and the run reports ErrOutputTooLarge as RunResult::output_err (the rest
  // is still read, so the child never blocks).
  size_t max_capture = 0;
  // The child writes to this descriptor directly (not closed by the run);
  // excludes capture and on_line.
  int fd = -1;

  static Output Discard() { return {}; }
  static Output Capture() {
    Output o;
    o.capture = true;
    return o;
  }
  static Output Lines(std::function<Error(std::string_view)> fn) {
    Output o;
    o.on_line = std::move(fn);
    return o;
  }
  static Output Fd(int fd) {
    Output o;
    o.fd = fd;
    return o;
  }
  // The parent's own descriptor 1 or 2.
  static Output Inherit(int which) { return Fd(which); }
};

struct Command {
  // A name searched on PATH (of this process), or a path holding a "/".
  std::string path;
  // The arguments after the program name.
  std::vector<std::string> args;
  // The child's whole environment as "NAME=value" entries; absent: this
  // process's environment. See Environ() and EnvWith().
  std::optional<std::vector<std::string>> env;
  // Working directory; empty: this process's.
  std::string dir;

  // Standard input: the text `stdin_text` when set, else the descriptor
  // `stdin_fd` when not -1 (not closed by the run), else /dev/null.
  std::optional<std::string> stdin_text;
  int stdin_fd = -1;

  Output stdout_to;
  Output stderr_to;
  // Standard error goes where standard output goes, interleaved in the
  // order the child writes (stderr_to is then ignored).
  bool merge_stderr = false;

  // Every child runs in a session, and so a process group, of its own: a
  // terminal's Ctrl+C, a signal to the program's group and a hang-up reach
  // the program alone, which passes them on to each group whole
  // (StopChildProcessGroups). With no controlling terminal, a child that
  // would ask there (git for a password, ssh for a passphrase) fails at
  // once instead of being stopped by the terminal for good. The kernel
  // kills the child with SIGKILL should this process die while it runs.
  // When the child ends, what it left running in its group is sent SIGTERM
  // (or, during a stop, the stop's signal) and the run ends once that has
  // gone too, or is killed with SIGKILL after `wait_delay`.

  // When the context ends while the child runs: send `cancel_signal`, to the
  // child's whole group when `signal_group` is set, else to the child only;
  // if it still runs `wait_delay` later, kill its group with SIGKILL.
  // Once the child has ended, its output pipes are read for at most
  // `wait_delay` more and then closed, so that a process it left behind
  // holding them (a daemon) does not keep the run waiting.
  int cancel_signal = SIGINT;
  bool signal_group = true;
  std::chrono::nanoseconds wait_delay = std::chrono::seconds(60);

  // For a child that writes the repository it works in (a `git push`):
  // StopChildProcessGroups does not pass it the stop's signal, so that it
  // is not cut short while it holds a lock there; its group is let finish
  // up to the stop's limit and then killed whole.
  bool finish_on_stop = false;

  // The pass of a reserved program (ReserveProgram); none for any other.
  ProgramPass pass;

  // Called with the child's process id once it runs (in the calling thread;
  // an exception it throws is ignored, so the child is still waited for).
  std::function<void(int pid)> on_start;

  // The program and its arguments joined by blanks, for log lines.
  std::string String() const;
};

// The cause of a capture that went beyond Output::max_capture.
extern const Error ErrOutputTooLarge;  // "output too large"

struct RunResult {
  // Whether a child was started.
  bool started = false;
  // The exit status; -1 when the child was ended by a signal or never ran.
  int exit_code = -1;
  // No error for exit status 0. Otherwise: the context's error when it had
  // ended before the start (no child), an ExecError when the start failed,
  // an ExitError when the child failed, or the context's error for a child
  // that exited with status 0 after it had been signalled on cancellation.
  Error err;
  // The context's error when the context ended before the child did.
  Error context_err;
  // The first error returned by a line callback, or of a capture over its
  // limit.
  Error output_err;
  // The captured streams (Output::capture).
  std::string stdout_text;
  std::string stderr_text;
};

// Runs `cmd` to its end. Never throws; always reaps the child it starts.
RunResult RunCommand(const Context& ctx, const Command& cmd);

// RunCommand on a thread of its own, for callers that do something between
// the start and the end (the output still goes to the Command's Outputs,
// whose callbacks then run on that thread).
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Waits for the child when it was started and not waited for.
  ~Process();

  // Starts the child; returns once it runs, with no error, or with the
  // start failure (or the context's error when it had already ended).
  // Starting twice is a programming error.
  Error Start(const Context& ctx, Command cmd);
  // Waits for the end; the result of the run (also of a failed start).
  RunResult Wait();
  // The child's process id; 0 when it did not start.
  int Pid() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false, start_known_ = false;
  int pid_ = 0;
  Error start_err_;
  RunResult result_;
  std::thread thread_;
};

// The children's groups (see Command) get no signal a terminal or a sender
// aims at the program's group; an interrupted program has to pass it on.
// While a child's group has a process in it, it is listed here.
//
// Sends `sig` to every listed group, except those let finish
// (Command::finish_on_stop), waits until each group is gone or `grace` has
// passed, then kills what is left of them, those let finish included, with
// SIGKILL. A group let finish whose child waits to open a FIFO is in no
// write it could leave half done: it gets `sig` as soon as that is seen. A
// group listed while it waits (a run that was starting, or one that
// another thread starts next) gets `sig` at once (or is let finish) and is
// waited for too; so does what a child let finish leaves when it ends.
// Gives the number of groups signalled. Safe to call from any thread while
// the runs go on (their own threads reap the children).
//
// kRefuseNew is for a program that ends after the stop: from the call on, no
// run is started (it fails with ErrStopping), and one that was being
// started meanwhile is listed before the call takes its list, so that no
// run outlives the program.
//
// `let_finish`, when given, is called once the list is taken, with the
// number of groups let finish, should there be any: the user, who pressed
// Ctrl+C, is to know why the program does not end at once.
enum class AfterStop { kAllowNew, kRefuseNew };
int StopChildProcessGroups(int sig, std::chrono::milliseconds grace, AfterStop after = AfterStop::kAllowNew,
                           const std::function<void(int)>& let_finish = nullptr);

// Kills every listed group with SIGKILL at once and waits for nothing: for
// a program that ends this moment (a second interrupt). Async-signal-safe,
// so that a signal handler may call it.
void KillChildProcessGroupsNow();

// The full path of program `name` as the run would find it: a name holding
// "/" is returned as given; otherwise the first executable regular file in
// PATH. Errors: the ExecError `exec: "name": executable file not found in $PATH`.
Result<std::string> LookPath(std::string_view name);

// This process's environment, in order. Like any reading of the
// environment it must not race with setenv in another thread.
std::vector<std::string> Environ();
// `base` with each "NAME=value" of `changes` replacing the entry of the same
// name (or appended), and each bare "NAME" removing it.
std::vector<std::string> EnvWith(std::vector<std::string> base, const std::vector<std::string>& changes);

}  // namespace base
