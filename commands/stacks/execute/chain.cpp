/*
 * Finds the configuration directory that a stack migration resource points to, validates the stack
 * files in it and then runs the zarnith tool steps. The three runners are linked in that order and
 * pass data through one RunnerStore: the first makes znFilePath absolute and fills in
 * stackSourceBundleAbsPath, the second validates that path, and the last records a successful
 * apply. An empty stackSourceBundleAbsPath means that the path could not be worked out from the
 * files; validation is then skipped and the run can still succeed.
 */
#include "commands/stacks/execute/chain.h"

#include "cli_errors/cli_errors.h"
#include "helper/znc_service_helper.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/ozmwrite/parser.h"
#include "util/ui/prompts.h"

namespace stacksexec {
namespace {

constexpr ozm::Pos kStart{1, 1, 0};

// In this and the next two remedies, the closing %s receives a line break from the caller.
constexpr const char* kPathRemedy = "Please ensure that the path is correct and the directory exists. %s";
constexpr const char* kReadableRemedy =
    "Please ensure that the path is correct and the directory exists and you have read and write permission "
    "exists. %s";
constexpr const char* kConfigRemedy =
    "Please ensure that the path is correct and the directory contains valid zarnith configuration files for "
    "stack migrations. %s";
const char* kNotCheckedWarning =
    "Stack configuration path is neither absolute nor references a variable with a default value  hence will "
    "not be validated. Please ensure you have set all the necessary values in the stack configuration files for a "
    "successful migration.";

// HandleErr returns these two texts as errors and Work recognises them by building the same errors
// again, so both places must keep using the constants.
const char* kNoDefault = "variable without default value found in the zarnith files";
const char* kNotAbsolute = "provided string is not an absolute file path";

std::string Bold(const std::string& s) { return ui::prompt_detail::Bold(s); }

// A path found, or an error with a suggestion for the user.
struct Found {
  std::string path;  // the suggestion when `err` is set
  // Unset with an empty `path` means that there is nothing to validate and the user has already
  // been warned.
  base::Error err;
};

class CfgPathFinder : public Runner {
 public:
  explicit CfgPathFinder(const Deps& d) : Runner("cfg-path-finder"), d_(d) {}

