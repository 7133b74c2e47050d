// The variables of workspaces and of variable sets: the Variables,
// VariableSets and VariableSetVariables families.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/workspace_records.h"

namespace zne {

// The interface to the variables of a workspace; NewVariablesService returns an implementation.
// Methods that yield a record return a base::Result, while Delete reports only an error. Options
// taken by reference must exist; the list options are pointers, and a null one is not refused.
class Variables {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  // Needed because services are held and deleted through std::unique_ptr<Variables>.
  virtual ~Variables() = default;
  // Wants a valid workspace identifier, a Key that is not empty and a Category, checked in that
  // order before anything is sent.
  virtual base::Result<Ptr<Variable>> Create(const Ctx& ctx, const Str& workspaceID,
                                             const VariableCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& workspaceID, const Str& variableID) = 0;
  virtual base::Result<Ptr<VariableList>> List(const Ctx& ctx, const Str& workspaceID,
                                               const VariableListOptions* opts) = 0;
  // Asks the path "all-vars" where List asks "vars"; the result type is the same.
  virtual base::Result<Ptr<VariableList>> ListAll(const Ctx& ctx, const Str& workspaceID,
                                                  const VariableListOptions* opts) = 0;
  virtual base::Result<Ptr<Variable>> Read(const Ctx& ctx, const Str& workspaceID, const Str& variableID) = 0;
  // Members of opts that are not set are left out of the request.
  virtual base::Result<Ptr<Variable>> Update(const Ctx& ctx, const Str& workspaceID, const Str& variableID,
                                             const VariableUpdateOptions& opts) = 0;
};

// The interface to variable sets. ApplyTo and RemoveFrom methods send just the elements to add or
// take away, whereas UpdateStacks and UpdateWorkspaces send the complete new list.
class VariableSets {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~VariableSets() = default;
  // Projects come by reference, stacks and workspaces by pointer; a null pointer there gives
  // ErrRequiredOptions. One invalid element refuses the whole call.
  virtual base::Error ApplyToProjects(const Ctx& ctx, const Str& variableSetID,
                                      const VariableSetApplyToProjectsOptions& opts) = 0;
  virtual base::Error ApplyToStacks(const Ctx& ctx, const Str& variableSetID,
                                    const VariableSetApplyToStacksOptions* opts) = 0;
  virtual base::Error ApplyToWorkspaces(const Ctx& ctx, const Str& variableSetID,
                                        const VariableSetApplyToWorkspacesOptions* opts) = 0;
  // Name must not be empty and Global must be set, even when it is false.
  virtual base::Result<Ptr<VariableSet>> Create(const Ctx& ctx, const Str& organization,
                                                const VariableSetCreateOptions* opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& variableSetID) = 0;
  virtual base::Result<Ptr<VariableSetList>> List(const Ctx& ctx, const Str& organization,
                                                  const VariableSetListOptions* opts) = 0;
  virtual base::Result<Ptr<VariableSetList>> ListForProject(const Ctx& ctx, const Str& projectID,
                                                            const VariableSetListOptions* opts) = 0;
  virtual base::Result<Ptr<VariableSetList>> ListForWorkspace(const Ctx& ctx, const Str& workspaceID,
                                                              const VariableSetListOptions* opts) = 0;
  virtual base::Result<Ptr<VariableSet>> Read(const Ctx& ctx, const Str& variableSetID,
                                              const VariableSetReadOptions* opts) = 0;
  virtual base::Error RemoveFromProjects(const Ctx& ctx, const Str& variableSetID,
                                         const VariableSetRemoveFromProjectsOptions& opts) = 0;
  virtual base::Error RemoveFromStacks(const Ctx& ctx, const Str& variableSetID,
                                       const VariableSetRemoveFromStacksOptions* opts) = 0;
  virtual base::Error RemoveFromWorkspaces(const Ctx& ctx, const Str& variableSetID,
                                           const VariableSetRemoveFromWorkspacesOptions* opts) = 0;
  // Changes the set's own attributes; its workspaces and stacks go through the two methods below.
  virtual base::Result<Ptr<VariableSet>> Update(const Ctx& ctx, const Str& variableSetID,
                                                const VariableSetUpdateOptions* opts) = 0;
  // The list must be set but may be empty; null options or an unset list give
  // ErrRequiredStacksList. The request also sends "global" as false.
  virtual base::Result<Ptr<VariableSet>> UpdateStacks(const Ctx& ctx, const Str& variableSetID,
                                                      const VariableSetUpdateStacksOptions* opts) = 0;
  // As UpdateStacks, with ErrRequiredWorkspacesList for a missing list.
  virtual base::Result<Ptr<VariableSet>> UpdateWorkspaces(const Ctx& ctx, const Str& variableSetID,
                                                          const VariableSetUpdateWorkspacesOptions* opts) = 0;
};

// The interface to the variables inside one set, addressed by the set's identifier and then the
// variable's.
class VariableSetVariables {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~VariableSetVariables() = default;
  // Applies the same key and category checks as Variables::Create, after refusing null options.
  virtual base::Result<Ptr<VariableSetVariable>> Create(const Ctx& ctx, const Str& variableSetID,
                                                        const VariableSetVariableCreateOptions* opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& variableSetID, const Str& variableID) = 0;
  virtual base::Result<Ptr<VariableSetVariableList>> List(const Ctx& ctx, const Str& variableSetID,
                                                          const VariableSetVariableListOptions* opts) = 0;
  virtual base::Result<Ptr<VariableSetVariable>> Read(const Ctx& ctx, const Str& variableSetID,
                                                      const Str& variableID) = 0;
  // These options have no category, so that cannot be changed here.
  virtual base::Result<Ptr<VariableSetVariable>> Update(const Ctx& ctx, const Str& variableSetID,
                                                        const Str& variableID,
                                                        const VariableSetVariableUpdateOptions* opts) = 0;
};

}  // namespace zne
