// The chain's two steps for a migration configuration file: read it into
// the store, then check it against the root files and the service.
#include <typeinfo>

#include "cli_errors/cli_errors.h"
#include "commands/cloudblock/cloudblock.h"
#include "commands/stacks/prepare/runners.h"
#include "constants/constants.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "system/log.h"

namespace stacksprep {
namespace {

// Fills store.stackCfg, which the validator below needs before it can run. The record is assigned
// after both parsing and decoding have succeeded, so a failure leaves the store as it was.
class configFileParser final : public Runner {
 public:
  configFileParser(const Deps& d, std::shared_ptr<RunnerLogHandler> h)
      : Runner("config-file-parser"), d_(d), h_(std::move(h)) {}

  base::Error Work(runnerStore& store) override {
    // The handler is held through a shared pointer, so the step puts its own name on it before
    // logging through it.
    h_->SetLoggerName(Name());
    // Deps may carry no logger; LoggerOrOff then still yields one that can be called. The pointer
    // is kept in a local because the reference taken from it may refer to the same object.
    qvlog::LoggerPtr logger = d_.logger ? d_.logger->Named(base::Sprintf("[%s]", Name())) : nullptr;
    qvlog::Logger& log = sys::LoggerOrOff(logger);
    const std::string& path = d_.configFilePath;
    // The animation and the ui are optional and tested before each use, unlike the handler, which
    // has to be present.
    if (d_.animation) {
      d_.animation->PrintMessage(base::Sprintf("Parsing stacks config file: %s", path));
      d_.animation->Start();
    }
    log.Debug("Parsing stacks config file", "path", path);
    auto [val, perr] = parseStackConfig(path);
    if (perr) {
      // The headline is fixed text. The actual cause is the parser's message, which reaches the
      // user inside the help text together with the path.
      h_->LogAndDisplayMsg("Your config file is missing one or more required arguments.",
                           ConfigHelpText(perr.Message(), path), qvlog::Level::kError);
      // Every return after the start stops the animation first, here as well as on the decoding
      // error and on success.
      if (d_.animation) d_.animation->Stop();
      return perr;
    }
    log.Debug("Decoding stacks config file", "path", path);
    // The listed environment variables are read now and their values kept in the record, so the
    // deployments builder can take them from there without another lookup. Relative variable files
    // are checked below the store's working directory.
    auto [cfg, derr] = decodeStackConfig(val, d_.env, store.workingDir);
    if (derr) {
      h_->LogAndDisplayMsg("Failed to decode the config file.", ConfigHelpText(derr.Message(), path),
                           qvlog::Level::kError);
      if (d_.animation) d_.animation->Stop();
      return derr;
    }
    store.stackCfg = std::make_shared<StackConfig>(std::move(cfg));
    if (d_.animation) d_.animation->Stop();
    log.Info("Successfully parsed stacks config file", "path", path);
    if (d_.ui) d_.ui->Info(base::Sprintf("%s Parsed stacks config file: %s", helper::CheckMark(), path));
    // The last step of a chain has no next one. Applied to the dereferenced pointer, typeid gives
    // the dynamic type; its name has an implementation-defined form, which is enough for a debug
    // line.
    if (GetNext()) log.Debug("Proceeding to the next runner", "next", std::string(typeid(*GetNext()).name()));
    return {};
  }

 private:
  Deps d_;
  std::shared_ptr<RunnerLogHandler> h_;
};

// Compares the record with the local root files first and contacts the service after that, so a
// mismatch on disk is reported without a token or a client. On success the store holds the project
// and stack names that the service helper returned.
class configFileValidator final : public Runner {
 public:
  configFileValidator(const Deps& d, std::shared_ptr<RunnerLogHandler> h)
      : Runner("config-file-validator"), d_(d), h_(std::move(h)) {}

