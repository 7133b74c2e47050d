/*
 * Keeps a copy of each text it builds in the record's public fields and answers a run with
 * kRunResultHelp whatever the arguments; RunCalled, RunArgs and RunResult stay untouched, and
 * without a Ui nothing is printed.
 */
#include "commands/modules/modules.h"

#include "commands/common/report.h"
#include "libs/base/core/text.h"

namespace modules {

std::string Command::Help() {
  HelpText = std::string(base::TrimSpace(
      "Usage: zn-migrate [global options] modules <subcommand> [options]\n\n"
      "  This command has subcommands to help with module creation and management for\n"
      "  Zarnith configuration."));
  return HelpText;
}

std::string Command::Synopsis() {
  SynopsisText = "Ease module creation and management for Zarnith configurations.";
  return SynopsisText;
}

int Command::Run(const std::vector<std::string>&) {
  if (Ui) Ui->Output("\n" + cmdcommon::BetaNotice());
  return cli::kRunResultHelp;
}

}  // namespace modules
