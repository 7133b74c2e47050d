/*
 * Runs the prepare command from raw arguments to exit code. Run starts the log, has parseFlags
 * turn the arguments into a config path and a skip list, clears leftovers, fills the dependencies
 * and passes one store through the chain by way of Exec. The store is the way back: when the chain
 * fails, Run reads the flags that the steps left in it and picks the hints to print. Flags must be
 * accepted before the output folders are touched or a service is built.
 */
#include "commands/stacks/prepare/command.h"

#include <csignal>
#include <filesystem>

#include "cli_errors/cli_errors.h"
#include "commands/common/report.h"
#include "commands/common/start.h"
#include "commands/stacks/prepare/runners.h"
#include "constants/constants.h"
#include "helper/config_file_ops.h"
#include "helper/real_services.h"
#include "helper/znc_service_helper.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"

namespace stacksprep {

namespace {

constexpr const char* kHelp =
    "Usage:\n"
    "  zn-migrate [global options] stacks prepare [options]\n\n"
    "Generates the default Stack Configuration files required to migrate existing\n"
    "Ulv Zarnith Workspaces to a non\u2013VCS-driven Zarnith Stack. This is the first\n"
    "step in the migration process and must be run from the root of your project.\n\n"
    "By default, this command looks for a stack-migrate-config.ozm file in the current\n"
    "working directory,if you wish to specify a different config file,\n"
    "use the \"-config-file\" flag.\n\n"
    "Alternatively, you can generate a configuration file named stack-migrate-config.ozm\n"
    "using the \"zn-migrate stacks init\" command. Then customize it as needed before\n"
    "running this \"zn-migrate stacks prepare\" command.\n\n"
    "If you do not wish to use a config file, set the \"-no-config-file\" flag.\n"
    "Be mindful that \"-no-config-file\" and \"-config-file\" flags are mutually exclusive.\n\n"
    "The command scans your existing Zarnith configuration files to identify\n"
    "available workspaces, then generates:\n\n"
    "  \u2022 Stack configuration files under the folder \"_stacks_generated\"\n"
    "  \u2022 Supporting Zarnith code under \"stacks_migration_infra\"\n\n"
    "These files enable you to safely migrate your Ulv Zarnith Workspaces to\n"
    "Zarnith Stacks without modifying your existing workspace configurations.\n\n"
    "This command requires your Zarnith configuration to be fully modularized.\n"
    "For details, run:\n"
    "  zn-migrate modules --help\n\n"
    "Options:\n"
    "  -config-file       Absolute path to an optional config file used to define\n"
    "                     workspace-level variable value associations and deployment\n"
    "                     name controls.\n\n"
    "  -skip-workspaces   A single comma-separated string of workspace names to skip\n"
    "                     during migration. This flag is mutually exclusive with\n"
    "                     \"-config-file\".\n\n"
    "  -no-config-file    Set this flag when we do not want to use a config file.";

}  // namespace

// The trimmed text is kept in HelpText as well as returned. Trimming works on the two ends only,
// so the indentation inside the text survives.
std::string Command::Help() {
  HelpText = std::string(base::TrimSpace(kHelp));
  return HelpText;
}

// The line breaks and the indentation inside the text are part of the output, since only its ends
// are trimmed.
std::string Command::Synopsis() {
  SynopsisText = std::string(base::TrimSpace(
      "Generates Zarnith Stack configuration files based on an existing\n               Ulv Zarnith Workspace. This "
      "step creates the necessary templates\n               for migration."));
  return SynopsisText;
}

// Without a runner this is a success that leaves the store as it was. Run sets a runner first, so
// the empty case concerns direct callers.
base::Error Command::Exec(runnerStore& store) { return Runner ? Runner->Run(store) : base::Error{}; }

// Checks run from the flags themselves to their combinations and then to empty values, and the
// first failure is returned. An accepted result with an empty configFile means a run without a
// config file.
base::Result<Command::Parsed> Command::parseFlags(const std::vector<std::string>& args) {
  // A new set for each call keeps the values of an earlier parse out of this one. Parse errors
  // come back as values, which the wrapping below relies on.
  Flags = std::make_unique<base::FlagSet>("prepare", base::ErrorHandling::kContinueOnError);
  if (FlagOutput) Flags->SetOutput(FlagOutput);
  // The flags write into these locals while the set itself lives on in the member, so parsing has
  // to be finished before this function returns.
  std::string config, skip;
  bool noConfig = false;
  Flags->StringVar(&config, "config-file", "", "Absolute path to the config file");
  Flags->StringVar(&skip, "skip-workspaces", "", "Comma-separated list of workspace names to skip");
  Flags->BoolVar(&noConfig, "no-config-file", false, "Set this flag when we do not want to use a config file");
  if (base::Error err = Flags->Parse(args)) return base::Errorf("error parsing flags: %w", err);
  bool configSet = false, skipSet = false;
  // Visits the flags that were given, which tells an explicit empty value from an absent flag:
  // -config-file "" is an error further down, while leaving it out starts the default lookup.
  Flags->Visit([&](const base::Flag& f) {
    if (f.name == "config-file") configSet = true;
    if (f.name == "skip-workspaces") skipSet = true;
  });
  // The value of noConfig counts here, not its presence on the command line.
  if (configSet && noConfig) {
    return base::Errorf("flags %s and %s are mutually exclusive", "config-file", "no-config-file");
  }
  // The default name is relative, so it is looked up in the current directory. A file found there
  // counts as if -config-file had been given, and -skip-workspaces is then refused as well.
  if (!configSet && !noConfig) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(kConfigFileName, ec);
    if (!ec && exists) {
      config = kConfigFileName;
      configSet = true;
    } else if (!ec) {
      // A missing file gives false with ec clear, which is the case here. Run recognises this
      // error by building an equal one, so the two texts must stay the same.
      return {{}, cli_errors::CliOperationError("No config file found at the provided path")};
    }
  }
  Parsed p;
  if (configSet) {
    if (skipSet) return base::Errorf("flags %s and %s are mutually exclusive", "config-file", "skip-workspaces");
    // An empty path has to be refused here, because NewRunner takes an empty configFilePath to
    // mean that the config file steps are left out.
    if (config.empty()) return base::Errorf("flag %s is set but empty", "config-file");
    p.configFile = config;
  }
  if (skipSet) {
    if (skip.empty()) return base::Errorf("flag %s is set but empty", "skip-workspaces");
    // Blanks around a name and empty pieces are dropped: " a, ,b " splits into " a", " " and "b ",
    // and gives a and b. Order and duplicates are kept.
    for (std::string_view piece : base::Split(skip, ',')) {
      std::string_view t = base::TrimSpace(piece);
      if (!t.empty()) p.skip.emplace_back(t);
    }
  }
  return p;
}