  base::Error Work(runnerStore& store) override {
    h_->SetLoggerName(Name());
    // Kept in a member because CheckAgainstRootFiles logs through it, so it must be set before
    // that call.
    logger_ = d_.logger ? d_.logger->Named(base::Sprintf("[%s]", Name())) : nullptr;
    const std::string& path = d_.configFilePath;
    // The parser step has to run earlier in the chain; without its record this step fails instead
    // of dereferencing a null pointer.
    if (!store.stackCfg) return Fail("No configuration file has been read.", base::Error::New("no configuration file"));
    const StackConfig& cfg = *store.stackCfg;
    if (d_.animation) {
      d_.animation->PrintMessage(base::Sprintf("Validating configuration file at %s", path));
      d_.animation->Start();
    }
    if (base::Error err = CheckAgainstRootFiles(store, cfg)) return err;
    auto [client, cerr] = Client();
    if (cerr) return cerr;
    if (base::Error err = CheckOnTheService(store, cfg, *client)) return err;
    if (d_.animation) d_.animation->Stop();
    if (d_.ui) d_.ui->Info(base::Sprintf("%s Successfully validated configuration file %s", helper::CheckMark(), path));
    return {};
  }

 private:
  // Shows the message and the remedy, then hands back the error unchanged, so a caller can report
  // and leave in a single return statement. The default remedy, contacting support, applies where
  // the caller has no better advice.
  base::Error Fail(const std::string& msg, const base::Error& err,
                   const std::string& remedy = constants::kContactSupportRemedy) {
    h_->LogAndDisplayMsg(msg, remedy, qvlog::Level::kError);
    return err;
  }

  // The organization of the root's cloud block, when it has one, must be
  // the file's.
  base::Error CheckAgainstRootFiles(const runnerStore& store, const StackConfig& cfg) {
    qvlog::Logger& log = sys::LoggerOrOff(logger_);
    auto [files, ferr] = d_.fileUtil->GetFilesByExtensionFromRootDirOnly(store.Abs("."), ".zn");
    if (ferr) {
      return Fail(base::Sprintf("Error while locating Zarnith files in the current working directory. err: %v", ferr),
                  ferr);
    }
    // Shown as a warning but returned as an error, so the step still fails when the directory
    // holds no such files.
    if (files.empty()) {
      h_->Warn("No Zarnith files found in the current working directory, cannot validate configuration file.",
               {"Please ensure you have zarnith files in the directory where you are running this tool."});
      return cli_errors::ErrNoZarnithFiles;
    }
    std::string cloudFile;
    // The search ends at the first file with a supported backend block. Files after it are not
    // parsed here, so a syntax error in one of them does not show up in this step.
    for (const auto& f : files) {
      log.Info(base::Sprintf("Validating configuration file against Zarnith file: %s", f));
      auto [found, err] = d_.znFileOps->FindAnyBackendBlockFromListOfSupportedBackends(f, cloudblock::kSupportedBackends);
      if (err) return Fail(base::Sprintf("Error while parsing Zarnith file %s. err: %v", f, err), err);
      if (found.found) {
        log.Info(base::Sprintf("Found backend block in Zarnith file: %s", f));
        cloudFile = f;
        break;
      }
    }
    // When no file has such a block there is nothing to compare with, and the check passes.
    if (!cloudFile.empty()) {
      auto [cs, cerr] = parseCloudSettings(cloudFile, d_.env);
      if (cerr) {
        return Fail(base::Sprintf("Error while parsing cloud settings from Zarnith file %s. err: %v", cloudFile, cerr),
                    cerr);
      }
      // The comparison is exact, so "Acme" and "acme" do not match. The right-hand name may come
      // from ZN_CLOUD_ORGANIZATION when the block names none.
      if (cfg.OrganizationName != cs.organization) {
        // Both names are bounded before they are quoted, so a huge value in either file cannot
        // swell the message. The displayed text keeps their case; the returned error is lower case
        // throughout.
        const std::string msg =
            base::Sprintf("Organization name mismatch: Config file has '%s' but Zarnith file has '%s'",
                          base::Bounded(cfg.OrganizationName), base::Bounded(cs.organization));
        return Fail(msg, base::Error::New(base::ToLower(msg)),
                    "Please ensure the organization names match between the config file and Zarnith files.");
      }
    }
    return {};
  }

