// The step that looks at the root configuration before anything is
// generated, and reads its cloud block (or only the token).
#include "cli_errors/cli_errors.h"
#include "commands/cloudblock/cloudblock.h"
#include "commands/stacks/prepare/lock_file.h"
#include "commands/stacks/prepare/runners.h"
#include "constants/constants.h"
#include "helper/module_calls.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "system/log.h"

namespace stacksprep {
namespace {

// Examines the root configuration and fills the store, stopping at the first part that fails. Work
// runs four parts in order: FindRootFiles lists the files, LoadRootModule checks that the module
// only calls modules, ParseRootBlocks parses the listed files and looks for sensitive variables
// and the AWS provider, and ReadCloudBlock hands over to the cloud block reader. The parts share
// their results through the store, so the order matters: the parser and the cloud block reader
// both need znFiles from the first part.
constexpr ozm::Pos kStart{1, 1, 0};

std::string NotModularRemedy() {
  return std::string(
             "The stack configuration files could not be generated because the root module\ncontains non-modular "
             "resources or data blocks.\n\nTo resolve this issue, try one of the following:\n\n  1. Ensure that your "
             "root module does not include any resources or data blocks.\n     It should only reference modules.\n\n  "
             "2. Generate a modularized configuration by running:\n       zn-migrate modules create\n\n  3. For more "
             "information, run:\n       zn-migrate modules create --help\n     or visit:\n       ") +
         kMigrateDocsLink;
}

// Keeps its own copy of Deps and a share in the log handler. logger_ is null until Work sets it,
// and stays null if Deps has no logger, which is why the methods that log go through LoggerOrOff.
class znConfigInspector final : public Runner {
 public:
  znConfigInspector(const Deps& d, std::shared_ptr<RunnerLogHandler> h)
      : Runner("config-inspector"), d_(d), h_(std::move(h)) {}

  base::Error Work(runnerStore& store) override {
    h_->SetLoggerName(Name());
    // Set before the parts below run, because they log through it and ReadCloudBlock passes it on.
    logger_ = d_.logger ? d_.logger->Named(base::Sprintf("[%s]", Name())) : nullptr;
    if (base::Error err = FindRootFiles(store)) return err;
    // FindRootFiles has stopped its own spinner by now; this one runs on through the remaining
    // parts until StopSpin below.
    Spin("Extracting Zarnith configuration data from current directory");
    if (base::Error err = LoadRootModule(store)) return err;
    if (base::Error err = ParseRootBlocks(store)) return err;
    if (base::Error err = ReadCloudBlock(store)) return err;
    StopSpin();
    if (d_.ui) {
      d_.ui->Info(base::Sprintf("%s Extracted zarnith configuration data from current directory", helper::CheckMark()));
    }
    return {};
  }

 private:
  // Without an animation in Deps this does nothing, and neither does StopSpin, so callers need no
  // test of their own.
  void Spin(const char* text) {
    if (!d_.animation) return;
    d_.animation->PrintMessage(text);
    d_.animation->Start();
  }
  void StopSpin() {
    if (d_.animation) d_.animation->Stop();
  }
  void ErrorLine(const std::string& text) {
    if (d_.ui) d_.ui->Error(text);
  }

  // The `.zn` files directly in the working directory; none is refused.
  base::Error FindRootFiles(runnerStore& store) {
    Spin("Locating zarnith files in the current working directory...");
    auto [files, ferr] = d_.fileUtil->GetFilesByExtensionFromRootDirOnly(store.Abs("."), ".zn");
    // Stopped before the result is looked at, so the error, the empty list and the success path
    // all leave with the spinner off.
    StopSpin();
    if (ferr) {
      h_->LogAndDisplayMsg(
          base::Sprintf("Error while locating zarnith files in the current working directory. err: %v", ferr),
          constants::kContactSupportRemedy, qvlog::Level::kError);
      return ferr;
    }
    // Finding no files is not an error to the listing, so it is turned into one here. The later
    // parts can then count on znFiles having at least one entry.
    if (files.empty()) {
      const std::string msg = "no zarnith files found in the current working directory, modularization cannot be "
                              "performed";
      h_->Warn(msg, {"Please ensure you have zarnith files in the directory where you are running this tool."});
      return base::Error::New(msg);
    }
    store.znFiles = files;
    return {};
  }

