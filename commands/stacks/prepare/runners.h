// The first steps of the `stacks prepare` chain, the last one, and the
// chain's constructor; the builders are declared in builders.h. Steps are
// made alone; the chain's constructor links them in order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/common/outputs.h"
#include "commands/common/report.h"
#include "commands/stacks/prepare/config_file.h"
#include "commands/stacks/prepare/store.h"
#include "helper/config_file_ops.h"
#include "helper/readiness.h"
#include "helper/stacks_readiness.h"
#include "helper/znc_service_helper.h"
#include "libs/base/sync/context.h"
#include "system/file_util.h"
#include "system/zarnith_operations.h"
#include "util/ui/prompts.h"
#include "util/ui/table.h"

namespace stacksprep {

// The minimum tool versions the command checks.
inline constexpr const char* kMinZarnithVersion = "1.13.0";
inline constexpr const char* kMinRedoriraVersion = "0.6.1";
// Linked from the closing text of a finished preparation.
inline constexpr const char* kStacksAuthDocsLink = "https://app.ulvzarnith.io/docs/zarnith/stacks/authentication";
// Linked from the advice for a root that is not fully modular.
inline constexpr const char* kMigrateDocsLink = "https://app.ulvzarnith.io/docs/zn-migrate";

// One run of "zarnith stacks <word>" in `dir`: the combined output and the
// failure, if any.
struct ToolRun {
  std::string output;
  base::Error err;
};
using StacksToolRunner = std::function<ToolRun(const std::string& dir, const std::string& word)>;
// The real tool from the search path.
ToolRun RunStacksTool(const std::string& dir, const std::string& word);

// The collaborators the command has built.
struct Deps {
  base::Context ctx;
  std::shared_ptr<ui::Animation> animation;
  std::shared_ptr<sys::FileUtil> fileUtil;
  std::shared_ptr<sys::ZarnithOperations> znOps;
  std::shared_ptr<helper::ZncServiceHelper> zncSvcHelper;
  std::shared_ptr<helper::ZarnithFileOps> znFileOps;
  std::shared_ptr<helper::ZarnithDataExtractor> znDataExtractor;
  std::shared_ptr<helper::ReDoriraDataExtractor> reDoriraDataExtractor;
  std::shared_ptr<ui::Ui> ui;
  std::shared_ptr<ui::YesNoUiInterface> ynUtil;
  std::string configFilePath;
  std::vector<std::string> skipWorkspacesList;
  qvlog::LoggerPtr logger;
  std::shared_ptr<ui::TablePrinter> tablePrinter;
  // Empty: the process environment and the real tool.
  EnvGetter env;
  StacksToolRunner stacksTool;
  // The run's API clients, shared by the steps that reach the service;
  // NewRunner makes it over znOps when it is empty.
  std::shared_ptr<sys::ZncClients> clients;

  // The commands' reporter over the run's screen, logging to `stepLogger`
  // (a step's own named logger, or the run's).
  cmdcommon::Reporter Report(qvlog::LoggerPtr stepLogger) const { return {animation, std::move(stepLogger), ui}; }
};

// The API client for `cfg`: the one the run made first for the same
// settings, or, without shared clients, a new one.
base::Result<std::shared_ptr<zne::Client>> ClientFor(const Deps& d, const zne::Config& cfg);

// Built once per command: the readiness check first, then (with a
// configuration file) its parser and validator, the inspector, the state
// step, the five builders, the variable sets, the writer and the sanity
// check last (the one list is in chain.cpp).
RunnerPtr NewRunner(const Deps& deps);

// The shared reporter made by NewRunner, for steps built outside it.
std::shared_ptr<RunnerLogHandler> NewLogHandler(const Deps& deps);

// The steps, for tests and for the command's own assembly.
RunnerPtr NewReadinessChecker(const Deps& d, std::shared_ptr<RunnerLogHandler> h);
RunnerPtr NewConfigFileParser(const Deps& d, std::shared_ptr<RunnerLogHandler> h);
RunnerPtr NewConfigFileValidator(const Deps& d, std::shared_ptr<RunnerLogHandler> h);
RunnerPtr NewConfigInspector(const Deps& d, std::shared_ptr<RunnerLogHandler> h);
RunnerPtr NewStateFileParser(const Deps& d, std::shared_ptr<RunnerLogHandler> h);
RunnerPtr NewSanityCheck(const Deps& d);

// What `stacks prepare` writes: its two output folders, written whole and
// together.
const cmdcommon::Outputs& Outputs();

// The error of a failed sanity command: the files stay, the run fails.
extern const base::Error ErrSanityCheckFailed;

}  // namespace stacksprep

namespace stacksprep {
// The outputs of a state document: name to type and value as written.
base::Result<OutputsType> ParseStateOutputs(std::string_view state);
}  // namespace stacksprep