  // A client for the default host with the user's token.
  base::Result<std::shared_ptr<zne::Client>> Client() {
    // The token lookup and the client address use this same host, so the token belongs to the
    // server it is sent to.
    const std::string host = constants::kDefaultHostname;
    auto [token, terr] = d_.znOps->ReadZncToken(host);
    if (terr) {
      // The advice names the user's real credentials file.
      return Fail(base::Sprintf("Error while reading Ulv zarnith token. err: %v", terr), terr,
                  "1. You have run zarnith login before running zn-migrate stacks prepare command.\n2. "
                  "Check that Zarnith migrate can access the credentials file at: " +
                      sys::CredentialsFilePathForUser(*d_.fileUtil) + ", and that it\u2019s valid JSON.");
    }
    zne::Config zc = zne::DefaultConfig();
    zc.Address = base::Sprintf("%s://%s", "https", host);
    zc.Token = token;
    zc.RetryServerErrors = true;
    auto [client, nerr] = ClientFor(d_, zc);
    // A null client without an error is treated as a failure too, because Work dereferences the
    // pointer once this method reports success.
    if (nerr || !client) {
      base::Error e = nerr ? nerr : base::Error::New("no client");
      return Fail(
          base::Sprintf("Error initializing Ulv Zarnith client, err: %v. No migration config will be generated.", e),
          e);
    }
    return client;
  }

  // Stacks are enabled for the organization, and the project and the stack
  // the file names can be used; their names go into the store.
  base::Error CheckOnTheService(runnerStore& store, const StackConfig& cfg, zne::Client& client) {
    const std::string& path = d_.configFilePath;
    helper::Remedied<bool> enabled = d_.zncSvcHelper->IsStacksEnabled(client, cfg.OrganizationName);
    // A failed query and a clear "no" are kept apart. The first falls back to the support remedy;
    // the second returns ErrStacksNotEnabled with a setting the user can change.
    if (enabled.err) {
      return Fail(base::Sprintf("Error checking if Stacks is enabled for organization %s. err: %v",
                                base::Bounded(cfg.OrganizationName), enabled.err),
                  enabled.err);
    }
    if (!enabled.value) {
      return Fail(base::Sprintf("Stacks is not enabled for organization %s.", base::Bounded(cfg.OrganizationName)),
                  cli_errors::ErrStacksNotEnabled,
                  "Please enable Stacks in your Zarnith Cloud organization settings to proceed.");
    }
    // The name and the existing_project flag come from the file. With the flag true the project
    // has to exist already; with false the name has to be unused, as the remedy below explains.
    helper::ProjectAnswer project = d_.zncSvcHelper->AskStacksProjectName(
        cfg.OrganizationName, client,
        {helper::WithProjectName(cfg.StackProjectName), helper::WithIsExisting(cfg.IsExistingProject)});
    if (project.err) {
      return Fail(base::Sprintf("Error validating the stack_project_name key in %s ", path), project.err,
                  base::Sprintf("Please verify that the stack_project_name in %s is correct.\nAlso check the value of  "
                                "existing_project key in the same file:\n  1. If true: Ensure the project already "
                                "exists in your organization.\n  2. If false or missing: Ensure the project name is "
                                "unique.",
                                path));
    }
    // An absent or empty ID leaves the store's field untouched, so an empty string is not recorded
    // as an existing project.
    if (project.projectID && !project.projectID->empty()) store.existingStackProjectId = project.projectID;
    store.stacksProjectNameIO = project.name;
    // Runs after the project has been accepted, so a bad project name is reported before a bad
    // stack name.
    helper::Remedied<std::string> stack = d_.zncSvcHelper->AskStacksName(cfg.OrganizationName, client, {cfg.StackName});
    if (stack.err) {
      return Fail(base::Sprintf("Error validating the stack_name key in %s ", path), stack.err,
                  base::Sprintf("Please verify that the stack_name in %s is correct and is unique in your "
                                "organization.",
                                path));
    }
    // The name is taken from the helper's answer, not from the record, and surrounding spaces are
    // removed before it is stored.
    store.stacksNameIO = base::TrimSpace(stack.value);
    return {};
  }

  // A copy, so the step does not depend on how long the caller's Deps object lives.
  Deps d_;
  std::shared_ptr<RunnerLogHandler> h_;
  qvlog::LoggerPtr logger_;
};

}  // namespace

// Both step classes sit in an unnamed namespace, so other source files can create them just
// through these two functions.
RunnerPtr NewConfigFileParser(const Deps& d, std::shared_ptr<RunnerLogHandler> h) {
  return std::make_shared<configFileParser>(d, std::move(h));
}
RunnerPtr NewConfigFileValidator(const Deps& d, std::shared_ptr<RunnerLogHandler> h) {
  return std::make_shared<configFileValidator>(d, std::move(h));
}

}  // namespace stacksprep
