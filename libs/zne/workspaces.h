// The Workspaces family (by organization and name, or by identifier) and
// the WorkspaceResources family.
#pragma once

#include <optional>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/org_records.h"
#include "libs/zne/workspace_records.h"

namespace zne {

// An abstract interface: apart from the destructor, each method is pure virtual, so adding one
// here leaves a concrete implementation uninstantiable until it overrides it. Organizations,
// workspace names and workspace identifiers are all plain strings, so the compiler catches neither
// a swapped pair nor a name passed where an identifier is expected; check the parameter names at
// the call.
class Workspaces {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  // Virtual because an implementation may be deleted through a Workspaces pointer; without it that
  // delete would be undefined behaviour.
  virtual ~Workspaces() = default;
  // Success carries no data here, nor in the remove and update counterparts: a caller that needs
  // the resulting consumers has to ask ListRemoteStateConsumers afterwards.
  virtual base::Error AddRemoteStateConsumers(const Ctx& ctx, const Str& workspaceID,
                                              const WorkspaceAddRemoteStateConsumersOptions& opts) = 0;
  // The result holds tag bindings, whereas AddTags returns only an error, so a caller of AddTags
  // has to read the tags back through ListTags.
  virtual base::Result<PtrList<TagBinding>> AddTagBindings(const Ctx& ctx, const Str& workspaceID,
                                                           const WorkspaceAddTagBindingsOptions& opts) = 0;
  virtual base::Error AddTags(const Ctx& ctx, const Str& workspaceID, const WorkspaceAddTagsOptions& opts) = 0;
  virtual base::Result<Ptr<Workspace>> AssignSSHKey(const Ctx& ctx, const Str& workspaceID,
                                                    const WorkspaceAssignSSHKeyOptions& opts) = 0;
  virtual base::Result<Ptr<Workspace>> Create(const Ctx& ctx, const Str& organization,
                                              const WorkspaceCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& organization, const Str& workspace) = 0;
  virtual base::Error DeleteAllTagBindings(const Ctx& ctx, const Str& workspaceID) = 0;
  virtual base::Error DeleteByID(const Ctx& ctx, const Str& workspaceID) = 0;
  virtual base::Error DeleteDataRetentionPolicy(const Ctx& ctx, const Str& workspaceID) = 0;
  virtual base::Result<Ptr<Workspace>> ForceUnlock(const Ctx& ctx, const Str& workspaceID) = 0;
  // Takes an organization, while the other list methods here take a workspace identifier. The
  // options come by pointer, so the type admits null and an implementation has to test for it
  // before reading a field.
  virtual base::Result<Ptr<WorkspaceList>> List(const Ctx& ctx, const Str& organization,
                                                const WorkspaceListOptions* opts) = 0;
  // The elements are of another type than those of ListTagBindings, so the two results cannot be
  // exchanged without converting them.
  virtual base::Result<PtrList<EffectiveTagBinding>> ListEffectiveTagBindings(const Ctx& ctx,
                                                                              const Str& workspaceID) = 0;
  // Consumers come back as a WorkspaceList, the type List returns, so code that reads one result
  // can read the other; the options types differ.
  virtual base::Result<Ptr<WorkspaceList>> ListRemoteStateConsumers(const Ctx& ctx, const Str& workspaceID,
                                                                    const RemoteStateConsumersListOptions* opts) = 0;
  virtual base::Result<PtrList<TagBinding>> ListTagBindings(const Ctx& ctx, const Str& workspaceID) = 0;
  virtual base::Result<Ptr<TagList>> ListTags(const Ctx& ctx, const Str& workspaceID,
                                              const WorkspaceTagListOptions* opts) = 0;
  // The options are a reference, so a caller with nothing to set still passes an object. Unlock
  // and ForceUnlock take the identifier alone.
  virtual base::Result<Ptr<Workspace>> Lock(const Ctx& ctx, const Str& workspaceID,
                                            const WorkspaceLockOptions& opts) = 0;
  virtual base::Result<Ptr<Workspace>> Read(const Ctx& ctx, const Str& organization, const Str& workspace) = 0;
  virtual base::Result<Ptr<Workspace>> ReadByID(const Ctx& ctx, const Str& workspaceID) = 0;
  // Nothing here forwards ReadByID to this method or the reverse: an implementation overrides both
  // and has to keep their results consistent itself.
  virtual base::Result<Ptr<Workspace>> ReadByIDWithOptions(const Ctx& ctx, const Str& workspaceID,
                                                           const WorkspaceReadOptions* opts) = 0;
  virtual base::Result<Ptr<DataRetentionPolicy>> ReadDataRetentionPolicy(const Ctx& ctx, const Str& workspaceID) = 0;
  // Returns a different type from ReadDataRetentionPolicy for the same identifier, so switching
  // between the two changes the caller's code too.
  virtual base::Result<Ptr<DataRetentionPolicyChoice>> ReadDataRetentionPolicyChoice(const Ctx& ctx,
                                                                                     const Str& workspaceID) = 0;
  virtual base::Result<Ptr<Workspace>> ReadWithOptions(const Ctx& ctx, const Str& organization, const Str& workspace,
                                                       const WorkspaceReadOptions* opts) = 0;
  // The readme's text; none (and no error) when the workspace has none.
  virtual base::Result<std::optional<std::string>> Readme(const Ctx& ctx, const Str& workspaceID) = 0;
  virtual base::Error RemoveRemoteStateConsumers(const Ctx& ctx, const Str& workspaceID,
                                                 const WorkspaceRemoveRemoteStateConsumersOptions& opts) = 0;
  virtual base::Error RemoveTags(const Ctx& ctx, const Str& workspaceID, const WorkspaceRemoveTagsOptions& opts) = 0;
  virtual base::Result<Ptr<Workspace>> RemoveVCSConnection(const Ctx& ctx, const Str& organization,
                                                           const Str& workspace) = 0;
  virtual base::Result<Ptr<Workspace>> RemoveVCSConnectionByID(const Ctx& ctx, const Str& workspaceID) = 0;
  // Has the same signature as Delete, so calling one in place of the other compiles without a
  // warning; the same holds for SafeDeleteByID and DeleteByID.
  virtual base::Error SafeDelete(const Ctx& ctx, const Str& organization, const Str& workspace) = 0;
  virtual base::Error SafeDeleteByID(const Ctx& ctx, const Str& workspaceID) = 0;
  virtual base::Result<Ptr<DataRetentionPolicy>> SetDataRetentionPolicy(const Ctx& ctx, const Str& workspaceID,
                                                                        const DataRetentionPolicySetOptions& opts) = 0;
  // Returns the specific policy type, as the setter below does with its own, while
  // SetDataRetentionPolicy returns the general DataRetentionPolicy.
  virtual base::Result<Ptr<DataRetentionPolicyDeleteOlder>> SetDataRetentionPolicyDeleteOlder(
      const Ctx& ctx, const Str& workspaceID, const DataRetentionPolicyDeleteOlderSetOptions& opts) = 0;
  virtual base::Result<Ptr<DataRetentionPolicyDontDelete>> SetDataRetentionPolicyDontDelete(
      const Ctx& ctx, const Str& workspaceID, const DataRetentionPolicyDontDeleteSetOptions& opts) = 0;
  virtual base::Result<Ptr<Workspace>> UnassignSSHKey(const Ctx& ctx, const Str& workspaceID) = 0;
  virtual base::Result<Ptr<Workspace>> Unlock(const Ctx& ctx, const Str& workspaceID) = 0;
  virtual base::Result<Ptr<Workspace>> Update(const Ctx& ctx, const Str& organization, const Str& workspace,
                                              const WorkspaceUpdateOptions& opts) = 0;
  // Shares its options type with Update, so a new option reaches both. The reference is const: an
  // implementation that fills in defaults needs its own copy.
  virtual base::Result<Ptr<Workspace>> UpdateByID(const Ctx& ctx, const Str& workspaceID,
                                                  const WorkspaceUpdateOptions& opts) = 0;
  virtual base::Error UpdateRemoteStateConsumers(const Ctx& ctx, const Str& workspaceID,
                                                 const WorkspaceUpdateRemoteStateConsumersOptions& opts) = 0;
};

// Kept apart from Workspaces, so an implementation or a test double of this listing need not
// override the workspace methods.
class WorkspaceResources {
 public:
  virtual ~WorkspaceResources() = default;
  virtual base::Result<Ptr<WorkspaceResourcesList>> List(const base::Context& ctx, const std::string& workspaceID,
                                                         const WorkspaceResourceListOptions* opts) = 0;
};

}  // namespace zne
