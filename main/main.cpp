// The entry point: one command run per process, ending with its status.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/help/help.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/groups.h"
#include "libs/base/os/process.h"
#include "libs/base/os/signal.h"
#include "libs/base/os/staging.h"
#include "libs/base/sync/stopping.h"
#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"
#include "util/git/askpass.h"
#include "util/git/door.h"
#include "util/logging/logging.h"
#include "util/ui/prompts.h"
#include "util/ui/ui.h"
#include "version/app_version.h"

namespace {

// Set once the first interrupt is being handled; the process then ends by
// that signal, from the interrupt's own thread.
std::atomic<bool> interrupted{false};

// How long the children's process groups get to end on an interrupt
// (base::kChildStopGrace): the tool finishes what it was doing and writes
// its state first, a push is let finish; what is left then is killed. A
// second interrupt kills them and ends the program at once.
using base::kChildStopGrace;

// The signals that stop the program: an interrupt, a termination, and the
// hang-up of a closed terminal or session, which would otherwise end it in
// the middle of a step that holds a lock. A hang-up the program was started
// to ignore (nohup) stays ignored.
std::vector<int> StopSignals() {
  std::vector<int> signals = {SIGINT, SIGTERM};
  struct sigaction hup {};
  if (::sigaction(SIGHUP, nullptr, &hup) != 0 || hup.sa_handler != SIG_IGN) signals.push_back(SIGHUP);
  return signals;
}

// Clears the spinner's line and shows the cursor again. Nothing here waits:
// with standard output a full pipe or a stopped terminal, an interrupt must
// still end the program, so the sequence is written only as far as the
// output takes it at once (and what the program still buffers is dropped).
void CleanUpTerminal() { (void)base::files::WriteNow(STDOUT_FILENO, ui::InterruptCleanupSequence()); }

// Ends the process when the first word names no command, with a suggestion
// when a command name is within two edits.
void HandleErroneousCmdInput(cli::CLI& app) {
  const std::string name = app.Subcommand();
  if (name.empty() || app.Commands.count(name)) return;
  std::string suggestion;
  for (const auto& [key, factory] : app.Commands) {
    if (base::Levenshtein(name, key) <= 2) {
      suggestion = base::Sprintf(" Did you mean %q?", key);
      break;
    }
  }
  std::cerr << base::Sprintf(
      "zn-migrate has no command named %q. %s\n\nTo see all of zn-migrate's top-level commands, run:\n  "
      "zn-migrate -help\n",
      name, suggestion);
  std::cerr.flush();
  std::exit(1);
}

// Output that did not reach its file (a full disk, a closed pipe) fails the
// run, as the user would otherwise take a cut-off result for a whole one.
[[noreturn]] void Exit(int status) {
  // A run that the interrupt cut short waits here for the watcher, which
  // ends the process by the signal.
  base::stopping::ParkIfPending();
  errno = 0;
  std::cout.flush();
  const bool stdout_failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  if (stdout_failed) {
    const int e = errno;
    std::cerr << "zn-migrate: error writing standard output" << (e ? std::string(": ") + std::strerror(e) : "")
              << "\n";
    if (status == 0) status = 1;
  }
  std::cerr.flush();
  std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  // Else the next open (the log file) would take a closed standard
  // descriptor, and output meant for it would land in that file.
  base::files::OccupyClosedStdio();
  // Started by git or ssh to ask for a credential: the question goes to
  // the running program, which asks the user; nothing else happens here.
  if (std::optional<int> status = git::RunAsAskpass(argc, argv)) return *status;
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string log_name = logging::ExecutionLogName(args);

  // Every write to the terminal through the standard streams stops once
  // the interrupt is being handled.
  base::stopping::GuardStream(std::cout);
  base::stopping::GuardStream(std::cerr);
  base::stopping::Expect();
  // Before any other thread exists, so that every thread has the signals blocked.
  const std::vector<int> stops = StopSignals();
  base::SignalHub::Start(stops);
  static base::SignalSubscription watcher = base::SignalHub::Subscribe(stops, [log_name, stops](int sig) {
    if (interrupted.exchange(true)) return;
    // First of all: the command's flow goes no further than the step it is
    // in (no question, write, git operation or service request after this),
    // and prints nothing more.
    const bool settled = base::stopping::Begin();
    // The clean-up codes are for a terminal: a pipe or a file would keep
    // them as bytes among the program's output.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    // An output folder or file being written under a staging name is not
    // left behind: removed before anything here can take long (the tool's
    // grace) or a second interrupt can end the process at once.
    base::staging::RemoveAll();
    // From here a second Ctrl+C (or SIGTERM, SIGHUP) ends the process at
    // once, and kills the children's groups first: the push let finish,
    // and whatever would not stop.
    base::EndAtOnceOn(stops);
    // A question of git's being asked goes unanswered: the git run that
    // waits for it ends at once, a push too.
    git::EndQuestions();
    ui::RestoreTerminal();
    if (terminal) CleanUpTerminal();
    // Every child (git, the tool) runs in a group of its own, out of the
    // terminal's reach: it gets the signal from here, and the program ends
    // only once it and what it started have stopped (a push is let finish);
    // what has not within the grace is killed. Runs that other threads
    // would start meanwhile (the next directory's) are not started at all.
    // A hang-up is passed on as a termination: the tool, which may not
    // handle it, is to finish its work and write its state all the same.
    // A run let finish keeps the program a while: the user who pressed
    // Ctrl+C is told why, and how not to wait (a hang-up has nobody to tell).
    const auto tell = [sig](int) {
      if (sig == SIGHUP) return;
      (void)base::files::WriteNow(
          STDERR_FILENO,
          base::Sprintf("Stopping: git is let finish its write to the repository, for up to %d seconds, so that it "
                        "leaves the repository whole. Press Ctrl+C again to end it at once.\n",
                        static_cast<int>(kChildStopGrace.count())));
    };
    base::StopChildProcessGroups(sig == SIGHUP ? SIGTERM : sig, kChildStopGrace, base::AfterStop::kRefuseNew, tell);
    logging::PrintFinalLogNow(log_name);
    // Once more as the last output, only where the stop did not wait for a
    // spinner's write under way (a slow terminal): that write may have
    // hidden the cursor after the clean-up showed it.
    if (terminal && !settled) (void)base::files::WriteNow(STDOUT_FILENO, "\033[?25h");
    // Ended by the signal itself, so that a calling shell sees an
    // interrupted child (and stops its loop); its status reads 130, 143 or
    // 129.
    base::ExitBySignal(sig);
  });

  // Every git run of this run, from whichever folder it goes, works on the
  // repository the environment names from here.
  git::Door::PinRepositoryEnvironment();
  // Git starts only through the door: a command for it made elsewhere fails.
  git::Door::ReserveGit();

  commands::SharedUis uis = commands::MakeSharedUis();
  cli::CLI app;
  app.Commands = commands::Commands(uis);
  app.Name = "zn-migrate";
  app.Version = appversion::Get().Version;
  app.Autocomplete = true;
  app.AutocompleteInstall = "install-autocomplete";
  app.AutocompleteUninstall = "uninstall-autocomplete";
  app.HelpFunction = help::Func;
  app.HelpWriter = &std::cout;
  app.ErrorWriter = &std::cerr;

  for (const auto& arg : args) {
    if (arg == "-v" || arg == "-version" || arg == "--version") {
      args.insert(args.begin(), "version");
      break;
    }
  }
  app.Args = args;

  const char* comp_line = std::getenv("COMP_LINE");
  const bool completing = comp_line && comp_line[0] != '\0';
  if (!completing) HandleErroneousCmdInput(app);

  auto [status, err] = app.Run();
  if (err) {
    qvlog::L()->Error("Error running zn-migrate", "error", err);
    logging::PrintFinalLog(log_name);
    Exit(status);
  }
  if (app.IsHelp()) Exit(status);
  logging::PrintFinalLog(log_name);
  Exit(status);
}
