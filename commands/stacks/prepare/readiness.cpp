// The first and the last step: can a migration start here, and do the
// generated stack files pass the tool's own checks.
#include "commands/stacks/prepare/runners.h"
#include "constants/constants.h"
#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
#include "libs/base/os/process.h"
#include "system/log.h"

namespace stacksprep {

// One shared value that the sanity step wraps with %w, so that a caller can recognise this failure
// whichever command caused it.
const base::Error ErrSanityCheckFailed = base::Error::New("sanity check of the generated stack files failed");

namespace {

// Checks the preconditions in a fixed order and stops at the first that fails: the working
// directory, no generated directories yet, a usable zarnith, the lock file, then a valid
// configuration. On the way it fills the store with the working directory and the version.
class readinessChecker final : public Runner {
 public:
  readinessChecker(const Deps& d, std::shared_ptr<RunnerLogHandler> h)
      : Runner("readiness-checker"), d_(d), h_(std::move(h)) {}

  base::Error Work(runnerStore& store) override {
    h_->SetLoggerName(Name());
    qvlog::Logger& log = sys::LoggerOrOff(d_.logger);
    if (d_.animation) {
      d_.animation->PrintMessage("Checking environment readiness...");
      d_.animation->Start();
    }
    auto [cwd, cerr] = d_.fileUtil->GetCurrentWorkingDirectory();
    if (cerr) {
      h_->LogAndDisplayMsg(
          base::Sprintf("Error getting current directory, err: %v. No migration config will be generated.", cerr),
          "Check that you have read permissions in the current directory.", qvlog::Level::kError);
      return cerr;
    }
    store.workingDir = cwd;

    std::string existing;
    // Both directories are looked for before failing, so that the user sees the full list at once
    // and not one per run.
    for (const char* dir : {kStacksGeneratedDir, kStacksMigrationInfraDir}) {
      if (d_.fileUtil->DirectoryExists(store.Abs(dir))) existing += std::string("\n\t * ") + dir;
    }
    if (!existing.empty()) {
      const std::string msg = "stack migration cannot continue; existing configuration directories found";
      h_->LogAndDisplayMsg(msg, base::Sprintf("Remove the following directory(ies) and retry the command: %v", existing),
                           qvlog::Level::kError);
      return base::Error::New(msg);
    }

    helper::ZarnithReadiness ready = d_.znDataExtractor->CheckZarnithReadiness(constants::kDefaultHostname, true);
    if (ready.err) {
      h_->LogAndDisplayMsg(ready.err.Message(), ready.remedy, qvlog::Level::kError);
      return ready.err;
    }
    log.Debug(base::Sprintf("zarnith version used: %s", ready.version));
    store.ZarnithVersion = ready.version;

    if (!d_.fileUtil->FileExists(store.Abs(kLockFile))) {
      // The flag goes with the returned error so that this cause can be told apart without reading
      // the message; zarnithValidateFailed below works the same way.
      store.zarnithInitNotDone = true;
      const std::string msg = "cannot find .zarnith.lock.ozm file in the current directory";
      log.Error(msg);
      return base::Error::New(msg);
    }
    // Runs after the lock file test, so a directory without a lock file is reported as such and
    // not as a validation failure.
    if (auto err = d_.znOps->ValidateFilesCommandLine(store.workingDir)) {
      log.Error(err.Message());
      store.zarnithValidateFailed = true;
      return base::Errorf("zarnith validate failed: %w", err);
    }
    log.Debug("Successfully ran zarnith validate.");
    if (d_.animation) d_.animation->Stop();
    if (d_.ui) d_.ui->Info(base::Sprintf("%s Environment readiness checks completed", helper::CheckMark()));
    return {};
  }

