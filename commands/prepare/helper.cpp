// The main flow of `prepare`, its configuration-file and readiness steps,
// the organization and VCS provider choice, and the message convention.

#include <optional>
#include <string>
#include <vector>

#include "cli_errors/cli_errors.h"
#include "commands/common/report.h"
#include "commands/prepare/prepare.h"
#include "commands/prepare/text.h"
#include "constants/constants.h"
#include "constants/dirs.h"
#include "constants/git.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "util/git/door.h"
#include "util/string/string.h"

namespace prepare {

namespace {

// Shorthand for the prompt library's bold style, so that notices in this file look like the
// prompts they appear among.
std::string Bold(std::string_view s) { return ui::prompt_detail::Bold(s); }

// The one error that stands for "the user chose to cancel" in the VCS and git steps.
// generateMigrationConfig turns it into code 0 with no error, so a step that returns it must
// already have told the user.
const cli_errors::CliOperationError kAbort = cli_errors::ErrUserAbortedConsent;

// Uses base::Is rather than a comparison of messages, so the test does not depend on the wording
// of the error.
bool IsAbort(const base::Error& err) { return base::Is(err, kAbort); }

constexpr const char* kCancelled = "You have cancelled the migration process.";
constexpr const char* kGitTokenEnv = "ZN_GIT_PAT_TOKEN";

}  // namespace

void PrepCmdHelper::logAndDisplayMsg(const std::string& message, const std::string& remedy,
                                     cmdcommon::ReportLevel level) {
  Report().LogAndDisplayMsg(message, remedy, level);
}

// Made on first use and then kept in the member, so every later caller shares the same printer.
std::shared_ptr<ui::TablePrinter> PrepCmdHelper::Tables() {
  if (!tables) tables = ui::NewTablePrinter();
  return tables;
}

// Returns true for yes. Callers pass phrases for yes and no that say what each answer leads to,
// such as "cancel the migration process.", not bare labels.
bool PrepCmdHelper::Ask(const std::string& question, const std::string& yes, const std::string& no) {
  ui::YesNoPrompt p{question, yes, no, ""};
  return ynUtil->ProvideYesNoPrompt(p);
}

// Runs the steps in a fixed order, each needing what the earlier ones found, and stops at the
// first failure with code 1 and its error. Code 0 covers both a finished run and a cancel reported
// through kAbort. Configuration files are written, and .gitignore touched, only at the very end.
Outcome PrepCmdHelper::generateMigrationConfig(const std::string& host, const std::string& skip_dir,
                                               const std::string& config) {
  auto [cwd, cwd_err] = fileUtil->GetCurrentWorkingDirectory();
  if (cwd_err) {
    logAndDisplayMsg(
        base::Sprintf("Error getting current directory, err: %v. No migration config will be generated.", cwd_err),
        "Check that you have read permissions in the current directory.", qvlog::Level::kError);
    return {1, cwd_err};
  }
  logger->Debug("Current working directory", "cwd", cwd);
  ui->Output(base::Sprintf("%s Current working directory: %s", helper::CheckMark(), cwd));

  // Must come before the readiness step and the folder search: it fills cfg, and cfg.SkipDirs
  // decides which folders are left out below.
  if (auto err = validateConfigFile(cwd, config, skip_dir)) return {1, err};
  // Counted from the checked configuration, so skip entries that validateSkipDirPaths rejected are
  // not included.
  ctx = base::WithValue(ctx, kSkipDirsCountKey, static_cast<int>(cfg.SkipDirs.size()));

  // The rule-file check of the readiness step and the folder search below
  // walk the same tree, and nothing between them changes it: each folder
  // is read once.
  std::optional<base::files::KeptListings> listings(std::in_place);
  // A result without Err may still hold a null Git: the user agreed to go on without git, or the
  // git problem was only warned about. The steps below have to accept that null.
  auto ready = checkEnvironmentReadiness(host);
  if (ready.Err) return {1, ready.Err};
  listings->Seal();

  zne::Config client_cfg = zne::DefaultConfig();
  client_cfg.Address = base::Sprintf("%s://%s", "https", host);
  client_cfg.Token = ready.Token;
  client_cfg.RetryServerErrors = true;
  auto [client, client_err] = znOps->NewZncClient(client_cfg);
  // A null client counts as a failure even when no error came with it, since checkZncReadiness is
  // given a reference. The cause goes into the message, while the caller gets the fixed
  // ErrInitZncClient.
  if (client_err || !client) {
    logAndDisplayMsg(base::Sprintf("Error initializing Ulv Zarnith client, err: %v. No migration config will be "
                                   "generated.",
                                   client_err),
                     constants::kContactSupportRemedy, qvlog::Level::kError);
    return {1, cli_errors::ErrInitZncClient};
  }

  // The organization is settled first because VCS providers are looked up within it.
  auto [org, org_err] = checkZncReadiness(*client);
  if (org_err) return {1, org_err};

  // An empty token id without an error means CLI-driven workspaces. On the VCS-driven path the
  // call also sets WorkspaceMode on the object behind ready.Git, which data.GitData then shares.
  auto [token_id, vcs_err] = checkVcsWorkspaceCreationReadiness(ready.Git, *client, org);
  if (vcs_err) {
    if (IsAbort(vcs_err)) return {0, {}};
    return {1, vcs_err};
  }

  MigrationData data;
  // Code that reads MigrationData gets an empty GitData instead of a null pointer. processGitData
  // is still passed ready.Git itself, so it can tell that git is to be skipped.
  data.GitData = ready.Git ? ready.Git : std::make_shared<entities::GitData>();
  data.OrgName = org;
  data.HostName = host;
  data.ZnVersion = ready.Version;
  data.Cwd = cwd;
  data.VcsOAuthTokenID = token_id;

  // The error is looked at only after the listings are dropped, so they are released on both
  // paths.
  auto [dirs, dirs_err] = findZnDirs(cwd, cfg.SkipDirs);
  listings.reset();  // the examination's tool runs write in the tree
  if (dirs_err) return {1, dirs_err};

  auto exam = zncCfgFinder(cwd, dirs, cfg.SkipDirs);
  if (exam.Err) return {1, exam.Err};
  data.ZncConfigs = exam.Configs;
  // Two directories or workspaces that would meet under one name are refused
  // now, before the branch step changes the repository.
  if (auto err = CheckMigrationKeys(data)) {
    logAndDisplayMsg(base::Sprintf("%v. No migration config will be generated.", err),
                     "Rename one of the directories or workspaces, or leave one out with -skip-dir.",
                     qvlog::Level::kError);
    return {1, err};
  }

  // Runs after everything that can still refuse the migration on its input, and before the files
  // are written.
  auto [update_ignore, git_err] = processGitData(cwd, ready.Git);
  if (git_err) {
    if (IsAbort(git_err)) return {0, {}};
    return {1, git_err};
  }

  // .gitignore comes last, so a failed generation leaves it as it was. updateGitIgnore returns
  // nothing and reports its own errors, so trouble there does not change the code 0 below.
  if (auto err = generateMigrationConfigFiles(data, exam.Skipped)) return {1, err};
  if (update_ignore) updateGitIgnore();
  return {0, {}};
}

// Fills cfg from the file, the flag or both, and leaves it unchanged when an error is returned.
// The flag replaces the file's skip list as a whole; the two are never merged.
base::Error PrepCmdHelper::validateConfigFile(const std::string& cwd, const std::string& path,
                                              const std::string& skip_dir) {
  // A flag holding only spaces counts as not given, so it does not override the list in the file.
  const bool has_skip = !base::TrimSpace(skip_dir).empty();
  // Without a file there is nothing to parse or transform: cfg starts from its defaults and takes
  // at most the skip list from the flag.
  if (base::TrimSpace(path).empty()) {
    cfg = PrepConfig{};
    if (has_skip) cfg.SkipDirs = validateSkipDirPaths(cwd, skip_dir);
    return {};
  }
  auto [raw, err] = configOps->ParseConfig(path);
  if (err) {
    ui->Error(base::Sprintf("config file error: %v", err));
    return err;
  }
  // A parse that gives neither a value nor an error is treated as an empty file.
  ConfigFile file = raw ? *raw : ConfigFile{};
  if (has_skip) {
    if (!file.SkipDirs.empty()) Report().Warn("skip-dir from the config file will be overridden by the CLI flag");
    file.SkipDirs = validateSkipDirPaths(cwd, skip_dir);
  } else {
    std::string joined;
    // The list is joined to the form the flag has, so both sources pass through the same checks:
    // {"a", "b"} becomes "a,b".
    for (size_t i = 0; i < file.SkipDirs.size(); ++i) joined += (i ? "," : "") + file.SkipDirs[i];
    file.SkipDirs = validateSkipDirPaths(cwd, joined);
  }
  auto [checked, verr] = configOps->TransformAndValidateConfig(cwd, file);
  if (verr) {
    ui->Error(
        base::Sprintf("Error validating config file: %v, err: %v. No migration config will be generated.", path, verr));
    return verr;
  }
  cfg = checked ? *checked : PrepConfig{};
  return {};
}

// Turns a comma-separated list into paths relative to cwd, in the order given and without removing
// duplicates. Entries that do not exist or lie outside cwd are dropped with one warning for all of
// them, so a bad entry never stops the run. With cwd /repo, "/repo/mods" is kept as "mods", while
// "../shared" is rejected.
std::vector<std::string> PrepCmdHelper::validateSkipDirPaths(const std::string& cwd, const std::string& text) {
  std::vector<std::string> kept, rejected;
  for (const auto& entry : stringutil::SplitCommaSeparatedString(text)) {
    // A leading slash marks an absolute path, used as it stands; anything else is taken from cwd,
    // not from the place of the config file.
    const std::string path = entry.rfind('/', 0) == 0 ? entry : base::files::Join(cwd, entry);
    if (!base::files::Exists(path, base::files::ExistsMode::kTarget)) {
      rejected.push_back(entry);
      continue;
    }
    auto [rel, err] = base::files::Rel(cwd, path);
    if (err || base::files::LeavesDir(rel)) {
      rejected.push_back(entry);
      continue;
    }
    // The relative form is kept, not the user's spelling, so "mods" and "/repo/mods" mean the same
    // folder to later steps. The warning, in contrast, shows entries as they were typed.
    kept.push_back(rel);
  }
  if (!rejected.empty()) {
    std::string list;
    for (size_t i = 0; i < rejected.size(); ++i) list += (i ? "\n" : "") + base::Sprintf("  \u2022  %s", rejected[i]);
    Report().Warn(
        base::Sprintf("The following %d directories were skipped:\n\n%s\n\nas they are outside the current "
                      "working directory or do not exist.",
                      static_cast<int>(rejected.size()), list));
  }
  return kept;
}

// Checks the tool first, then git, then leftovers of an earlier run. Token and Version are filled
// in only after all of these pass, so a caller must look at Err before using them.
PrepCmdHelper::Readiness PrepCmdHelper::checkEnvironmentReadiness(const std::string& host) {
  Readiness r;
  animation->PrintMessage("Checking environment readiness...");
  animation->Start();
  auto tool = znDataExtractor->CheckZarnithReadiness(host, false);
  if (tool.Err) {
    logAndDisplayMsg(tool.Err.Message(), tool.Remedy, qvlog::Level::kError);
    r.Err = tool.Err;
    return r;
  }
  auto git = gitDataExtractor->GetGitData();
  if (git.Err && (base::Is(git.Err, git::ErrConfigRefused) || base::Is(git.Err, base::files::ErrNotRegular))) {
    // Not a reason to go on without git: every later step would meet it.
    logAndDisplayMsg(git.Err.Message(), git.Remedy, qvlog::Level::kError);
    r.Err = git.Err;
    return r;
  }
  // When the user accepts going on, handleGitDataFetchError returns no error and r.Git stays null.
  // That null is what tells later steps to leave git alone.
  if (git.Err) {
    if (auto err = handleGitDataFetchError(git.Err, git.Remedy)) {
      r.Err = err;
      return r;
    }
  } else {
    r.Git = git.Data;
  }
  // An existing directory is refused only when the current branch is known and does not begin with
  // the migration prefix; rfind from position 0 is the prefix test. On a migration branch, or with
  // git skipped, the directory is accepted.
  if (fileUtil->DirectoryExists(constants::kMigrationConfigsDir) && r.Git && !r.Git->CurrentBranch.empty() &&
      r.Git->CurrentBranch.rfind(kMigrationBranchPrefix, 0) != 0) {
    const std::string msg = base::Sprintf("directory %s already exists. No migration configs will be generated",
                                          constants::kMigrationConfigsDir);
    logAndDisplayMsg(msg,
                     base::Sprintf("Remove the directory %s and retry the command.", constants::kMigrationConfigsDir),
                     qvlog::Level::kError);
    r.Err = cli_errors::ReadinessCheckError(msg);
    return r;
  }
  // After a git problem the user accepted, handleGitDataFetchError has stopped the animation
  // already, so Stop has to bear a second call.
  animation->Stop();
  ui->Output(base::Sprintf("%s Environment readiness checks completed", helper::CheckMark()));
  r.Token = tool.Token;
  r.Version = tool.Version;
  return r;
}

// Returns no error when the run may go on without git, and otherwise the abort error that belongs
// to the problem. Unlike kAbort, these errors end the run with code 1.
base::Error PrepCmdHelper::handleGitDataFetchError(const base::Error& err, const std::string& remedy) {
  animation->Stop();
  Report().Warn(err.Message(), {remedy});
  // What differs between the problems: the question, the log line for each answer, the warning
  // after yes, and the error returned after no.
  struct Question {
    std::string text, yes_log, yes_warn, no_log;
    base::Error no_err;
  };
  std::optional<Question> q;
  const std::string text = err.Message();
  // Token and API failures are recognized by error kind, the two below by their exact text.
  // Rewording either message where it is made means changing it here too, or its question is no
  // longer asked.
  if (cli_errors::AsKind<cli_errors::GitTokenError>(err) || cli_errors::AsKind<cli_errors::ApiError>(err)) {
    q = Question{
        base::Sprintf("Zarnith Migrate found an issue with %s. Skip Git operations and continue with migration",
                      kGitTokenEnv),
        "user chose to continue with Git token validation failure",
        base::Sprintf("Continuing the migration with Git operations skipped due to %s validation failure.",
                      kGitTokenEnv),
        "user chose to abort due to Git token validation failure", cli_errors::ErrUserAbortedGitTokenValidation};
  } else if (text == "the git tree is not clean, all git operations will be skipped.") {
    q = Question{
        "You have uncommitted changes in the current branch. If you continue, Zarnith Migrate will skip all "
        "Git operations and proceed with the migration. Do you want to continue",
        "user chose to continue with dirty git tree",
        "Continuing the migration with uncommitted changes in the current branch. Zarnith Migrate will skip "
        "all Git operations.",
        "user aborted due to dirty git tree", cli_errors::ErrUserAbortedDirtyGitTree};
  } else if (text == "current directory is not the git repository root. all git-related operations will be skipped.") {
    q = Question{
        "Current directory is not the Git repository root. If you continue, Zarnith Migrate will skip all Git "
        "operations and proceed with the migration. Do you want to continue",
        "user chose to continue with non root git folder",
        "Continuing the migration from a non Git repository root directory. All Git-related operations will "
        "be skipped.",
        "user aborted due to non root git folder", cli_errors::ErrUserAbortedNotGitRoot};
  }
  // Any other git problem has only the warning above: nothing is asked, and the migration goes on
  // without git.
  if (!q) return {};
  if (Ask(q->text, "the migration process without any git operations.", "cancel the migration process.")) {
    logger->Info(q->yes_log);
    Report().Warn(cmdcommon::WarnLog::kNone, q->yes_warn);
    return {};
  }
  logger->Info(q->no_log);
  ui->Output(kCancelled);
  return q->no_err;
}

// Returns the name of the organization to use: a new one if there is none, the only one without
// asking, or the user's choice among several.
base::Result<std::string> PrepCmdHelper::checkZncReadiness(zne::Client& client) {
  animation->PrintMessage("Checking for organizations in Ulv Zarnith...");
  animation->Start();
  auto list = zncHelper->ListFirstTenOrgs(client);
  animation->Stop();
  if (list.err) {
    logAndDisplayMsg(list.err.Message(), list.remedy, qvlog::Level::kError);
    return list.err;
  }
  // The service's total is used because the list holds just the first page. A missing list or
  // missing page data counts as zero.
  const int total = list.value && list.value->Pagination ? list.value->Pagination->TotalCount : 0;
  // A null list has total 0, so the first test inside ends the condition before the list is
  // dereferenced. Past this block the total is at least 2, which also proves the list is not null.
  if (!list.value || total < 2) {
    // A count of one with no item listed is taken as none: there is nothing to
    // default to, so an organization is made.
    if (total == 0 || list.value->Items.empty() || !list.value->Items[0]) {
      auto created = zncHelper->CreateNewOrg(client);
      if (created.err) {
        logAndDisplayMsg(created.err.Message(), created.remedy, qvlog::Level::kError);
        return created.err;
      }
      return created.value;
    }
    const std::string name = list.value->Items[0]->Name;
    ui->Output(
        Bold(base::Sprintf("%s Using %s as the default organization because zn-migrate did not find any other "
                           "organizations in Ulv Zarnith.",
                           helper::CheckMark(), name)));
    return name;
  }
  auto chosen = zncHelper->SelectFromExistingOrg(client, *list.value);
  if (chosen.err) {
    logAndDisplayMsg(chosen.err.Message(), chosen.remedy, qvlog::Level::kError);
    return chosen.err;
  }
  ui->Output(base::Sprintf("%s You have selected organization %s for migration", helper::CheckMark(), chosen.value));
  return chosen.value;
}

namespace {
constexpr const char* kVcsDocsLink = "https://app.ulvzarnith.io/docs/vcs";
}  // namespace

// Returns the id of the OAuth token that will connect the workspaces. An empty id without an error
// means CLI-driven workspaces, whether by the user's choice or because no usable provider was
// found; kAbort means the user cancelled.
base::Result<std::string> PrepCmdHelper::checkVcsWorkspaceCreationReadiness(
    const std::shared_ptr<entities::GitData>& git, zne::Client& client, const std::string& org) {
  // Stays empty when git is skipped, no remote is named or the URL belongs to no known provider.
  // The run then goes on as CLI-driven without a question.
  std::string provider;
  if (git && !git->RemoteName.empty()) {
    auto [url, err] = gitOps->GetRemoteURL(git->RemoteName);
    if (err) {
      logAndDisplayMsg(err.Message(), "", qvlog::Level::kError);
      return err;
    }
    if (const auto* p = gitOps->GetRemoteServiceProvider(url)) provider = *p;
  }
  bool supported = false;
  for (const auto* p : constants::kSupportedGitProviders) supported = supported || *p == provider;
  if (!supported) return {};
  if (!Ask(base::Sprintf("Current Repository was found on %s, Do you want to create VCS-driven workspaces", provider),
           "VCS-driven workspace creation.", "go ahead with default CLI-driven workspace creation.")) {
    return {};
  }
  // Keeps the part before the first dot, so "github.com" gives "github". A name without a dot is
  // kept whole, as substr accepts npos as a length.
  const std::string kind = provider.substr(0, provider.find('.'));
  auto [oauth, err] = getVcsProviderDetails(client, org, kind);
  if (err) return err;
  // No client and no error: the user settled for CLI-driven workspaces in getVcsProviderDetails.
  if (!oauth) return {};
  // A client without a token cannot connect a workspace; it is taken as
  // CLI-driven rather than written with an empty token id.
  if (oauth->OAuthTokens.empty() || !oauth->OAuthTokens[0]) {
    Report().Warn(
        base::Sprintf("The VCS provider %s has no OAuth token. Zarnith Migrate will create CLI-Driven workspaces.",
                      oauth->Name ? *oauth->Name : oauth->ID));
    return {};
  }
  // Set only once a token is known to exist, so the VCS mode never goes with an empty token id.
  if (git) git->WorkspaceMode = entities::kWorkspaceModeVcs;
  return oauth->OAuthTokens[0]->ID;
}

// A single provider is taken without asking, several lead to a choice, and none leads to the
// question whether to go on CLI-driven. A null client without an error tells the caller to use
// CLI-driven workspaces.
base::Result<std::shared_ptr<zne::OAuthClient>> PrepCmdHelper::getVcsProviderDetails(zne::Client& client,
                                                                                     const std::string& org,
                                                                                     const std::string& kind) {
  auto list = zncHelper->ListFirstTenVcsProviders(client, org, kind);
  animation->Stop();
  if (list.err) {
    logAndDisplayMsg(list.err.Message(), list.remedy, qvlog::Level::kError);
    return list.err;
  }
  // The name is optional, so the ID stands in for it in messages.
  auto name_of = [](const zne::OAuthClient& c) { return c.Name ? *c.Name : c.ID; };
  if (list.value && list.value->Items.size() == 1 && list.value->Items[0]) {
    const auto& one = list.value->Items[0];
    ui->Output(Bold(base::Sprintf("%s Using %s as the default VCS provider as only 1 option available.",
                                  helper::CheckMark(), name_of(*one))));
    return one;
  }
  if (list.value && list.value->Items.size() > 1) {
    auto chosen = zncHelper->SelectFromVcsList(client, *list.value);
    if (chosen.err) {
      logAndDisplayMsg(chosen.err.Message(), chosen.remedy, qvlog::Level::kError);
      return chosen.err;
    }
    if (!chosen.value) return {};
    ui->Output(Bold(base::Sprintf("%s You have selected VCS provider %s for migration", helper::CheckMark(),
                                  name_of(*chosen.value))));
    return chosen.value;
  }
  // Also reached when the only item listed is null. An empty error from here becomes a result with
  // a null client, while kAbort passes through as the error.
  return handleNoVCSPrividersFound(kind);
}

// Returns no error to go on with CLI-driven workspaces, or kAbort when the user declines, which
// ends the whole run with code 0.
base::Error PrepCmdHelper::handleNoVCSPrividersFound(const std::string& kind) {
  ui->Output(Bold(base::Sprintf(
      "No %s VCS provider found for the selected organization. Zarnith Migrate will create CLI-Driven workspaces.",
      kind)));
  Report().Warn(
      cmdcommon::WarnLog::kNone,
      std::string("To create VCS-driven workspaces, you must manually configure the required VCS provider "
                  "connections in your organization. \nFor setup instructions, refer to the documentation: ") +
          kVcsDocsLink + ".\n\n");
  if (Ask("Do you want to continue with CLI-driven workspaces", "CLI-driven workspace creation.",
          "cancel the migration process.")) {
    logger->Info("user chose to continue with CLI Driven workspaces");
    return {};
  }
  logger->Info("user chose to abort due to no vcs providers found");
  ui->Output(kCancelled);
  return kAbort;
}

}  // namespace prepare
