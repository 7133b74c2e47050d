/*
 * Prints the program's version and platform through Ui, which must be set before Run is called.
 * Run first parses its arguments, returning 1 with a message if that fails and 0 after printing.
 * Help and Synopsis rebuild fixed texts at each call and also leave them in public fields.
 */
#include "commands/version/version_command.h"

#include "libs/base/flag/flag.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "version/app_version.h"

namespace version_command {

std::string Command::Help() {
  HelpText = std::string(base::TrimSpace(
      "Usage: zn-migrate [global options] version [options]\n\n"
      "  Displays the version of Zarnith Migrate for Community Edition."));
  return HelpText;
}

std::string Command::Synopsis() {
  SynopsisText = "Show the current version of Zarnith Migrate.";
  return SynopsisText;
}

int Command::Run(const std::vector<std::string>& args) {
  RunCalled = true;
  RunArgs = args;
  base::FlagSet flags("version", base::ErrorHandling::kContinueOnError);
  // Discards what the flag set would print itself, so that messages reach the user through Ui
  // alone.
  flags.SetOutput(base::FlagSet::Writer([](std::string_view) {}));
  // Only there so that a version flag left behind the command word parses.
  flags.Bool("v", true, "version");
  flags.Bool("version", true, "version");
  flags.SetUsage([this] { Ui->Error(Help()); });
  if (base::Error err = flags.Parse(args)) {
    Ui->Error(base::Sprintf("Error parsing command-line flags: %s\n", err));
    return 1;
  }
  Ui->Output(base::Sprintf("%s v%s", "zn-migrate", appversion::GetHumanVersion()));
  Ui->Output(base::Sprintf("on %s", Platform.String()));
  RunResult = 0;
  return 0;
}

}  // namespace version_command