 private:
  Deps d_;
  std::shared_ptr<RunnerLogHandler> h_;
};

// One row per check: the subcommand, then its noun in lower case for use inside a sentence and
// capitalised for the start of one.
struct SanityWord {
  const char* word;
  const char* noun;
  const char* Noun;
};
// The rows run from top to bottom and a failure stops the rest. Work changes directory while on
// the first row, whichever check that is.
constexpr SanityWord kSanityWords[] = {
    {"init", "initialization", "Initialization"},
    {"fmt", "formatting", "Formatting"},
    {"validate", "validation", "Validation"},
};

std::string Rule() {
  // Appended in a loop because the line character takes several bytes in UTF-8, so the string
  // constructor that repeats one char cannot make it. The result is 77 characters long.
  std::string r;
  for (int i = 0; i < 77; ++i) r += "\u2500";
  return r;
}

// Gives the text shown after a successful run. With variable sets, step 4 asks for their review
// and applying moves to step 5; without them applying is step 4.
std::string ClosingText(bool withVarsets) {
  const std::string g = kStacksGeneratedDir;
  std::vector<std::string> lines = {
      "",
      Rule(),
      "\U0001F389 The `zn-migrate stacks prepare` command completed successfully.",
      Rule(),
      "",
      "Next steps:",
      "  1. Review the generated files before proceeding:",
      base::Sprintf("       a. %s \u2014 contains Zarnith Stacks configuration files.", g),
      base::Sprintf("       b. %s \u2014 contains Zarnith configuration files for creating stacks and migrating "
                    "workspaces.",
                    kStacksMigrationInfraDir),
      "",
      "  2. Update all PLACEHOLDER values:",
      base::Sprintf("   - In output blocks (%s in %s)", "outputs.zncomponent.ozm", g),
      base::Sprintf("   - In deployment blocks (%s in %s)", "deployment.zndeploy.ozm", g),
      "",
      "  3. Configure authentication if your stacks manage cloud resources  ",
      "   (AWS, GCP, Azure, etc.):  ",
      std::string("   \u2192 ") + kStacksAuthDocsLink,
  };
  if (withVarsets) {
    lines.insert(lines.end(),
                 {"  ",
                  "  4. Review the created variable set(s) in Zarnith Cloud. These can be managed independently of the "
                  "stacks configuration.",
                  "", "  5. Apply the configuration once all updates are complete:",
                  "     run: `zn-migrate stacks execute` to start the migration."});
  } else {
    lines.insert(lines.end(), {"", "  4. Apply the configuration once all updates are complete:",
                               "     run: `zn-migrate stacks execute` to start the migration."});
  }
  // The line break goes before each line but the first, so the text has none at its end.
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Runs the checks on the generated directory, then reports the variable sets, if there are to be
// any, and the next steps. A failed check returns early, so the closing text is reached only when
// all three have passed.
class stacksConfigSanityCheckRunner final : public Runner {
 public:
  explicit stacksConfigSanityCheckRunner(const Deps& d) : Runner("stacks-sanity-check"), d_(d) {}

  base::Error Work(runnerStore& store) override {
    qvlog::Logger& log = sys::LoggerOrOff(d_.logger);
    // Everything from here on is named absolutely: the process leaves the
    // working directory it started in.
    const std::string dir = store.Abs(kStacksGeneratedDir);
    for (const SanityWord& w : kSanityWords) {
      if (d_.animation) {
        d_.animation->PrintMessage(
            base::Sprintf("running sanity checks on generated stacks files: zarnith stacks %s", w.word));
        d_.animation->Start();
      }
      // Compares addresses, so it holds on the first pass alone; one change of directory serves
      // the later commands too.
      if (&w == &kSanityWords[0]) {
        if (auto err = d_.fileUtil->ChangeDirectory(dir)) {
          if (d_.animation) d_.animation->Stop();
          d_.Report(d_.logger).Fail(
              base::Sprintf("failed to change directory to %s, error: %+v", kStacksGeneratedDir, err),
              base::Sprintf("error changing working directory to %s: %v", kStacksGeneratedDir, err));
          return err;
        }
      }
      // A function set in Deps takes the place of the real process; both get the absolute
      // directory and one subcommand.
      ToolRun r = d_.stacksTool ? d_.stacksTool(dir, w.word) : RunStacksTool(dir, w.word);
      if (d_.animation) d_.animation->Stop();
      if (r.err) {
        // The messages carry the tool's captured output and not r.err, because the output is where
        // the tool explains the problem.
        d_.Report(d_.logger).Fail(
            base::Sprintf("failed to run zarnith stacks %s command on directory: %s, error: \n%+v", w.word,
                          kStacksGeneratedDir, r.output),
            base::Sprintf("error running zarnith stacks %s command on directory: %s, error: \n%v", w.word,
                          kStacksGeneratedDir, r.output));
        if (d_.ui) {
          d_.ui->Info(base::Sprintf(
              "\nSanity check for %s on generated stack files failed.\n\nNext steps:\n  1. Fix the error(s) reported "
              "above by checking the configuration in %s directory.\n  2. %s can be run using `zarnith stacks %s` "
              "command inside %s directory.\n  3. Continue with the migration by running `zn-migrate stacks execute` "
              "command once %s issues are resolved.\n",
              w.noun, kStacksGeneratedDir, w.Noun, w.word, kStacksGeneratedDir, w.noun));
        }
        // The generated files stay for the user to fix, but the run did
        // not produce a working stack: it must not end as a success.
        return base::Errorf("%w: zarnith stacks %s", ErrSanityCheckFailed, w.word);
      }
      if (d_.ui) d_.ui->Output(base::Sprintf("%s Completed sanity check: zarnith stacks %s", helper::CheckMark(), w.word));
      log.Info(base::Sprintf("completed sanity check: zarnith stacks %s", w.word));
    }
    if (store.portSensitiveToVarset) {
      // Made on first use, with a printer from Deps preferred, so a run without variable sets
      // creates none.
      if (!table_) table_ = d_.tablePrinter ? d_.tablePrinter : ui::NewTablePrinter();
      entities::VarsetCreationSummary summary;
      // The stack configuration's organization comes first, then the cloud block's, and the name
      // is empty when neither is present.
      summary.OrgName = store.stackCfg ? store.stackCfg->OrganizationName
                                       : (store.ulvCloudBlock ? store.ulvCloudBlock->OrganizationAttribute : "");
      summary.DeploymentToVarsetIDMap = store.deployementToVarsetIDMap;
      if (d_.ui) table_->PrintVarsetCreationSummary(summary, *d_.ui);
    }
    if (d_.ui) d_.ui->Info(ClosingText(store.portSensitiveToVarset));
    return {};
  }

 private:
  Deps d_;
  std::shared_ptr<ui::TablePrinter> table_;
};

}  // namespace

// Runs one zarnith stacks subcommand in dir and returns its output with the run's error. Error
// output is merged into the captured text, so the caller has a single string to show.
ToolRun RunStacksTool(const std::string& dir, const std::string& word) {
  base::Command cmd;
  cmd.path = sys::kZarnithExecutable;
  cmd.args = {"stacks", word};
  cmd.dir = dir;
  cmd.stdout_to = base::Output::Capture();
  cmd.merge_stderr = true;
  base::RunResult r = base::RunCommand(base::Background(), cmd);
  return {r.stdout_text + r.stderr_text, r.err};
}

RunnerPtr NewReadinessChecker(const Deps& d, std::shared_ptr<RunnerLogHandler> h) {
  return std::make_shared<readinessChecker>(d, std::move(h));
}

RunnerPtr NewSanityCheck(const Deps& d) { return std::make_shared<stacksConfigSanityCheckRunner>(d); }

}  // namespace stacksprep
