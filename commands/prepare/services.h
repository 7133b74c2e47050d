// What `prepare` needs of the migration services beyond the file, git,
// Zarnith-tool and hosted-service interfaces: readiness, the configuration
// files, the variables and the preparation configuration file.
// Each is a small interface here, so that the command's steps can be tested
// over fakes; real.cpp puts the real services behind them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entities/entities.h"
#include "helper/prepare_config.h"
#include "libs/base/core/error.h"
#include "libs/base/os/embed.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/structure.h"
#include "libs/zne/client.h"
#include "system/file_util.h"
#include "system/zarnith_operations.h"

namespace prepare {

using config::ConfigFile;
using config::PrepConfig;
using ConfigWorkspace = config::Workspace;

struct ToolReadiness {
  std::string Token;
  std::string Version;
  std::string Remedy;
  base::Error Err;
};

class ToolReadinessCheck {
 public:
  virtual ~ToolReadinessCheck() = default;
  virtual ToolReadiness CheckZarnithReadiness(const std::string& host, bool skip_token) = 0;
};

struct GitReadiness {
  std::shared_ptr<entities::GitData> Data;
  std::string Remedy;
  base::Error Err;
};

class GitReadinessCheck {
 public:
  virtual ~GitReadinessCheck() = default;
  virtual GitReadiness GetGitData() = 0;
};

struct BackendInfo {
  std::string Kind;
  std::string File;
  std::shared_ptr<entities::ZncConfigErrorData> Err;
};

class ConfigFileOps {
 public:
  virtual ~ConfigFileOps() = default;
  virtual base::Result<std::map<std::string, std::shared_ptr<const ozm::Block>>> GetAllVariablesBlockFromSingleFile(
      const std::string& file) = 0;
  virtual BackendInfo GetBackendFromASingleDir(const std::string& root, const std::string& dir,
                                               const std::vector<std::string>& files) = 0;
};

// A supplied variable value, evaluated on demand.
class UnparsedValue {
 public:
  virtual ~UnparsedValue() = default;
  virtual std::pair<entities::InputValue, ozm::Diagnostics> ParseVariableValue() = 0;
};

using UnparsedValues = std::map<std::string, std::shared_ptr<UnparsedValue>>;

class VariableOps {
 public:
  virtual ~VariableOps() = default;
  virtual std::pair<entities::Variable, ozm::Diagnostics> DecodeVariableBlock(const ozm::Block& block,
                                                                              bool override_file) = 0;
  virtual std::pair<UnparsedValues, ozm::Diagnostics> CollectVariableValues(const std::string& dir,
                                                                            const ConfigWorkspace* ws) = 0;
};

class PrepConfigOps {
 public:
  virtual ~PrepConfigOps() = default;
  // None for a path that is empty after trimming.
  virtual base::Result<std::optional<ConfigFile>> ParseConfig(const std::string& path) = 0;
  virtual base::Result<std::optional<PrepConfig>> TransformAndValidateConfig(const std::string& cwd,
                                                                             const ConfigFile& raw) = 0;
};

}  // namespace prepare