// Returns 0 when the chain succeeds and 1 for a failed start, refused flags or a failed step.
int Command::Run(const std::vector<std::string>& args) {
  Ui->Output("\n" + cmdcommon::BetaNotice());
  auto [start, start_err] = cmdcommon::StartRun("stacks-prepare", Logger, Ui.get(), cmdcommon::LoggerFailure::kExit);
  if (start_err) return 1;
  const base::Context& ctx = start.ctx;
  qvlog::LoggerPtr logger = start.logger;
  auto [parsed, perr] = parseFlags(args);
  if (perr) {
    // Only the missing default file gets the long guidance; other flag errors are shown with their
    // own text.
    if (base::Is(perr, cli_errors::CliOperationError("No config file found at the provided path"))) {
      Ui->Error("No config file found to generate stacks configuration files.");
      Ui->Info(base::Sprintf(
                   "\nBy default, zn-migrate looks for a config file named %s in your current working "
                   "directory\n\nAlternatively, you have the following options:\n  1. You can run 'zn-migrate stacks "
                   "init' to generate a sample config file for you.\n\n  2. Provide a config file using the "
                   "--config-file flag.\n     You can learn more about the config file format in our "
                   "documentation:\n     ",
                   kConfigFileName) +
               kMigrateDocsLink +
               "/stacks/config-file\n\n  3. Use the --no-config-file flag to proceed without a config file (only "
               "recommended for non-production workloads).\n");
    } else {
      Ui->Error(perr.Message());
    }
    return 1;
  }

  // A killed run's half-written output goes before anything else is done.
  cmdcommon::RemoveLeftoverStaging({nullptr, logger, Ui}, Outputs());
  // A preset Animation or YesNo takes the place of the real one. NewRunner copies this struct, so
  // it must be complete before the chain is built.
  Deps d;
  d.ctx = ctx;
  d.animation = Animation ? Animation : ui::NewAnimation();
  helper::RealServices real(ctx, logger, Ui);
  d.fileUtil = real.Files();
  d.tablePrinter = ui::NewTablePrinter();
  d.znOps = real.ZnOps();
  d.zncSvcHelper = real.NewZncService();
  d.znFileOps = real.NewZnFileOps();
  d.znDataExtractor = real.NewZnDataExtractor(kMinZarnithVersion);
  d.reDoriraDataExtractor = real.NewReDoriraDataExtractor(kMinRedoriraVersion);
  d.ui = Ui;
  d.ynUtil = YesNo ? YesNo : ui::NewYesNoUi(ui::NewPromptUi());
  d.configFilePath = parsed.configFile;
  d.skipWorkspacesList = parsed.skip;
  d.logger = logger;

  // A runner that is already set is used as it stands and sees nothing of d, so the flags parsed
  // above reach only a chain built here.
  if (!Runner) Runner = NewRunner(d);
  runnerStore store;
  base::Error err = Exec(store);
  if (!err) return 0;
  // The animation is stopped before the error is printed, so that the two do not mix on the
  // terminal.
  d.animation->Stop();
  Ui->Error("Error running prepare command: " + err.Message());
  // The two hints are tested separately from each other, and with neither flag set the error line
  // above is all that is shown.
  if (store.zarnithInitNotDone) {
    Ui->Info(
        "\nThis usually happens when Zarnith has not been initialized.\n\nNext steps:\n  1. Run the following command "
        "in your Zarnith configuration directory:\n       zarnith init\n  2. Re-run the prepare command:\n       "
        "zn-migrate stacks prepare");
  }
  if (store.zarnithValidateFailed) {
    Ui->Info(
        "\nThis usually happens when there are syntax, semantic, or configuration errors in your Zarnith "
        "files.\n\nNext steps:\n  1. To view the validation errors again, run the following command in your Zarnith "
        "configuration directory:\n\t   zarnith validate\n  2. Fix the reported validation errors.\n  3. Initialize "
        "Zarnith post fixing the errors:\n       zarnith init\n  4. Re-run the prepare command:\n\t   zn-migrate "
        "stacks prepare");
  }
  return 1;
}

}  // namespace stacksprep
