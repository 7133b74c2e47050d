// The `prepare` command: finds the directories of Zarnith configuration
// under the working directory, checks the environment, settles the
// organization, the VCS connection and the migration branch, examines every
// directory in parallel and writes the migration configuration directory
// `_ulv-migrate-configs` that `execute` applies.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/common/outputs.h"
#include "commands/common/report.h"
#include "commands/prepare/command.h"
#include "commands/prepare/services.h"
#include "constants/dirs.h"
#include "entities/entities.h"
#include "helper/znc_service_helper.h"
#include "libs/base/sync/context.h"
#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"
#include "system/git_ops.h"
#include "util/ui/prompts.h"
#include "util/ui/spinner.h"
#include "util/ui/table.h"
#include "util/ui/ui.h"

namespace prepare {

using constants::kMigrationBranchPrefix;
inline const base::ContextKey<int> kSkipDirsCountKey{"skipDirsCount"};

// What the main flow hands to the migration configuration writer.
struct MigrationData {
  std::shared_ptr<entities::GitData> GitData;
  std::vector<std::shared_ptr<entities::ZncConfig>> ZncConfigs;
  std::string OrgName;
  std::string HostName;
  std::string ZnVersion;
  std::string Cwd;
  std::string VcsOAuthTokenID;
};

// Where a flow step ended: its exit status and its error.
struct Outcome {
  int Status = 0;
  base::Error Err;
};

// The steps of `prepare` and the services they share.
struct PrepCmdHelper {
  std::shared_ptr<ui::Animation> animation;
  base::Context ctx;
  std::shared_ptr<sys::FileUtil> fileUtil;
  std::shared_ptr<GitReadinessCheck> gitDataExtractor;
  std::shared_ptr<sys::GitOperations> gitOps;
  qvlog::LoggerPtr logger;
  std::shared_ptr<helper::ZncServiceHelper> zncHelper;
  std::shared_ptr<ConfigFileOps> znFileOps;
  std::shared_ptr<ToolReadinessCheck> znDataExtractor;
  std::shared_ptr<sys::ZarnithOperations> znOps;
  std::shared_ptr<VariableOps> znVariableOps;
  std::shared_ptr<PrepConfigOps> configOps;
  std::shared_ptr<ui::Ui> ui;
  std::shared_ptr<ui::YesNoUiInterface> ynUtil;
  std::shared_ptr<ui::TablePrinter> tables;  // the standard output's printer when null
  int maxParallel = 1;
  PrepConfig cfg;

  // The message convention: the whole message lower-cased into the log,
  // shown with its first letter upper-cased; the remedy in bold.
  void logAndDisplayMsg(const std::string& message, const std::string& remedy, cmdcommon::ReportLevel level);
  // The commands' reporter in that convention, also for its one-call
  // failures and warnings.
  cmdcommon::Reporter Report() const { return {animation, logger, ui, cmdcommon::ReportStyle::kFormattedSkipEmpty}; }

  // The main flow.
  Outcome generateMigrationConfig(const std::string& host, const std::string& skip_dir, const std::string& config);

  base::Error validateConfigFile(const std::string& cwd, const std::string& path, const std::string& skip_dir);
  std::vector<std::string> validateSkipDirPaths(const std::string& cwd, const std::string& text);

  struct Readiness {
    std::string Token;
    std::string Version;
    std::shared_ptr<entities::GitData> Git;
    base::Error Err;
  };
  Readiness checkEnvironmentReadiness(const std::string& host);
  base::Error handleGitDataFetchError(const base::Error& err, const std::string& remedy);

  // Organization and VCS provider.
  base::Result<std::string> checkZncReadiness(zne::Client& client);
  base::Result<std::string> checkVcsWorkspaceCreationReadiness(const std::shared_ptr<entities::GitData>& git,
                                                               zne::Client& client, const std::string& org);
  base::Result<std::shared_ptr<zne::OAuthClient>> getVcsProviderDetails(zne::Client& client, const std::string& org,
                                                                        const std::string& kind);
  base::Error handleNoVCSPrividersFound(const std::string& kind);

  // Discovery and examination.
  base::Result<std::vector<std::string>> findZnDirs(const std::string& cwd, const std::vector<std::string>& skip);
  struct Examination {
    std::vector<std::shared_ptr<entities::ZncConfig>> Configs;
    std::vector<std::string> Skipped;
    base::Error Err;
  };
  Examination zncCfgFinder(const std::string& cwd, const std::vector<std::string>& dirs,
                           const std::vector<std::string>& skip);
  // `warnings` gathers what the screen must show about the directory.
  entities::ZncConfigData processEachDirForZnConfig(const std::string& cwd, const std::string& dir,
                                                    std::vector<std::string>* warnings);
  std::shared_ptr<entities::ZncConfigErrorData> getZncConfig(const std::string& cwd, const std::string& dir,
                                                             const std::string& full,
                                                             std::shared_ptr<entities::ZncConfig>* out,
                                                             std::vector<std::string>* warnings);

  // The migration branch; the result says whether the ignore file is to be
  // updated.
  base::Result<bool> processGitData(const std::string& cwd, const std::shared_ptr<entities::GitData>& git);

