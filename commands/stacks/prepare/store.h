// The record the steps of `stacks prepare` hand their results through, the
// step type, and the one way the steps report a failure.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/common/chain.h"
#include "commands/common/report.h"
#include "constants/dirs.h"
#include "entities/entities.h"
#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/json/json.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmsyntax/structure.h"
#include "libs/ozm/v2/ozmwrite/ast.h"
#include "libs/qvlog/qvlog.h"
#include "libs/zarnith-config-inspect/znconfig/module.h"
#include "util/ui/spinner.h"
#include "util/ui/ui.h"

namespace stacksprep {

using constants::kStacksGeneratedDir;
using constants::kStacksMigrationInfraDir;
inline constexpr const char* kLockFile = ".zarnith.lock.ozm";

struct WorkspaceConfig {
  std::string DeploymentName;
  std::map<std::string, std::string> EnvVars;  // without the ZN_VAR_ prefix
  std::vector<std::string> ZnVarsFile;
};

// The decoded migration configuration file.
struct StackConfig {
  bool IsExistingProject = false;
  std::string OrganizationName;
  std::string StackName;
  std::string StackProjectName;
  std::map<std::string, stacksprep::WorkspaceConfig> WorkspaceConfig;
};

// One output of a state: its type and value exactly as the state holds them.
struct StateOutput {
  base::json::Value Type;
  base::json::Value Value;
};
using OutputsType = std::map<std::string, StateOutput>;

// The five generated files, each empty until its builder has run.
struct StacksFileSet {
  ozmwrite::FilePtr VariablesFile;
  ozmwrite::FilePtr ComponentsFile;
  ozmwrite::FilePtr OutputsFile;
  ozmwrite::FilePtr ProvidersFile;
  ozmwrite::FilePtr DeploymentFile;
};

// One variable of a deployment's variable set.
struct VariableSetVar {
  std::string Key;
  std::string Value;
  std::string Category;
  bool OZM = false;
  bool Sensitive = false;
  std::string Description;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(stacks_prepare_store, VariableSetVar, ZN_FIELD(Key, R"(json:"key")"),
                 ZN_FIELD(Value, R"(json:"value,omitempty")"), ZN_FIELD(Category, R"(json:"category")"),
                 ZN_FIELD(OZM, R"(json:"ozm,omitempty")"), ZN_FIELD(Sensitive, R"(json:"sensitive,omitempty")"),
                 ZN_FIELD(Description, R"(json:"description,omitempty")"))

// Created empty for one run; each step adds its results and reads those of
// the steps before it. Nothing is ever removed.
struct runnerStore {
  std::string workingDir;  // absolute
  std::vector<std::string> znFiles;  // absolute, in name order
  std::shared_ptr<StackConfig> stackCfg;
  std::shared_ptr<znconfig::Module> rootModule;
  std::vector<std::shared_ptr<ozmsyntax::Block>> parsedBlocks;
  std::vector<std::string> variableNames;
  OutputsType parsedOutputFromState;
  std::shared_ptr<entities::UlvCloudBlock> ulvCloudBlock;
  ozmwrite::BlockPtr backendBlock;
  std::string backendFile;
  std::string stacksNameIO;
  std::string stacksProjectNameIO;
  std::vector<std::string> processedWorkspaces;
  std::vector<std::string> copyModuleDirs;
  std::optional<std::string> existingStackProjectId;
  stacksprep::StacksFileSet StacksFileSet;
  std::string ZarnithVersion;
  std::map<std::string, dynval::Value> WorkspaceDeploymentMapping;
  bool zarnithValidateFailed = false;
  bool zarnithInitNotDone = false;
  bool foundSensitiveVariables = false;
  bool portSensitiveToVarset = false;
  std::map<std::string, std::string> sensitiveVariableNameWithDesc;
  std::map<std::string, std::vector<VariableSetVar>> deployementToVarsetVariablesMapping;
  std::map<std::string, std::string> deployementToVarsetIDMap;
  bool AWSProvider = false;

  // The editable tree of `backendFile`, so that the block can be changed
  // and written back.
  ozmwrite::FilePtr backendTree;

  // A path below the working directory, absolute: steps after the sanity
  // check run in another directory, so nothing is named relatively.
  std::string Abs(const std::string& rel) const;
};

// One step of the chain, with its name and its successor. Run does the
// step's own part (Work) and, on success, runs the next step with the same
// store and returns its result.
class Runner : public cmdcommon::Chained<runnerStore, Runner> {
 public:
  using Chained::Chained;
};
using RunnerPtr = Runner::Ptr;

// Reports failures the chain's way: the spinner stopped, the message in lower
// case to the log, capitalised on the screen, the remedy in bold below it
// (also when empty).
class RunnerLogHandler {
 public:
  virtual ~RunnerLogHandler() = default;
  virtual void LogAndDisplayMsg(const std::string& message, const std::string& remedy,
                                cmdcommon::ReportLevel level) = 0;
  // A warning and its remedy, laid out the same way.
  virtual void Warn(const std::string& message, const cmdcommon::Remedy& remedy) = 0;
  // The logger becomes its sub-logger "[name]"; the names add up along the chain.
  virtual void SetLoggerName(const std::string& name) = 0;
};

// The command's one reporter, its logger named along the chain.
struct runnerLogHandler : RunnerLogHandler {
  cmdcommon::Reporter report;

  void LogAndDisplayMsg(const std::string& message, const std::string& remedy, cmdcommon::ReportLevel level) override;
  void Warn(const std::string& message, const cmdcommon::Remedy& remedy) override;
  void SetLoggerName(const std::string& name) override;
};

using cmdcommon::FmtMessages;
using cmdcommon::getFmtMessages;

}  // namespace stacksprep