  // The root module: it must only call modules, local ones from inside the
  // working directory.
  base::Error LoadRootModule(runnerStore& store) {
    qvlog::Logger& log = sys::LoggerOrOff(logger_);
    auto [mod, merr] = d_.znFileOps->InspectZarnithConfig(store.Abs("."));
    if (merr) {
      StopSpin();
      log.Error("Failed to load root module", "error", merr);
      ErrorLine("Failed to load root module: " + merr.Message());
      return merr;
    }
    // A single resource or data block in the root module is enough to fail the step.
    if (!mod->ManagedResources.empty() || !mod->DataResources.empty()) {
      const std::string msg = "zarnith configuration is not fully modular";
      log.Error(msg);
      h_->LogAndDisplayMsg(msg, NotModularRemedy(), qvlog::Level::kError);
      return base::Error::New(msg);
    }
    // Must be set before the call below, since CheckLocalModules reads the module calls from the
    // store.
    store.rootModule = mod;
    return CheckLocalModules(store);
  }

  // The root files' blocks (no `locals`), whether a variable is sensitive,
  // and from the lock file whether the AWS provider is used.
  base::Error ParseRootBlocks(runnerStore& store) {
    qvlog::Logger& log = sys::LoggerOrOff(logger_);
    auto [blocks, diags] = parseOZMBlocks(store);
    if (diags.HasErrors()) {
      StopSpin();
      log.Error("Failed to parse OZM blocks", "error", diags.Error());
      ErrorLine("Failed to parse OZM blocks: " + diags.Error());
      return base::Error::New("failed to parse OZM blocks");
    }
    // One locals block in any root file ends the step, before the variables or the lock file are
    // looked at.
    for (const auto& b : blocks) {
      if (b->Type == "locals") {
        StopSpin();
        const std::string msg = "locals block found in root module";
        log.Error(msg);
        ErrorLine(msg);
        return base::Error::New(msg);
      }
    }
    if (auto err = FindSensitive(store, blocks)) return err;

    auto [providers, lerr] = getLockFile(store.Abs(kLockFile));
    if (lerr) {
      StopSpin();
      log.Error("Failed to get lock file", "error", lerr);
      ErrorLine("Failed to get lock file: " + lerr.Message());
      return lerr;
    }
    for (const auto& p : providers) {
      if (p->Labels.empty()) continue;
      // The provider's name is the part after the last slash: a label such as "host/namespace/aws"
      // splits into three parts and matches. Comparing that part as a whole keeps
      // "host/namespace/awscc" from matching.
      std::vector<std::string_view> parts = base::Split(p->Labels[0], '/');
      if (!parts.empty() && parts.back() == "aws") {
        store.AWSProvider = true;
        break;
      }
    }
    // Stored last, so parsedBlocks is filled in only when the blocks and the lock file have
    // passed.
    store.parsedBlocks = blocks;
    return {};
  }

  // The cloud block (or, with a configuration file, only the token).
  base::Error ReadCloudBlock(runnerStore& store) {
    cloudblock::Input in;
    in.profile = cloudblock::Profile::kStacks;
    in.znFiles = store.znFiles;
    in.configFileMode = !d_.configFilePath.empty();
    in.fileOps = d_.znFileOps;
    in.znOps = d_.znOps;
    in.fileUtil = d_.fileUtil;
    in.logger = logger_;
    in.ui = d_.ui;
    in.animation = d_.animation;
    // The handler is captured by value, so the callback holds a share in it and does not depend on
    // this object.
    in.logAndDisplay = [h = h_](const std::string& m, const std::string& r) {
      h->LogAndDisplayMsg(m, r, qvlog::Level::kError);
    };
    if (d_.env) {
      // An unset variable reaches the reader as an empty string, so it cannot be told apart from
      // one that is set but empty.
      in.env = [env = d_.env](std::string_view n) { return env(std::string(n)).value_or(""); };
    }
    cloudblock::Output out;
    // Starts from the cloud block already in the store, so that one is kept if the reader leaves
    // the field alone.
    out.cloud = store.ulvCloudBlock;
    cloudblock::Outcome o = cloudblock::Read(in, out);
    // The results go back into the store before the error is returned, so the store takes them
    // even when reading failed.
    store.ulvCloudBlock = out.cloud;
    store.backendFile = out.backendFile;
    store.backendBlock = out.backendBlock;
    store.backendTree = out.backendTree;
    return o.err;
  }

  // Every top-level block of the root files that parse; all files are
  // tried before the errors count.
  std::pair<std::vector<std::shared_ptr<ozmsyntax::Block>>, ozm::Diagnostics> parseOZMBlocks(const runnerStore& store) {
    std::vector<std::shared_ptr<ozmsyntax::Block>> blocks;
    ozm::Diagnostics diags;
    for (const auto& f : store.znFiles) {
      auto [src, rerr] = base::files::ReadFile(f);
      if (rerr) {
        ozm::Diagnostic d;
        d.Severity = ozm::DiagError;
        d.Summary = base::Sprintf("failed to read file %s", f);
        d.Detail = rerr.Message();
        diags.Append(d);
        continue;
      }
      auto [file, fd] = ozmsyntax::ParseConfig(src, f, kStart);
      diags.Extend(fd);
      // A file with errors adds no blocks, but its diagnostics are already kept. ParseRootBlocks
      // then fails on them and does not use the blocks gathered from the other files.
      if (fd.HasErrors() || !file) continue;
      auto* body = dynamic_cast<const ozmsyntax::Body*>(file->Body.get());
      if (body == nullptr) continue;
      blocks.insert(blocks.end(), body->Blocks.begin(), body->Blocks.end());
    }
    return {blocks, diags};
  }

