// The program's stop on an interrupt or a termination. The entry point's
// signal watcher begins it first thing; from then on the command's own flow
// goes no further: the shared facilities (child processes, questions,
// terminal output, file writes, git, service requests, the chain of steps)
// park the thread that calls them until the watcher has put the terminal
// back and ended the process. So a run that the user interrupted asks no
// further question, writes nothing more and reports no failure of the tool
// run the interrupt ended, without any command checking for it; what it
// leaves is what its finished steps wrote.
//
// Where a thread parks (keep this list whole; a facility that reaches
// outside the process parks before it acts, and after a wait that an
// interrupt may have cut short):
//   - commands/common/chain.h: before each step of a command's chain;
//     commands/execute/runner.cpp: before each runner of `execute`.
//   - libs/base/os/process.cpp RunCommand: before a child process starts,
//     after it ended, and (ParkIfComing) after one that ended as
//     interrupted, by a signal that may bring the stop too.
//   - libs/base/os/files.cpp: every open for writing (OpenRegular,
//     OpenNoFollow and the writers over them), WriteFile, LinkWhole,
//     RemoveFile, Chmod, MkdirAll, MkdirAllNoFollow; WriteDirsWhole on entry
//     and before it makes or places its staging folders; staging.cpp:
//     before a temporary is listed, and RemoveLeftovers (the watcher
//     removes every listed temporary: staging::RemoveAll). Production code
//     writes, removes, renames and links files through these alone:
//     tests/checks/raw_writes.py, run by CTest, names any other call that
//     does.
//   - libs/base/os/signal.cpp: at the end of the last SignalHold, when a
//     signal waits (ParkIfComing), so that the held step is the run's
//     last. The holds: WriteFile (whole) and LinkWhole, from the staging
//     file's making to its rename, and WriteDirsWhole (files.cpp), and
//     prepare's migration folder writer (commands/prepare/
//     migration_config.cpp).
//   - util/git/git_util.cpp: before each change to a repository (Change),
//     which then holds the signals while it takes and releases its locks
//     (Add, Checkout, Commit, RemoveFromIndex, the reference update after a
//     push);
//     system/git_ops.cpp CreateCommit holds them from staging through the
//     commit. A SignalHold begun while the stop is handled waits for good,
//     so such a step either finishes before the stop or never begins.
//   - libs/cleanhttp/transport.cpp: before a request goes out and after its
//     answer came.
//   - util/ui/ui.cpp: before a question and after its answer, before each
//     line through Output and Error.
//   - terminal output: the standard streams (GuardStream, main/main.cpp),
//     the log's writes to them (libs/qvlog/qvlog.cpp) and the spinner
//     (util/ui/spinner.cpp, which leaves its frame out instead) pass an
//     OutputGate.
//   - main/main.cpp Exit: before the process ends with the run's status.
// The watcher itself waits, in StopChildProcessGroups (process.cpp), for
// the process group of every child (git, the tool: each has one of its own)
// to be gone before the process ends, and kills what is left after its
// grace; a run that writes the repository (system/git_ops.cpp: the push,
// Command::finish_on_stop) is not passed the signal, as git cut short just
// after it made a lock file leaves it behind. A second signal kills every
// group at once (EndAtOnceOn, signal.h).
//
// In a process whose stop never begins (a unit test, a program without the
// watcher) nothing here parks or waits.
#pragma once

#include <chrono>
#include <ostream>

namespace base::stopping {

// Says that a watcher will begin the stop when a signal comes (the entry
// point, before the signal can arrive). Only then does ParkIfComing wait.
void Expect();

// Begins the stop (the watcher, first thing). Returns once terminal output
// that was under way has been written, or after `wait` should it hang (a
// full pipe, a stopped terminal): the watcher must still get to its end.
// False in the latter case: that output may still land after what the
// watcher writes.
bool Begin(std::chrono::milliseconds wait = std::chrono::milliseconds(500));

// Whether the stop has begun.
bool Pending();

// Parks the calling thread for good once the stop has begun (the process
// ends around it); returns at once otherwise. The thread that began the
// stop is never parked, so the watcher's own clean-up goes through the
// same facilities.
void ParkIfPending();

// For a step that saw a sign of an interrupt (a child that a terminal's
// Ctrl+C ended along with the program): when a watcher is expected, waits
// up to `within` for the stop to begin, and parks then. Returns when none
// began.
void ParkIfComing(std::chrono::milliseconds within = std::chrono::seconds(1));

// Held around one piece of terminal output: Begin waits for it to be
// written, and once the stop has begun it is closed (the output is to be
// left out). Writes that must not block the thread (a spinner) test it;
// the others call ParkIfPending when it is closed.
class OutputGate {
 public:
  OutputGate();
  ~OutputGate();
  OutputGate(const OutputGate&) = delete;
  OutputGate& operator=(const OutputGate&) = delete;
  explicit operator bool() const { return open_; }

 private:
  bool open_ = false;
  bool held_ = false;
};

// Puts a buffer in front of `stream`'s own, through which every write
// passes an OutputGate and parks the writer once the stop has begun: for
// the standard output and error streams, which the commands write to from
// many places. Call once per stream, before other threads use it.
void GuardStream(std::ostream& stream);

}  // namespace base::stopping
