// The command record: help, synopsis, the flag, the chain and how a run
// ends.
#include <execinfo.h>

#include <cstdlib>
#include <exception>

#include "cli_errors/cli_errors.h"
#include "commands/common/report.h"
#include "commands/common/start.h"
#include "commands/modules/create/create.h"
#include "constants/constants.h"
#include "helper/real_services.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"

namespace modcreate {

namespace {

// The line breaks and indents are part of the text, since Help trims only the two ends. The
// -config-file entry is written by hand and is separate from the description given to the flag in
// parseFlags, so a change to that flag has to be made in both places.
constexpr const char* kHelp =
    "Usage:\n  zn-migrate [global options] modules create [options]\n\nDescription:\n  Creates a reusable module "
    "from an existing Zarnith configuration.\n\n  This command analyzes the current Zarnith configuration and "
    "generates a\n  'modularized_config' directory containing:\n\n    main.zn      - Includes the zarnith and "
    "required_providers blocks,\n                   along with the main configuration.\n    variables.zn - Defines "
    "all input variables found in the original configuration.\n    outputs.zn   - Includes all outputs defined in "
    "the original configuration.\n\n  Before running this command:\n    \u2022 Ensure the root module defines all "
    "required providers in a\n      'required_providers' block.\n    \u2022 Providers must be configured using "
    "variable references only.\n      This ensures the generated module includes only the zarnith,\n      provider, "
    "and module blocks.\n    \u2022 Run 'zarnith init' to initialize the working directory.\n\n  If your "
    "configuration does not include a supported backend block, use the\n  -config-file option to specify a "
    "configuration file that contains the\n  organization name and workspace details for "
    "modularization.\n\nOptions:\n  -config-file <path>   Path to a configuration file that provides "
    "organization\n                        and workspace settings for modularization.\n\nGlobal Options:\n  See "
    "'zn-migrate --help' for a list of global options.";

// Lists the frames that are live at the moment of the call, one per line and at most 64 of them; a
// deeper stack is cut off there.
std::string StackText() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; i++) {
    // backtrace_symbols returns null when it cannot get memory; each frame then shows as "?", so
    // the depth of the stack is still visible.
    out += names ? names[i] : "?";
    out += "\n";
  }
  // The array and its strings are one allocation, so a single free releases them, and only after
  // the loop has copied the text. Freeing null does nothing.
  std::free(names);
  return out;
}

}  // namespace

void createModContext::logAndDisplayMsg(const std::string& message, const std::string& remedy,
                                        cmdcommon::ReportLevel level) {
  Report().LogAndDisplayMsg(message, remedy, level);
}

// Takes ctx, logger and ui from the context, so Run fills these before it calls this. `env` stays
// empty, and zneDataExtractor then passes no reader of its own to the cloud block reader.
Services RealServices(const createModContext& c) {
  helper::RealServices real(c.ctx, c.logger, c.ui);
  Services s;
  s.fileUtil = real.Files();
  s.zncOps = real.NewZncService();
  s.znFileOps = real.NewZnFileOps();
  s.znOps = real.ZnOps();
  s.tablePrinter = ui::NewTablePrinter();
  // Separate from the context's ynUtil, which Run takes from YesNo: setting YesNo on the command
  // does not replace this prompt.
  s.ynUtil = ui::NewYesNoUi(ui::NewPromptUi());
  return s;
}

// The order carries data as well as messages: zneDataExtractor hands c.znFiles to the cloud block
// reader, so the step that finds the root files must come before it. Each runner holds its own
// copy of the struct, but the pointers in it lead to the same services.
RunnerPtr NewChain(const Services& s) {
  return cmdcommon::Link<createModRunner>({
      std::make_shared<configFileParser>(s),
      std::make_shared<modularizedValidator>(s),
      std::make_shared<znFilesFinder>(s),
      std::make_shared<zneDataExtractor>(s),
      std::make_shared<CopiedReadsChecker>(s),
      std::make_shared<ProviderBlocksChecker>(s),
      std::make_shared<workspaceFinder>(s),
      std::make_shared<moduleCreator>(s),
  });
}

std::string Command::Help() {
  HelpText = std::string(base::TrimSpace(kHelp));
  return HelpText;
}

std::string Command::Synopsis() {
  SynopsisText = "Create a single module from a given Zarnith configuration.";
  return SynopsisText;
}

// Returns the remedy and the error, both empty on success. A parse failure comes back to Run,
// which displays it and ends the run with 1.
std::pair<std::string, base::Error> Command::parseFlags(createModContext& c) {
  Flags = std::make_unique<base::FlagSet>("modules-create", base::ErrorHandling::kContinueOnError);
  if (FlagOutput) Flags->SetOutput(FlagOutput);
  std::string config;
  Flags->StringVar(&config, "config-file", "", "Path to the Zarnith configuration file to modularize.");
  if (auto err = Flags->Parse(RunArgs)) {
    return {constants::kContactSupportRemedy, base::Errorf("failed to parse flags: %w", err)};
  }
  // An empty value counts as no flag at all: c.configFile stays empty, and zneDataExtractor then
  // works with configFileMode false.
  if (!config.empty()) c.configFile = config;
  return {};
}