  // The migration configuration directory.
  base::Error generateMigrationConfigFiles(MigrationData& data, const std::vector<std::string>& skipped);
  // Its writing, with `text` as the variables file: reports its own
  // failures.
  base::Error WriteMigrationConfigDir(MigrationData& data, const std::string& text);
  sys::OutputPath getBackupFolderName();

  // The ignore file.
  void updateGitIgnore();

 private:
  // The stages of zncCfgFinder: every directory examined by the workers,
  // their results gathered one at a time, then what was skipped and what
  // failed reported.
  struct Gathered {
    std::vector<std::shared_ptr<entities::ZncConfig>> Configs;
    std::vector<std::string> Skipped;  // for their back end
    std::map<std::string, std::shared_ptr<entities::ZncConfigErrorData>> Failures;
    base::Error Err;
  };
  Gathered ExamineDirs(const std::string& cwd, const std::vector<std::string>& dirs);
  void Gather(const std::string& cwd, const entities::ZncConfigData& r, const std::vector<std::string>& warnings,
              Gathered& found);
  // Sorts and shows `skipped`; whether every one of `dirs` is among them.
  bool ReportSkipped(const std::vector<std::string>& dirs, std::vector<std::string>& skipped);
  void ReportFailures(const std::map<std::string, std::shared_ptr<entities::ZncConfigErrorData>>& failures);
  // The stages of getZncConfig after the directory's checks: its
  // workspaces, the variables its files declare, and each workspace's
  // values for them.
  std::shared_ptr<entities::ZncConfigErrorData> ListWorkspaces(
      const std::string& dir, const std::string& full, const std::string& project,
      std::vector<std::shared_ptr<entities::ZncWorkspaceData>>* out);
  std::shared_ptr<entities::ZncConfigErrorData> DeclaredVariables(const std::string& cwd, const std::string& dir,
                                                                  const std::vector<std::string>& files,
                                                                  std::map<std::string, entities::Variable>* declared);
  std::shared_ptr<entities::ZncConfigErrorData> WorkspaceVariables(
      const std::string& dir, const ConfigWorkspace* entry, const std::map<std::string, entities::Variable>& declared,
      entities::ZncWorkspaceData& ws, std::vector<std::string>* warnings);

  std::shared_ptr<ui::TablePrinter> Tables();
  bool Ask(const std::string& question, const std::string& yes, const std::string& no);
  // `remote` is the remote the branch will be pushed to ("": none).
  base::Result<std::string> selectMigrationBranch(const std::string& cwd, const std::string& current,
                                                  const std::string& remote = "");
  base::Result<std::string> createNewMigrationBranch(const std::string& cwd, const std::string& current,
                                                     const std::string& remote = "");
  // Refuses, before the branch step writes anything, a migration branch on
  // `remote` that lacks HEAD's commit (the push would be skipped or
  // rejected): told with what makes it hold it. Reports its own failure.
  base::Error CheckRemoteMigrationBranch(const std::string& remote, const std::string& branch,
                                         const std::string& current);
  // What that check learnt of the remote ("remote branch" -> whether the
  // remote has it), so that the push does not ask the remote (and the user
  // for a password) a second time.
  std::map<std::string, bool> remote_has_;
  base::Error pushBranch(const std::string& remote, const std::string& branch);
  base::Result<bool> branchExistsInRemote(const std::string& branch, const std::string& remote);
  base::Result<std::string> selectSourceBranch(const std::string& branch, const std::string& remote);
  base::Error handleBranchSelectionError(const base::Error& err);
};

// Name conversion for names that reach the hosted service: snake case
// without "?", lower-cased.
std::string ConvertName(const std::string& name);
std::string ProjectName(const std::string& cwd, const std::string& dir);

// Refuses two migration directories that would get the same key in
// `variables.zn` or the same project, and two workspaces anywhere that would
// get the same hosted name; the error names both.
base::Error CheckMigrationKeys(const MigrationData& data);

// The complete text of `variables.zn`. Sets each workspace's mode and
// working directory first. Refuses two migration directories that would get
// the same key, and two workspaces of one directory that would.
base::Result<std::string> GenerateMigrationVariables(MigrationData& data, const std::vector<std::string>& skipped);

// The lines `.gitignore` must hold, in order, and the comment put above the
// ones added.
extern const std::vector<std::string> kGitIgnoreLines;
inline constexpr const char* kGitIgnoreMarker = "# These lines were added by the zn-migrate CLI tool";
// The table lines that `content` lacks, in table order.
std::vector<std::string> MissingGitIgnoreLines(const std::string& content);

// The built-in templates of the migration configuration directory.
const base::embed::FS& MigrationTemplates();
// The generated file of the migration folder, beside the templates' files.
inline constexpr const char* kVariablesFile = "variables.zn";
inline constexpr const char* kGitIgnoreFile = ".gitignore";
// What a run writes: the migration folder and its numbered backups, written
// whole; `.gitignore` and, in an existing migration folder (brought up to
// date in place), the templates' files and the variables file, each written
// whole.
const cmdcommon::Outputs& Outputs();

// Puts the real readiness checks and configuration services into `h`, over
// its file, git and tool services.
void AddReadinessAndConfigServices(PrepCmdHelper& h);

// The real services over `logger`, for a helper made by Run.
std::shared_ptr<PrepCmdHelper> NewRealHelper(const base::Context& ctx, qvlog::LoggerPtr logger,
                                             std::shared_ptr<ui::Ui> ui);

}  // namespace prepare
