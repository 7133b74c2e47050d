// The command record: help, synopsis, flags and the wiring of one run.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "commands/common/report.h"
#include "commands/common/start.h"
#include "commands/prepare/prepare.h"
#include "constants/constants.h"
#include "constants/dirs.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/flag/flag.h"
#include "libs/base/os/cpu.h"
#include "libs/base/os/files.h"

namespace prepare {

namespace {

// Help() fills the two verbs by position: %s takes the default address and %d the CPU count. A new
// verb needs its argument in the same place there, and a literal percent sign must be doubled.
constexpr const char* kHelpFormat =
    "Usage: zn-migrate [global options] prepare [options]\n\n"
    "  Creates the default Zarnith migration files required for migrating\n"
    "  existing Zarnith Community Edition workspaces to Ulv Zarnith or\n"
    "  to a specified ZNE instance.\n\n"
    "  This is the first command that should be run to migrate existing\n"
    "  Zarnith Community Edition workspaces to Ulv Zarnith or to a\n"
    "  specified ZNE instance. \n"
    "  \n"
    "  This command will look through your existing zarnith configuration\n"
    "  files and would try to identify available zarnith workspaces and\n"
    "  will generate suitable Zarnith migration configurations under a\n"
    "  folder called _ulv-migrate-configs to migrate the workspaces to\n"
    "  Ulv Zarnith or to a specified ZNE instance.\n\n"
    "  Additionally, this commands also tries to identify if any VCS provider\n"
    "  is associated with the zarnith project and asks the users to provide\n"
    "  inputs to create a commit, open a pull request and other VCS related\n"
    "  activities to keep the zarnith migration files in a separate branch.\n\n"
    "  Although this command will work inside about any folder structure that\n"
    "  may or may not have VCS and zarnith configurations, we recommend\n"
    "  running the command from the root of your project for the tool to work\n"
    "  effectively.\n\n"
    "  Note that this command will not modify any of your existing zarnith\n"
    "  also we do not support migrating from a local backend to Ulv Zarnith.\n"
    "  \n"
    "  Options:\n"
    "\t-hostname\tHostname of the ZNE instance to which the project will be migrated.\n"
    "\t\t\tIf no value is provided, the default value would be\n"
    "\t\t\t%s\n"
    "\t-skip-dir\tA single string of directory paths, separated by commas, to exclude from processing. \n"
    "\t\t\tSpecify paths relative to the root directory where the tool is running.\n"
    "\t-config-file    Absolute path to an optional config file for specifying configurations for skip "
    "directories, \n"
    "\t\t\tproject and workspace variable files.\n"
    "\t-parallelism\tInteger number that can be provider for parallel execution of directory scan, defaults to "
    "%d.\n"
    "\t\t        In case of errors, please try reducing this to 1";

// The flags after ParseFlags has accepted them: MaxParallel is then between 1 and 1048576, and
// SkipDir is still the one comma-separated string, not yet split.
struct ParsedFlags {
  std::string HostName;
  std::string SkipDir;
  int MaxParallel = 1;
  std::string ConfigFile;
};

// Neither a parse error nor a value out of range is printed here; both go back to Run, which
// reports them in one place and sets the exit code.
base::Result<ParsedFlags> ParseFlags(const std::vector<std::string>& args) {
  base::FlagSet flags("prepare", base::ErrorHandling::kContinueOnError);
  std::string host, skip, config;
  int64_t parallel = 0;
  flags.StringVar(&host, "hostname", constants::kDefaultHostname, "ZNE remote hostname");
  flags.StringVar(&skip, "skip-dir", "", "Comma separated string of directories to skip while processing");
  flags.Int64Var(&parallel, "parallelism", base::NumCPU(), "Maximum number of parallel processes");
  flags.StringVar(&config, "config-file", "", "Absolute path to the config file");
  if (auto err = flags.Parse(args)) return err;
  // The examination admits this many directories at once: below one it
  // would admit none and wait for ever.
  if (parallel < 1 || parallel > 1 << 20) {
    // The check is made on the 64-bit value, before the cast to int below. Cast first, 4294967297
    // would typically wrap to 1 and pass as a valid count.
    return base::Errorf("invalid value %d for flag -parallelism: must be between 1 and %d", parallel, 1 << 20);
  }
  // Only the host name is trimmed; the skip list and the config path go on as typed. The empty
  // second pair of braces is the absent error.
  return {{std::string(base::TrimSpace(host)), skip, static_cast<int>(parallel), config}, {}};
}

}  // namespace

std::string Command::Help() {
  // The CPU count comes from the same call that gives -parallelism its default, so the help shows
  // the number this machine would really use.
  HelpText = std::string(base::TrimSpace(base::Sprintf(kHelpFormat, constants::kDefaultAddress, base::NumCPU())));
  return HelpText;
}

std::string Command::Synopsis() {
  SynopsisText =
      "Generates Zarnith files for migrating Zarnith Community Edition workspaces to Ulv Zarnith or to a specified "
      "ZNE instance.";
  return SynopsisText;
}

// The order matters: the logger comes first because the helper and each report need it, and the
// flags are read before anything is removed or generated.
int Command::Run(const std::vector<std::string>& args) {
  RunCalled = true;
  RunArgs = args;
  auto [start, start_err] = cmdcommon::StartRun("prepare", nullptr, Ui.get(), cmdcommon::LoggerFailure::kExit);
  if (start_err) return 1;
  // A reference into start, so it is valid only until Run returns.
  const base::Context& ctx = start.ctx;
  logger_ = start.logger;
  // A helper set before the run is kept, with the services it already has; one made here stays in
  // Helper after Run returns.
  if (!Helper) Helper = NewRealHelper(ctx, logger_, Ui);
  auto [flags, flag_err] = ParseFlags(args);
  if (flag_err) {
    RunResult = 1;
    cmdcommon::Reporter{nullptr, logger_, Ui}.Fail("Error parsing flags, err: " + flag_err.Message(),
                                                   base::Sprintf("Error parsing flags, err: %v", flag_err));
    // Leaving here means that a mistyped flag ends the run before leftovers are removed or a
    // directory is examined.
    return RunResult;
  }
  // A killed run's half-written output goes before anything else is done.
  cmdcommon::RemoveLeftoverStaging({nullptr, logger_, Ui}, Outputs());
  // Must be set before the call below: ExamineDirs reads it to decide how many worker threads to
  // start.
  Helper->maxParallel = flags.MaxParallel;
  auto out = Helper->generateMigrationConfig(flags.HostName, flags.SkipDir, flags.ConfigFile);
  // Status alone decides the exit code. Err is only logged here and does not turn a zero status
  // into a failure.
  RunResult = out.Status;
  if (out.Err) logger_->Error(base::Sprintf("Error generating migration, err: %v", out.Err));
  return RunResult;
}

}  // namespace prepare