// Sorts a chain failure into three endings: an output directory that already exists gives 1 with
// its own advice, two known errors give 0 without a message from here, and the rest are reported
// and give 1. Run returns RunResult right after this call, so every path has to set it.
void Command::errorHandler(const base::Error& err, createModContext& c) {
  // The match is made against an error built here, and its wording is what separates it from the
  // other ZncConfigError below. The text must therefore stay the same as that of the step which
  // raises it.
  const cli_errors::ZncConfigError exists(
      base::Sprintf("a directory named %s already exists in the current working directory", kModularizedConfigDir));
  if (base::Is(err, exists)) {
    RunResult = 1;
    c.ui->Error(base::Sprintf("Unable to complete the modularization process. err: %v.", err));
    c.ui->Output(base::Sprintf("Remove or rename the existing \"%s\" directory and try again.", kModularizedConfigDir));
    return;
  }
  // In both cases there is nothing to modularize, so the run does not count as failed.
  if (base::Is(err, cli_errors::ZncConfigError("no zarnith files found in directory")) ||
      base::Is(err, cli_errors::ModularizationError("Root module is fully modularized"))) {
    RunResult = 0;
    return;
  }
  // One full stop ends the line, also after an error whose text has its own
  // (base::Sprintf keeps one).
  c.Report().Fail(base::Sprintf("Unable to complete the modularization process. err: %v.", err),
                  base::Sprintf("unable to complete the modularization process. err: %v.", err));
  RunResult = 1;
}

int Command::Run(const std::vector<std::string>& args) {
  RunCalled = true;
  RunArgs = args;
  auto [start, start_err] = cmdcommon::StartRun("modules-create", Logger, Ui.get(), cmdcommon::LoggerFailure::kExit);
  if (start_err) return 1;
  const base::Context& ctx = start.ctx;
  qvlog::LoggerPtr logger = start.logger;

  // Spinner, logger and screen are set before the first step that can fail, because c.Report()
  // builds its reporter from these three.
  createModContext c;
  c.animation = Animation ? Animation : ui::NewAnimation();
  c.ctx = ctx;
  c.logger = logger;
  c.ui = Ui;
  c.ynUtil = YesNo ? YesNo : ui::NewYesNoUi(ui::NewPromptUi());

  // A bad flag ends the run here, before leftover output is removed and before a chain is built.
  if (auto [remedy, err] = parseFlags(c); err) {
    RunResult = 1;
    c.logAndDisplayMsg(err.Message(), remedy, qvlog::Level::kError);
    return RunResult;
  }
  // A killed run's half-written output goes before anything else is done.
  cmdcommon::RemoveLeftoverStaging(c.Report(), Outputs());
  // A chain set beforehand is used as it is, and no real services are made for it.
  if (!Runner) Runner = NewChain(RealServices(c));

  base::Error chainErr;
  try {
    logger->Info("starting the modularization process.");
    chainErr = Runner->run(c);
    // Stops the spinner before the closing messages are printed. An exception skips this line,
    // which is why recover stops it too.
    c.animation->Stop();
  } catch (const std::exception& e) {
    return recover(c, e.what());
  } catch (...) {
    // A thrown value that is not a std::exception carries no text that could be read here, so a
    // fixed one stands in.
    return recover(c, "unknown failure");
  }

  if (chainErr) {
    errorHandler(chainErr, c);
    return RunResult;
  }
  // An abort by the user arrives as a flag and not as an error, so it ends with 0 just like a
  // finished run; only the messages differ.
  if (c.modulesCreateAborted) {
    logger->Info("Modularization process aborted by the user.");
    c.ui->Info("\nIf you wish to modularize your configuration later, rerun:\n  zn-migrate modules create");
  } else {
    logger->Info("Modularization process completed successfully.");
    c.ui->Output(base::Sprintf("%s Modularization process completed successfully", helper::CheckMark()));
    c.ui->Info(base::Sprintf("\nYour modularized configuration files are available in the \"%s\" directory.",
                             kModularizedConfigDir));
    c.ui->Info(base::Sprintf(
        "\nNext steps to migrate your workspaces to Zarnith Stacks:\n  1. Change into the modularized configuration "
        "directory:\n       cd %s\n  2. Copy any .znvars files (from the top-level directories)\n  3. Initialize "
        "Zarnith:\n       zarnith init\n  4. Prepare the stack migration:\n       zn-migrate stacks prepare\n",
        kModularizedConfigDir));
  }
  RunResult = 0;
  return RunResult;
}

// Called from Run's catch handlers in place of errorHandler. It sets RunResult and also returns
// it, so Run can pass the 1 straight on.
int Command::recover(createModContext& c, const std::string& what) {
  c.animation->Stop();
  const cmdcommon::Reporter report = c.Report();
  report.Fail(base::Sprintf("Panic occurred: %v", what), base::Sprintf("panic occurred: %v", what));
  // Gathered only after the failure itself has been reported, so that message is already out
  // before the longer trace follows.
  std::string stack = StackText();
  report.Fail(base::Sprintf("Stack trace:\n%s", stack), base::Sprintf("stack trace: %s", stack));
  RunResult = 1;
  return RunResult;
}

}  // namespace modcreate