 protected:
  // Once the animation has started, each way out stops it before printing, either in its own
  // branch or through HandleErr. A new early return must do the same, or the spinner keeps running
  // over the output.
  base::Error Work(RunnerStore& store) override {
    d_.animation->PrintMessage("Finding stack configuration file path ...");
    d_.animation->Start();
    if (!d_.fileUtil->DirectoryExists(store.znFilePath)) {
      d_.animation->Stop();
      d_.Report().Fail(base::Sprintf("Could not find path %s", store.znFilePath), "Stack configuration file not found",
                       "path", store.znFilePath);
      d_.ui->Output(Bold(base::Sprintf(kPathRemedy, "\n")));
      return cli_errors::CliOperationError("directory does not exist");
    }
    d_.logger->Info(base::Sprintf("Inspecting zarnith config from path %s", store.znFilePath));
    if (!base::files::IsAbs(store.znFilePath)) {
      auto [abs, err] = base::files::Abs(store.znFilePath);
      if (err) {
        d_.animation->Stop();
        d_.Report().Fail(base::Sprintf("Error getting absolute path for stack configuration file: %s", err),
                         "Error getting absolute path for stack configuration file", "path", store.znFilePath, "error",
                         err.Message());
        d_.ui->Output(Bold(base::Sprintf(kReadableRemedy, "\n")));
        return cli_errors::CliOperationError("error getting absolute path for the directory");
      }
      // Stored back so that later messages and the validator's closing line show the full path. A
      // path that was already absolute is left as given.
      store.znFilePath = base::files::Clean(abs);
    }
    auto [mod, ierr] = d_.znFileOps->InspectZarnithConfig(store.znFilePath);
    if (ierr) {
      d_.animation->Stop();
      d_.Report().Fail(base::Sprintf("Error inspecting zarnith config: %s", ierr), "Error inspecting zarnith config",
                       "path", store.znFilePath, "error", ierr.Message());
      d_.ui->Output(Bold(base::Sprintf(kReadableRemedy, "\n")));
      return cli_errors::CliOperationError("error inspecting zarnith config");
    }
    // An empty configuration is told apart from one that has resources but no stack migration,
    // which is reported further below.
    if (mod->ManagedResources.empty()) {
      d_.animation->Stop();
      d_.Report().Fail(
          base::Sprintf("No managed resources found in the zarnith configuration at path %s", store.znFilePath),
          "No managed resources found in the zarnith configuration", "path", store.znFilePath);
      d_.ui->Output(Bold(base::Sprintf(kConfigRemedy, "\n")));
      return cli_errors::ZncConfigError("no zarnith files found in directory");
    }
    // The first by address when there are several: the same one every run.
    const znconfig::Resource* migration = nullptr;
    for (const auto& [key, r] : mod->ManagedResources) {
      if (r.Type == kMigrationResourceType) {
        // Points into `mod`, which must stay alive until the path has been looked up.
        migration = &r;
        break;
      }
    }
    if (!migration) {
      d_.animation->Stop();
      d_.Report().Fail(
          base::Sprintf("No stack migration resources found in the zarnith configuration at path %s", store.znFilePath),
          "No stack migration resources found in the zarnith configuration", "path", store.znFilePath);
      d_.ui->Output(Bold(base::Sprintf(kConfigRemedy, "\n")));
      return cli_errors::ZncConfigError("invalid zarnith files found in directory");
    }

    Found found = FindConfigPathFromResource(*migration, mod->Variables);
    // Called on success too, because it is what stops the animation on that path.
    base::Error err = HandleErr(found.path, found.err);
    if (err) {
      // These two cases are no failure: the path may be supplied at run time. Returning success
      // leaves stackSourceBundleAbsPath unset, which tells the validator to do nothing.
      if (base::Is(err, cli_errors::CliOperationError(kNoDefault)) ||
          base::Is(err, cli_errors::CliOperationError(kNotAbsolute))) {
        d_.logger->Warn(
            "Either the stack configuration path is not an absolute path or it references a variable without a "
            "default value. Stack configuration validation will be skipped.");
        return {};
      }
      return err;
    }
    // The path was neither absolute nor a variable; the warning is already out.
    if (found.path.empty()) return {};
    store.stackSourceBundleAbsPath = found.path;
    d_.ui->Output(base::Sprintf("%s Stack configuration path found: %s", helper::CheckMark(), found.path));
    return {};
  }

 private:
  // Parses the file that declares the resource again to get the attribute as it was written. A
  // literal absolute path is returned at once, a variable is looked up by its default, and other
  // text ends in a warning with an empty result.
  Found FindConfigPathFromResource(const znconfig::Resource& r, const std::map<std::string, znconfig::Variable>& vars) {
    const std::string& file = r.Pos.Filename;
    auto [content, rerr] = d_.fileUtil->ReadFile(file);
    if (rerr) {
      d_.logger->Error(base::Sprintf("error reading file %s: %s", file, rerr));
      return {base::Sprintf("Please ensure that the file %s exists and you have read permissions.", file),
              base::Errorf("error reading file %s: %w", file, rerr)};
    }
    auto [parsed, diags] = ozmwrite::ParseConfig(content, file, kStart);
    if (diags.HasErrors()) {
      d_.logger->Error(base::Sprintf("error parsing OZM in file %s, err %+v", file, diags.Error()));
      return {base::Sprintf("Please ensure that the file %s contains valid OZM syntax.", file),
              base::Errorf("error parsing OZM in file %s: %w", file, diags.AsError())};
    }
    // Both labels are needed, since one file can hold several resources of this type.
    ozmwrite::BlockPtr block = parsed->Body()->FirstMatchingBlock("resource", {kMigrationResourceType, r.Name});
    if (!block) {
      d_.logger->Error(base::Sprintf("error getting stack migration resource in file %s", file));
      return {base::Sprintf("Please ensure that the file %s contains valid migration stack resource", file),
              base::Errorf("error getting stack migration resource in file %s", file)};
    }
    ozmwrite::AttributePtr attr = block->Body()->GetAttribute(kConfigDirAttribute);
    if (!attr) {
      d_.logger->Error(base::Sprintf("error getting %s attribute in stack migration resource in file %s",
                                     kConfigDirAttribute, file));
      return {
          base::Sprintf("Please ensure that the stack migration resource in file %s contains the '%s' variable.", file,
                        kConfigDirAttribute),
          base::Errorf("error getting %s attribute in stack migration resource in file %s", kConfigDirAttribute, file)};
    }
    // The tokens are source text, so a literal still has its quotes: "/opt/stacks" becomes
    // /opt/stacks on the next line, while var.dir has none and stays unchanged.
    std::string text(base::TrimSpace(attr->Expr()->BuildTokens({}).Bytes()));
    // The size check matters for a lone quote, which is both front and back; size() - 2 would then
    // wrap around.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (text.starts_with("/")) return {text, {}};
    if (text.find("var.") == std::string::npos) {
      // The spinner would draw over the warning.
      d_.animation->Stop();
      d_.Report().Warn(kNotCheckedWarning);
      return {};
    }
    std::string_view name = text;
    // For example, var.dir leaves the key dir, as the map holds names without the prefix.
    if (name.starts_with("var.")) name.remove_prefix(4);
    return ConfigPathFromVariable(std::string(base::TrimSpace(name)), vars);
  }

