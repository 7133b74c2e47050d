// The entry point: one command run per process, ending with its status.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/help/help.h"
#include "libs/base/os/files.h"
#include "libs/base/core/format.h"
#include "libs/base/os/signal.h"
#include "libs/base/core/text.h"
#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"
#include "util/logging/logging.h"
#include "util/ui/prompts.h"
#include "util/ui/ui.h"
#include "version/app_version.h"

namespace {

// The name a run is logged under: "help" without arguments, else the first
// hyphen-joined prefix of the arguments that names a logged command.
std::string ExecutionLogName(const std::vector<std::string>& args) {
  if (args.empty()) return "help";
  std::string prefix;
  for (const auto& arg : args) {
    std::string candidate = prefix.empty() ? arg : prefix + "-" + arg;
    if (candidate == "prepare" || candidate == "execute" || candidate == "modules-create") return candidate;
    prefix = candidate;
  }
  return "";
}

// Clears the spinner's line and shows the cursor again.
void HandleInterrupts(const std::string& log_name) {
  std::fflush(stdout);
  (void)base::files::WriteAll(STDOUT_FILENO, ui::InterruptCleanupSequence());
  logging::PrintFinalLog(log_name);
}

// Ends the process when the first word names no command, with a suggestion
// when a command name is within two edits.
void HandleErroneousCmdInput(cli::CLI& app, bool completing) {
  const std::string name = app.Subcommand();
  if (completing || name.empty() || app.Commands.count(name)) return;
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

[[noreturn]] void Exit(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string log_name = ExecutionLogName(args);

  // Before any other thread exists, so that every thread has the signals blocked.
  base::SignalHub::Start({SIGINT, SIGTERM});
  static std::atomic<bool> interrupted{false};
  static base::SignalSubscription watcher = base::SignalHub::Subscribe({SIGINT, SIGTERM}, [log_name](int sig) {
    if (interrupted.exchange(true)) return;
    ui::RestoreTerminal();
    HandleInterrupts(log_name);
    // An interrupted run is not a success: report it as the shell would.
    ::_exit(128 + sig);
  });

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
  if (!completing) HandleErroneousCmdInput(app, completing);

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
