// The RegistryNoCodeModules family: registry modules offered for creating
// workspaces straight from them.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/registry_records.h"
#include "libs/zne/workspace_records.h"

namespace zne {

// Interface to no-code modules. Apart from Create, which works under an organization, the
// operations start from a no-code module identifier, which is not the identifier of the registry
// module behind it.
class RegistryNoCodeModules {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~RegistryNoCodeModules() = default;
  // The options must name a registry module with a non-empty identifier; Update asks for the same.
  virtual base::Result<Ptr<RegistryNoCodeModule>> Create(const Ctx& ctx, const Str& organization,
                                                         const RegistryNoCodeModuleCreateOptions& opts) = 0;
  // Answers with the new Workspace, not with the module; the options must hold a non-empty name.
  virtual base::Result<Ptr<Workspace>> CreateWorkspace(const Ctx& ctx, const Str& noCodeModuleID,
                                                       const RegistryNoCodeModuleCreateWorkspaceOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& noCodeModuleID) = 0;
  virtual base::Result<Ptr<RegistryNoCodeModule>> Read(const Ctx& ctx, const Str& noCodeModuleID,
                                                       const RegistryNoCodeModuleReadOptions* opts) = 0;
  // `moduleVersion` must parse as a version, or the call fails without sending a request.
  virtual base::Result<Ptr<RegistryModuleVariableList>> ReadVariables(
      const Ctx& ctx, const Str& noCodeModuleID, const Str& moduleVersion,
      const RegistryNoCodeModuleReadVariablesOptions* opts) = 0;
  virtual base::Result<Ptr<RegistryNoCodeModule>> Update(const Ctx& ctx, const Str& noCodeModuleID,
                                                         const RegistryNoCodeModuleUpdateOptions& opts) = 0;
  // Needs the workspace as well as the module, and answers with a WorkspaceUpgrade record rather
  // than the workspace.
  virtual base::Result<Ptr<WorkspaceUpgrade>> UpgradeWorkspace(
      const Ctx& ctx, const Str& noCodeModuleID, const Str& workspaceID,
      const RegistryNoCodeModuleUpgradeWorkspaceOptions& opts) = 0;
};

}  // namespace zne