  // HandleErr sorts these errors by their wording. "does not have a default value" and "does not
  // have an absolute path" lead to skipped validation, and the other messages to a failure, so
  // rewording one of them can change the outcome of the run.
  Found ConfigPathFromVariable(const std::string& name, const std::map<std::string, znconfig::Variable>& vars) {
    auto it = vars.find(name);
    if (it == vars.end()) {
      d_.logger->Error(base::Sprintf("variable %s not found in the variables map", name));
      return {base::Sprintf("Please ensure that the variable %s is defined in the zarnith config", name),
              base::Errorf("variable %s not found in the variables map", name)};
    }
    const znconfig::Value& def = it->second.Default;
    if (def.empty()) {
      d_.logger->Error(base::Sprintf("variable %s does not have a default value", name));
      return {
          base::Sprintf("Please ensure that the variable %s has a default value defined in the zarnith config", name),
          base::Errorf("variable %s does not have a default value, config validation will be skipped", name)};
    }
    // The default can hold other types than a string; those fall through to the error at the end,
    // which stops the run instead of skipping validation.
    if (const auto* s = std::get_if<std::string>(&def.v)) {
      if (s->starts_with("/")) return {*s, {}};
      d_.logger->Error(base::Sprintf("variable %s does not have an absolute path", name));
      return {base::Sprintf("Please ensure that the variable %s has an absolute path defined in the de zarnith config",
                            name),
              base::Errorf("variable %s does not have an absolute path", name)};
    }
    d_.logger->Error(base::Sprintf("the default value for variable %s is not a string", name));
    return {base::Sprintf("Please ensure that the variable %s has a string default value defined in the zarnith config",
                          name),
            base::Errorf("variable %s default value is not a string", name)};
  }

  // Reports the error to the user and reduces it to one of three fixed errors. The two tolerated
  // cases come out as warnings, the rest as a failure; the detailed cause is in the report, not in
  // the returned error.
  base::Error HandleErr(const std::string& suggestion, const base::Error& err) {
    d_.animation->Stop();
    if (!err) return {};
    const std::string text = err.Message();
    if (text.find("does not have a default value") != std::string::npos) {
      d_.Report().Warn(text);
      d_.ui->Output(Bold(suggestion));
      return cli_errors::CliOperationError(kNoDefault);
    }
    if (text.find("does not have an absolute path") != std::string::npos) {
      d_.Report().Warn(text);
      d_.ui->Output(Bold(suggestion));
      return cli_errors::CliOperationError(kNotAbsolute);
    }
    d_.Report().Fail(base::Sprintf("Error finding stack configuration path. err: %s", text),
                     base::Sprintf("Error finding stack configuration path: %s", text));
    // The suggestion can be empty, in which case no bare label is printed.
    if (!suggestion.empty()) d_.ui->Output(Bold(base::Sprintf("Suggestion: %s", suggestion)));
    return cli_errors::CliOperationError("error finding stack configuration path");
  }

  Deps d_;
};

class StacksFilesValidator : public Runner {
 public:
  explicit StacksFilesValidator(const Deps& d) : Runner("stack-files-validator"), d_(d) {}

