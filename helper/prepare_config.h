// The prepare command's configuration file: directories to skip and, per
// project directory, the workspaces to migrate with their variable values.
// ParseConfig reads the file into ConfigFile; TransformAndValidateConfig
// checks it against the working directory and keys it by directory and
// workspace name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"

namespace prepare::config {

inline constexpr const char* kEnvVarPrefix = "ZN_VAR_";

struct Workspace {
  std::string Name;
  // Absent when the file has no env-vars (an empty map is not absent).
  std::optional<std::map<std::string, std::string>> EnvVars;
  std::vector<std::string> ZarnithVars;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(prepare_config, Workspace, ZN_FIELD(Name, "dynval:\"name\""), ZN_FIELD(EnvVars, "dynval:\"env-vars\""),
                 ZN_FIELD(ZarnithVars, "dynval:\"zarnith-vars\""))

struct Project {
  std::string Dir;
  std::vector<Workspace> Workspaces;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(prepare_config, Project, ZN_FIELD(Dir, "dynval:\"dir\""),
                 ZN_FIELD(Workspaces, "dynval:\"workspaces\""))

struct ConfigFile {
  std::vector<std::string> SkipDirs;
  std::vector<Project> Projects;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(prepare_config, ConfigFile, ZN_FIELD(SkipDirs, "dynval:\"skip-dir\""),
                 ZN_FIELD(Projects, "dynval:\"projects\""))

struct PrepConfig {
  std::vector<std::string> SkipDirs;
  // Project directory relative to the working directory -> workspace name
  // -> workspace.
  std::map<std::string, std::map<std::string, Workspace>> Projects;

  // No skip directories and no projects: stands for "no configuration file".
  bool Empty() const { return SkipDirs.empty() && Projects.empty(); }
};

// Reads the file at `path` (native syntax whatever its name). A path that
// is blank gives none and no error.
base::Result<std::optional<ConfigFile>> ParseConfig(const std::string& path);
// Checks the projects against the working directory `wd`; `cfg.SkipDirs` is
// used as handed in. No result comes with an error.
base::Result<std::optional<PrepConfig>> TransformAndValidateConfig(const std::string& wd, const ConfigFile& cfg);

}  // namespace prepare::config
