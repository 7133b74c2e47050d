// The stack migration configuration file: reading, checking, and the two
// steps of the chain that put it into the store.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/stacks/prepare/store.h"
#include "libs/base/core/error.h"
#include "libs/dynval/value.h"

namespace stacksprep {

// An environment lookup that tells an unset variable from an empty one.
using EnvGetter = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment.
std::optional<std::string> ProcessEnv(const std::string& name);

inline constexpr const char* kEnvVarPrefix = "ZN_VAR_";

// Reads and decodes the file against its fixed shape (literal values only).
base::Result<dynval::Value> parseStackConfig(const std::string& path);
// The checks the shape cannot express, and the record. Relative variable
// files are looked up below `workingDir`.
base::Result<StackConfig> decodeStackConfig(const dynval::Value& file, const EnvGetter& env,
                                            const std::string& workingDir = "");
// Letters, digits, "-" and "_", at most 90 bytes.
base::Error validateStackName(const std::string& name);

struct CloudSettings {
  std::string organization;
  bool hasWorkspaces = false;
};
// The organization of a root file's cloud block (or ZN_CLOUD_ORGANIZATION)
// and whether the block selects workspaces.
base::Result<CloudSettings> parseCloudSettings(const std::string& path, const EnvGetter& env);

// The advice shown when the file cannot be read or decoded.
std::string ConfigHelpText(const std::string& parserOutput, const std::string& path);

}  // namespace stacksprep