 protected:
  base::Error Work(RunnerStore& store) override {
    // `d_` is this runner's own copy, so the name prefix does not reach the loggers of the other
    // runners.
    d_.logger = d_.logger->Named(base::Sprintf("[%s]", Name()));
    // The finder left no path, so this step counts as passed.
    if (store.stackSourceBundleAbsPath.empty()) return {};
    const std::string& path = store.stackSourceBundleAbsPath;
    d_.animation->PrintMessage(base::Sprintf("validating stack configurations found in dir: %s ...", path));
    d_.animation->Start();
    // The validator returns its problems as a list, so the user sees them together, one message
    // each, rather than the first alone. The returned error is a general one.
    std::vector<base::Error> problems = d_.validator->Validate(path);
    d_.animation->Stop();
    if (!problems.empty()) {
      std::vector<std::string> texts;
      for (const auto& p : problems) texts.push_back(p.Message());
      d_.logger->Error("Error validating stack files", "errors", texts);
      for (const auto& t : texts) d_.ui->Error(base::Sprintf("Error validating stack files: %s", t));
      return base::Error::New("error validating stack files");
    }
    const std::string check = helper::CheckMark();
    d_.ui->Info(base::Sprintf("%s Successfully validated stack configuration found in dir: %s", check, path));
    // The tools work in znFilePath, a different directory from the one just validated, so both are
    // named.
    d_.ui->Info(base::Sprintf("%s Using dir: %s for zarnith operations", check, store.znFilePath));
    return {};
  }

 private:
  Deps d_;
};

// The execute command's tool runners as the last link of this chain.
class ToolRunners : public Runner {
 public:
  // The callbacks are set before a store exists, so they share a slot that holds a pointer to it.
  // The slot is empty here and filled by Work for the length of a run.
  ToolRunners(execute::ChainParts parts, const Deps& d)
      : Runner("tool-runners"), current_(std::make_shared<RunnerStore*>(nullptr)) {
    // The lambdas copy what they need from `d`, a reference that may be gone when they are called.
    // The tool runners thus share this chain's spinner.
    parts.new_spinner = [a = d.animation] { return a; };
    parts.new_log_handler = [logger = d.logger, ui = d.ui] { return execute::NewRunnerLogHandler(logger, ui); };
    parts.apply_spinner_message = "Running zarnith apply command";
    parts.apply_elapsed = true;
    parts.on_apply_success = [current = current_] {
      // The slot is null outside a run, and then there is no store to write to.
      if (*current) (*current)->applySuccess = true;
    };
    // Moves `parts` away, so the settings above have to be in place first.
    first_ = execute::BuildChain(std::move(parts));
  }

  std::vector<std::string> GetOutput() const override { return first_->GetOutput(); }

  base::Error Work(RunnerStore& store) override {
    *current_ = &store;
    // The slot is set before this call, for the apply callback, and cleared after it, so no
    // pointer to the caller's store outlasts the run. The error is kept in `err` so that clearing
    // happens on failure as well.
    base::Error err = first_->Run();
    *current_ = nullptr;
    return err;
  }

 private:
  // The store of the run in progress, for the apply's report.
  std::shared_ptr<RunnerStore*> current_;
  // Head of the execute command's own chain, which runs here as a single step.
  std::shared_ptr<execute::Runner> first_;
};

}  // namespace

// `next` may be null: NewRunner passes nullptr and leaves the order to cmdcommon::Link.
std::shared_ptr<Runner> NewCfgPathFinder(const Deps& deps, std::shared_ptr<Runner> next) {
  auto r = std::make_shared<CfgPathFinder>(deps);
  r->SetNext(std::move(next));
  return r;
}

std::shared_ptr<Runner> NewStacksFilesValidator(const Deps& deps, std::shared_ptr<Runner> next) {
  auto r = std::make_shared<StacksFilesValidator>(deps);
  r->SetNext(std::move(next));
  return r;
}

// Takes no `next`, as it is meant to be the last link.
std::shared_ptr<Runner> NewToolRunners(execute::ChainParts parts, const Deps& deps) {
  return std::make_shared<ToolRunners>(std::move(parts), deps);
}

// `working_dir` goes to the tool runners alone; the finder starts from znFilePath in the store. If
// the parts cannot be built, the error is returned before a runner is created.
base::Result<std::shared_ptr<Runner>> NewRunner(const Deps& deps, const std::string& working_dir) {
  auto [parts, err] = execute::RealChainParts(working_dir, deps.ui, deps.logger);
  if (err) return err;
  // The chain's order.
  return {cmdcommon::Link<Runner>({
              NewCfgPathFinder(deps, nullptr),
              NewStacksFilesValidator(deps, nullptr),
              NewToolRunners(std::move(parts), deps),
          }),
          {}};
}

}  // namespace stacksexec