  // Looks only at calls with a local source. Modules outside the working directory are gathered in
  // failing, so that one table shows them all, instead of stopping at the first.
  base::Error CheckLocalModules(runnerStore& store) {
    qvlog::Logger& log = sys::LoggerOrOff(logger_);
    if (store.rootModule->ModuleCalls.empty()) {
      log.Debug("No locally referenced modules found in the root module");
      return {};
    }
    std::vector<std::vector<std::string>> failing;
    for (const auto& [name, call] : store.rootModule->ModuleCalls) {
      if (!helper::IsLocalModuleSource(call.Source)) continue;
      if (!d_.fileUtil->IsLocalModuleSourceInsideCurrentWorkingDir(call.Source)) failing.push_back({name, call.Source});
      // Called for its error: a source whose folder cannot be resolved ends the check at once,
      // before the modules gathered so far are shown.
      auto [folder, err] = d_.fileUtil->GetFolderNameFromLocalModuleSourceInsideRootDir(store.workingDir, call.Source);
      if (err) {
        if (d_.animation) d_.animation->Stop();
        base::Error e = base::Errorf("err resolving file path for module %s from source %s, err: %v", name,
                                     call.Source, err);
        h_->LogAndDisplayMsg(e.Message(), "Please check file system permissions and try again",
                             qvlog::Level::kError);
        return e;
      }
    }
    if (failing.empty()) return {};
    if (d_.animation) d_.animation->Stop();
    d_.Report(logger_).Warn(cmdcommon::WarnLog::kNone,
                            "We have found the following locally referenced modules that are not under the current "
                            "working directory:");
    // Falls back to a standard printer when Deps brings none, so the list is shown either way.
    auto table = d_.tablePrinter ? d_.tablePrinter : ui::NewTablePrinter();
    table->PrintListAsTableWithMultipleCols(failing, {"Module Name", " Source"});
    if (d_.ui) d_.ui->Output("\n");
    const std::string msg = "Locally referenced modules are not under the current working directory";
    log.Error(msg);
    h_->LogAndDisplayMsg(msg,
                         "Please ensure that all locally referenced modules are located within the current working "
                         "directory where Zarnith Migrate is being run.",
                         qvlog::Level::kError);
    return cli_errors::ErrLocalModulesOutsideWorkingDir;
  }

  // Sets foundSensitiveVariables at the first variable marked sensitive and stops there, as one is
  // enough. The files step reads the flag when it decides whether the deployment file must be
  // private.
  base::Error FindSensitive(runnerStore& store, const std::vector<std::shared_ptr<ozmsyntax::Block>>& blocks) {
    for (const auto& b : blocks) {
      if (b->Type != "variable" || !b->Body) continue;
      auto it = b->Body->Attributes.find("sensitive");
      if (it == b->Body->Attributes.end()) continue;
      // The context is left empty, so the expression gets no variables or functions and has to be
      // a constant such as true. If it cannot be evaluated, the step fails rather than treating
      // the variable as not sensitive.
      ozm::EvalContext ctx;
      auto [val, diags] = it->second->Expr->Value(&ctx);
      const std::string name = b->Labels.empty() ? "" : b->Labels[0];
      if (diags.HasErrors()) {
        if (d_.animation) d_.animation->Stop();
        d_.Report(logger_).Fail(
            base::Sprintf("failed to evaluate sensitive attribute for variable %s: %s", name, diags.Error()),
            "failed to evaluate sensitive attribute", "variable", name, "error", diags.Error());
        return base::Errorf("failed to evaluate sensitive attribute for variable %s: %w", name, diags.AsError());
      }
      // The order matters: True() is asked only after unknown, null, marked and non-boolean values
      // are ruled out. A quoted "true" is a string and so does not count.
      if (val.IsKnown() && !val.IsNull() && !val.IsMarked() && val.Type() == dynval::Bool && val.True()) {
        store.foundSensitiveVariables = true;
        break;
      }
    }
    return {};
  }

  Deps d_;
  std::shared_ptr<RunnerLogHandler> h_;
  qvlog::LoggerPtr logger_;
};

}  // namespace

RunnerPtr NewConfigInspector(const Deps& d, std::shared_ptr<RunnerLogHandler> h) {
  return std::make_shared<znConfigInspector>(d, std::move(h));
}

}  // namespace stacksprep
