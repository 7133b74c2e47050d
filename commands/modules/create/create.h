// The `modules create` command: turns the root configuration of the working
// directory into `modularized_config`, a thin root that calls the user's
// configuration, copied into `zarnith_modules`, as its one child module.
//
// Eight steps run as a chain over one context record; each runs the next on
// success, and the first failure ends the run (NewChain holds the order):
//   configuration file -> validation -> root files -> cloud block
//   -> files read by path that the copy leaves behind
//   -> provider blocks the new root cannot hold as written
//   -> confirmation and workspaces -> writer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/common/chain.h"
#include "commands/common/outputs.h"
#include "commands/common/report.h"
#include "commands/modules/create/command.h"
#include "constants/dirs.h"
#include "entities/entities.h"
#include "helper/config_file_ops.h"
#include "helper/module_calls.h"
#include "helper/module_reads.h"
#include "helper/provider_blocks.h"
#include "helper/znc_service_helper.h"
#include "libs/base/core/error.h"
#include "libs/base/flag/flag.h"
#include "libs/base/sync/context.h"
#include "libs/cli/cli.h"
#include "libs/ozm/v2/ozmwrite/ast.h"
#include "libs/qvlog/qvlog.h"
#include "libs/zarnith-config-inspect/znconfig/module.h"
#include "system/file_util.h"
#include "system/zarnith_operations.h"
#include "util/ui/prompts.h"
#include "util/ui/spinner.h"
#include "util/ui/table.h"
#include "util/ui/ui.h"

namespace modcreate {

using constants::kModularizedConfigDir;

// What `modules create` writes: its output folder, written whole.
const cmdcommon::Outputs& Outputs();

inline constexpr const char* kChildDir = "zarnith_modules";
inline constexpr const char* kModuleLabel = "zarnith_module";
inline constexpr const char* kLockFile = ".zarnith.lock.ozm";
inline constexpr const char* kBackendFileName = "backend.zn";

// What the steps of one run share.
struct createModContext {
  std::shared_ptr<ui::Animation> animation;
  ozmwrite::BlockPtr backendBlock;
  std::string backendFile;
  std::string configFile;
  base::Context ctx;
  std::string cwd;
  std::shared_ptr<entities::UlvCloudBlock> ulvCloudBlock = std::make_shared<entities::UlvCloudBlock>();
  std::shared_ptr<znconfig::Module> inspectionData;
  qvlog::LoggerPtr logger;
  bool modularizedConfigDirExists = false;
  std::vector<std::string> moduleDirs;
  bool modulesCreateAborted = false;
  std::vector<std::string> znFiles;
  // The root's JSON-syntax files: part of the root, copied with `znFiles`
  // into the child module, never parsed by the writer.
  std::vector<std::string> znJsonFiles;
  std::shared_ptr<ui::Ui> ui;
  std::vector<std::string> workspacesList;
  std::shared_ptr<ui::YesNoUiInterface> ynUtil;
  std::vector<std::string> additionalDirsToCopy;

