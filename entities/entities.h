// Plain records that the commands and the migration services hand to each
// other.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli_errors/cli_errors.h"
#include "libs/dynval/type.h"
#include "libs/dynval/value.h"

namespace entities {

// The workflow of the workspaces to create: "vcs" or "cli".
using WorkspaceMode = std::string;
inline const WorkspaceMode kWorkspaceModeVcs = "vcs";
inline const WorkspaceMode kWorkspaceModeCli = "cli";

// Where a supplied variable value came from: "env" or "zarnith".
using ValueSourceType = std::string;
inline const ValueSourceType kValueSourceEnv = "env";
inline const ValueSourceType kValueSourceZarnith = "zarnith";

struct GitData {
  std::string CurrentBranch;
  std::string RemoteName;
  std::string RepoIdentifier;
  std::string SourceBranch;
  entities::WorkspaceMode WorkspaceMode;
  bool CreatePullRequest = false;
};

struct UlvCloudBlock {
  std::string OrganizationAttribute;
  std::string WorkspacesNameAttribute;
  std::vector<std::string> WorkspaceTagsAttributeAsList;
  std::map<std::string, std::string> WorkspaceTagsAttributeAsMap;
  std::string HostnameAttribute;
  std::string TokenAttribute;
};

struct Variable {
  std::string Name;
  std::string Description;
  dynval::Value Default;
  dynval::Type Type;
  bool Sensitive = false;
  dynval::Value Value;
  std::string SourceType;
};

struct VariableData {
  std::map<std::string, std::shared_ptr<Variable>> VariablesBlocks;
};

struct ZncWorkspaceData {
  std::string LocalName;
  std::string ZncName;
  entities::WorkspaceMode WorkspaceMode;
  std::string ZneWorkingDir;
  std::shared_ptr<VariableData> Variables;
};

struct ZncConfig {
  std::string BackendFileName;
  std::string CurrentBackend;
  std::string DirectoryPath;
  std::string ProjectName;
  std::vector<std::shared_ptr<ZncWorkspaceData>> Workspaces;
};

struct ZncConfigErrorData {
  cli_errors::ZncConfigError ErrType;
  std::string ErrDetails;
  // What to do, where the remedy of the kind would not name the cause (a
  // file too large is not a missing permission); empty: the kind's.
  std::string Remedy = {};
};

struct ZncConfigData {
  std::shared_ptr<ZncConfig> Config;
  std::shared_ptr<ZncConfigErrorData> Err;
  std::string Cwd;
  std::string Dir;
};

struct SourcePos {
  int64_t Line = 0;
  int64_t Column = 0;
  int64_t Byte = 0;
};

struct SourceRange {
  std::string Filename;
  SourcePos Start;
  SourcePos End;
};

struct InputValue {
  dynval::Value Value;
  entities::ValueSourceType SourceType;
  entities::SourceRange SourceRange;
};

struct MigrationSummary {
  std::vector<std::string> ProjectNames;
  std::vector<std::string> ProjectIds;
  std::map<std::string, std::vector<std::string>> WorkSpaceURLs;
  std::vector<std::string> WorkSpaceIds;
  int64_t DirectoriesSkipped = 0;
  int64_t VariablesMigrated = 0;
  std::string LinkOfPr;
};

struct StackMigrationSummary {
  std::string StackURL;
  std::string ProjectURL;
};

struct VarsetCreationSummary {
  std::string OrgName;
  std::map<std::string, std::string> DeploymentToVarsetIDMap;
};

}  // namespace entities