  // The step message convention of the chain: the message lower-cased into
  // the log and shown with its first letter upper-cased, then the remedy in
  // bold (always, so an empty remedy shows as an empty line).
  void logAndDisplayMsg(const std::string& message, const std::string& remedy, cmdcommon::ReportLevel level);
  // The commands' reporter over the context's spinner, logger and screen.
  cmdcommon::Reporter Report() const { return {animation, logger, ui}; }
};

using cmdcommon::FmtMessages;
using cmdcommon::getFmtMessages;

// A step of the chain, under this command's names for linking (`next`) and
// running (`run`) it; each step's own part is its Work.
class createModRunner : public cmdcommon::Chained<createModContext, createModRunner> {
 public:
  using Chained::Chained;
  void next(Ptr runner) { SetNext(std::move(runner)); }
  base::Error run(createModContext& c) { return Run(c); }
};
// command.h names the chain's pointer without the chain; the two must agree.
static_assert(std::is_same_v<RunnerPtr, createModRunner::Ptr>);

// The services the steps reach the outside world through; all runners of a
// chain share one set.
struct Services {
  std::shared_ptr<sys::FileUtil> fileUtil;
  std::shared_ptr<helper::ZarnithFileOps> znFileOps;
  std::shared_ptr<sys::ZarnithOperations> znOps;
  std::shared_ptr<helper::ZncServiceHelper> zncOps;
  std::shared_ptr<ui::TablePrinter> tablePrinter;
  std::shared_ptr<ui::YesNoUiInterface> ynUtil;
  // The environment the cloud block's fall-backs are read from; the
  // process's own when empty.
  std::function<std::string(std::string_view)> env;
};

// The real services of a run.
Services RealServices(const createModContext& c);
// The eight runners linked in running order; the first one.
RunnerPtr NewChain(const Services& s);

class configFileParser : public createModRunner {
 public:
  explicit configFileParser(Services s) : s_(std::move(s)) {}
  base::Error Work(createModContext& c) override;
  // The remedy and the error; both empty on success.
  std::pair<std::string, base::Error> parseConfigFile(createModContext& c);

 private:
  Services s_;
};

class modularizedValidator : public createModRunner {
 public:
  explicit modularizedValidator(Services s) : s_(std::move(s)) {}
  base::Error Work(createModContext& c) override;

 private:
  // The checks in the order Work makes them; each reports its own failure.
  base::Error FindWorkingDirectory(createModContext& c);
  base::Error CheckWorkingDirectory(createModContext& c);
  base::Error InspectConfiguration(createModContext& c);
  base::Error CheckVariables(createModContext& c);
  base::Error CheckLocalModules(createModContext& c);

  Services s_;
};

class znFilesFinder : public createModRunner {
 public:
  explicit znFilesFinder(Services s) : s_(std::move(s)) {}
  base::Error Work(createModContext& c) override;

 private:
  Services s_;
};

class zneDataExtractor : public createModRunner {
 public:
  explicit zneDataExtractor(Services s) : s_(std::move(s)) {}
  base::Error Work(createModContext& c) override;

 private:
  Services s_;
};

// Warns of the files that the configuration reads by its module's own path
// and that the copy into the child module leaves behind, before the user
// is asked to go on; the run goes on either way.
class CopiedReadsChecker : public createModRunner {
 public:
  explicit CopiedReadsChecker(Services s) : s_(std::move(s)) {}
  base::Error Work(createModContext& c) override;

 private:
  Services s_;
};

// The name the fix asks the user to save the printed configuration file as.
inline constexpr const char* kCarryingConfigName = "zn-migrate.ozm";

// What a run without a configuration file knows of the one that would
// stand in for its cloud block.
struct ConfigOfTheRun {
  std::string organization;
  std::vector<std::string> workspaces;
};

// A configuration file for -config-file that names the organization, the
// workspaces and the directories to copy.
std::string CarryingConfigFile(const std::string& organization, const std::vector<std::string>& workspaces,
                               const std::vector<std::string>& dirs);

// The warnings for what the copy leaves behind (none when nothing is), in
// the order path.root, outside, missing, loose: the changes to make
// first, then the one fix that carries every folder, printed once, at the
// end of the last warning that needs it. The fix names the configuration
// file's `additional` directories first, then the folders to add: as the
// line to put into the file given, or, for a run without one (`run`), as
// a whole file to save. Plain files at the top are to be moved into the
// new folder `looseFolder`, which the fix adds after the others.
std::vector<std::string> UncarriedReadsWarnings(const helper::UncarriedReads& r,
                                                const std::vector<std::string>& additional,
                                                const std::optional<ConfigOfTheRun>& run,
                                                const std::string& looseFolder = "files");

// The warning that names every basename(path.cwd) of `names`: the tool
// then runs in the output folder and gives its name, not `cwdName`.
std::string CwdNamesWarning(const std::vector<helper::ModulePathRead>& names, const std::string& cwdName);

// A folder name for the plain files at the top of the working directory
// `cwd` that names nothing there yet: "files", else "files_2", ...
std::string NewFolderFor(const std::string& cwd);

// Warns of the root's provider blocks that refer to more than the input
// variables: the new root receives them as written, but declares only the
// variables. Before the user is asked to go on; the run goes on either way.
class ProviderBlocksChecker : public createModRunner {
 public:
  explicit ProviderBlocksChecker(Services s) : s_(std::move(s)) {}
  base::Error Work(createModContext& c) override;

 private:
  Services s_;
};

// The warnings that name `blocks` (none when there are none): those that
// refer only to locals, which input variables can stand for, and those
// that refer to what the child module makes or reads, to be rewritten on
// its outputs; `outputs` are the root's own, which the child keeps.
std::vector<std::string> ProviderBlocksWarnings(const std::vector<helper::ProviderBlockReferences>& blocks,
                                                const std::vector<helper::OutputReturn>& outputs);

class workspaceFinder : public createModRunner {
 public:
  explicit workspaceFinder(Services s) : s_(std::move(s)) {}
  base::Error Work(createModContext& c) override;

 private:
  base::Error selectWorkspaces(createModContext& c);
  base::Error getWorkspacesUsingCli(createModContext& c);
  base::Error getWorkspacesUsingApi(createModContext& c);
  Services s_;
};

class moduleCreator : public createModRunner {
 public:
  explicit moduleCreator(Services s) : s_(std::move(s)) {}
  base::Error Work(createModContext& c) override;

 private:
  Services s_;
};

// Local module sources inside the working directory: their top folders
// (each once, in name order), the module directories they name (clean,
// each once, in name order) and the calls whose source leaves it, by name.
struct LocalModules {
  std::vector<std::string> folders;
  std::vector<std::string> calledDirs;
  std::map<std::string, std::string> outside;
  base::Error err;
};

// The folders to copy into the child module: `folders`, and each module
// directory that the modules of `calledDirs` reach through local calls of
// their own (helper::FollowLocalModuleCalls), at its relative place,
// unless a folder of the list already holds it. The error names a call
// that leaves the working directory, or a module that cannot be read.
base::Result<std::vector<std::string>> WithCalledModules(const helper::ModuleInspector& inspect, const std::string& cwd,
                                                         std::vector<std::string> folders,
                                                         const std::vector<std::string>& calledDirs);
// The remedy for a failure of WithCalledModules: a call that leaves the
// working directory is mended by moving the module, a module that cannot be
// read by mending its configuration.
std::string CalledModulesRemedy(const base::Error& err);
LocalModules validateLocallyRefencedMoulesIsUnderRoot(sys::FileUtil& fu, const createModContext& c);

// A root variable whose name is an argument of every module call cannot be
// passed to the child as an input of that name: the refusal, or no error.
base::Error CheckVariableNamesForModuleCall(const znconfig::Module& m);

// A root variable declared in a JSON-syntax file cannot be copied into the
// new root's variables file, which is written in the native syntax: the
// refusal naming them, or no error.
base::Error CheckVariablesDeclaredInJsonFiles(const znconfig::Module& m);

// Refuses an additional directory that would not land inside the child
// module: one that is or holds the working directory, is or lies in
// `modularized_config`, or leaves the working directory (also through a
// link). `cwd` is absolute.
base::Error CheckAdditionalDirectory(const std::string& cwd, const std::string& entry);

// The comment that replaces the cloud block in the child's copy, with the
// empty lines around it: the block text under a header; line comments when
// the text would end a block comment early.
ozmwrite::Tokens BackendComment(const std::string& blockText, const std::string& version);

}  // namespace modcreate
