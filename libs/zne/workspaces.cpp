/*
 * Turns calls about workspaces, their tags, state consumers, SSH keys, retention policies and
 * resources into HTTP requests, and hands back the decoded replies. Constant Ops pair a method and
 * path template with errors for its placeholders; a service method passes one to send, fetch or
 * items with the path arguments and, where needed, a body. Calls with rules on their input check
 * it first and return the error before sending. Replies holding workspaces go through Finish or
 * FinishRead, which convert durations in place and so must run once per reply. Other sources
 * obtain the services through the two factory functions at the end.
 */
#include "libs/zne/workspaces.h"

#include "libs/zne/errors.h"
#include "libs/zne/internal.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// Held by address, so the Ops below refer to the shared error objects. An Op lists one error per
// %s in its path, in the same order as the arguments a method passes in braces; for {org, name}
// that is kOrg, then kName. Changing a path means changing both lists with it.
const base::Error* const kOrg = &ErrInvalidOrg;
// Stands for a bad workspace name in a path. A bad name inside the create or update options is
// reported as ErrInvalidName instead.
const base::Error* const kName = &ErrInvalidWorkspaceValue;
const base::Error* const kID = &ErrInvalidWorkspaceID;

// By organization and workspace name.
constexpr Op kDelete{"DELETE", "organizations/%s/workspaces/%s", {kOrg, kName}};
constexpr Op kReadByName{"GET", "organizations/%s/workspaces/%s", {kOrg, kName}};
constexpr Op kUpdateByName{"PATCH", "organizations/%s/workspaces/%s", {kOrg, kName}};
constexpr Op kSafeDelete{"POST", "organizations/%s/workspaces/%s/actions/safe-delete", {kOrg, kName}};
constexpr Op kCreate{"POST", "organizations/%s/workspaces", {kOrg}};
constexpr Op kList{"GET", "organizations/%s/workspaces", {kOrg}};
// By workspace identifier.
constexpr Op kRemoteStateConsumersPost{"POST", "workspaces/%s/relationships/remote-state-consumers", {kID}};
// The four consumer Ops share one path and differ only in method: POST adds, DELETE removes, PATCH
// updates and GET lists. ChangeConsumers takes the Op as a parameter for that reason.
constexpr Op kRemoteStateConsumersDelete{"DELETE", "workspaces/%s/relationships/remote-state-consumers", {kID}};
constexpr Op kRemoteStateConsumersPatch{"PATCH", "workspaces/%s/relationships/remote-state-consumers", {kID}};
constexpr Op kRemoteStateConsumersGet{"GET", "workspaces/%s/relationships/remote-state-consumers", {kID}};
constexpr Op kAddTagBindings{"PATCH", "workspaces/%s/tag-bindings", {kID}};
constexpr Op kListTagBindings{"GET", "workspaces/%s/tag-bindings", {kID}};
constexpr Op kListEffectiveTagBindings{"GET", "workspaces/%s/effective-tag-bindings", {kID}};
constexpr Op kTagsPost{"POST", "workspaces/%s/relationships/tags", {kID}};
constexpr Op kTagsDelete{"DELETE", "workspaces/%s/relationships/tags", {kID}};
constexpr Op kTagsGet{"GET", "workspaces/%s/relationships/tags", {kID}};
// Serves both assigning and unassigning; the body decides which, by carrying a key ID or a null
// one.
constexpr Op kSSHKey{"PATCH", "workspaces/%s/relationships/ssh-key", {kID}};
// Shared by UpdateByID, RemoveVCSConnectionByID and DeleteAllTagBindings, which differ only in the
// body they send, so a change here reaches all three.
constexpr Op kPatchByID{"PATCH", "workspaces/%s", {kID}};
constexpr Op kDeleteByID{"DELETE", "workspaces/%s", {kID}};
constexpr Op kReadByID{"GET", "workspaces/%s", {kID}};
constexpr Op kPolicyGet{"GET", "workspaces/%s/relationships/data-retention-policy", {kID}};
constexpr Op kPolicyDelete{"DELETE", "workspaces/%s/relationships/data-retention-policy", {kID}};
// SetDataRetentionPolicy uses this PATCH, while the delete-older and don't-delete setters use the
// POST below on the same path.
constexpr Op kPolicyPatch{"PATCH", "workspaces/%s/relationships/data-retention-policy", {kID}};
constexpr Op kPolicyPost{"POST", "workspaces/%s/relationships/data-retention-policy", {kID}};
constexpr Op kForceUnlock{"POST", "workspaces/%s/actions/force-unlock", {kID}};
constexpr Op kLock{"POST", "workspaces/%s/actions/lock", {kID}};
constexpr Op kUnlock{"POST", "workspaces/%s/actions/unlock", {kID}};
constexpr Op kSafeDeleteByID{"POST", "workspaces/%s/actions/safe-delete", {kID}};
// The query is part of the template: it asks for the readme record along with the workspace, and
// Readme depends on that to fill the relation it reads.
constexpr Op kReadme{"GET", "workspaces/%s?include=readme", {kID}};
constexpr Op kResources{"GET", "workspaces/%s/resources", {kID}};

// Private bodies.
struct WorkspaceUnassignSSHKeyOptions {
  // Left empty by UnassignSSHKey. The resource type "workspaces" comes from the tag, not from this
  // field's value.
  std::string Type;
  OptText SSHKeyID;  // left absent: "id" is sent as null
  ZN_FIELDS(WorkspaceUnassignSSHKeyOptions, ZN_FIELD(Type, R"(jsonapi:"primary,workspaces")"),
            ZN_FIELD(SSHKeyID, R"(jsonapi:"attr,id")"))
};
struct WorkspaceRemoveVCSConnectionOptions {
  // Not filled in by either caller, since the request path already identifies the workspace.
  std::string ID;
  Ptr<VCSRepoOptions> VCSRepo;  // left absent: "vcs-repo" is sent as null
  ZN_FIELDS(WorkspaceRemoveVCSConnectionOptions, ZN_FIELD(ID, R"(jsonapi:"primary,workspaces")"),
            ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"))
};
struct WorkspaceDeleteAllTagBindings {
  std::string Type;
  // Stays empty when sent: the request carries a tag-bindings relation with no entries.
  PtrList<TagBinding> TagBindings;
  ZN_FIELDS(WorkspaceDeleteAllTagBindings, ZN_FIELD(Type, R"(jsonapi:"primary,workspaces")"),
            ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings")"))
};
struct WorkspaceReadme {
  std::string ID;
  std::string RawMarkdown;
  ZN_FIELDS(WorkspaceReadme, ZN_FIELD(ID, R"(jsonapi:"primary,workspace-readme")"),
            ZN_FIELD(RawMarkdown, R"(jsonapi:"attr,raw-markdown")"))
};
struct WorkspaceWithReadme {
  std::string ID;
  // Null when the reply has no readme; Readme tests for this before reading the text.
  Ptr<WorkspaceReadme> Readme;
  ZN_FIELDS(WorkspaceWithReadme, ZN_FIELD(ID, R"(jsonapi:"primary,workspaces")"),
            ZN_FIELD(Readme, R"(jsonapi:"relation,readme")"))
};

// Presence and content are separate questions here. An OptText holding "" is Given but not
// NonEmpty, so the choice of helper decides whether an empty text counts as supplied.
bool Given(const OptText& v) { return v.has_value(); }
bool NonEmpty(const OptText& v) { return v && !v->empty(); }

// The trigger rules that the create and update validators share.
template <class O>
base::Error CheckTriggers(const O& o) {
  // Prefixes, patterns and a tags regex exclude one another, and the first clash found is the one
  // reported. With all three set, the caller sees the patterns-and-prefixes error, not a regex
  // one.
  if (!o.TriggerPrefixes.empty() && !o.TriggerPatterns.empty()) return ErrUnsupportedBothTriggerPatternsAndPrefixes;
  // An empty regex counts as none, so a VCSRepo with TagsRegex "" may be combined with prefixes,
  // patterns or file triggers.
  bool tags_regex = o.VCSRepo && NonEmpty(o.VCSRepo->TagsRegex);
  if (tags_regex && !o.TriggerPatterns.empty()) return ErrUnsupportedBothTagsRegexAndTriggerPatterns;
  if (tags_regex && !o.TriggerPrefixes.empty()) return ErrUnsupportedBothTagsRegexAndTriggerPrefixes;
  // Only an explicit true clashes with the regex. A FileTriggersEnabled that is absent or false
  // passes.
  if (tags_regex && o.FileTriggersEnabled && *o.FileTriggersEnabled) {
    return ErrUnsupportedBothTagsRegexAndFileTriggersEnabled;
  }
  return {};
}

base::Error CheckCreate(const WorkspaceCreateOptions& o) {
  if (!NonEmpty(o.Name)) return ErrRequiredName;
  if (!validStringID(*o.Name)) return ErrInvalidName;
  // Tests presence, not value: Operations set to false together with an ExecutionMode is still
  // refused.
  if (o.Operations && o.ExecutionMode) return ErrUnsupportedOperations;
  // A pool ID and the mode "agent" must come together. Mode "remote" with a pool gives
  // ErrUnsupportedAgentPoolID, mode "agent" without one gives ErrRequiredAgentPoolID, and a pool
  // with no mode at all is also unsupported, because an absent mode makes agent false.
  bool agent = o.ExecutionMode && *o.ExecutionMode == "agent";
  if (Given(o.AgentPoolID) && !agent) return ErrUnsupportedAgentPoolID;
  if (!Given(o.AgentPoolID) && agent) return ErrRequiredAgentPoolID;
  return CheckTriggers(o);
}

base::Error CheckUpdate(const WorkspaceUpdateOptions& o) {
  // Unlike on create, the name may be absent, which leaves it out of the validation; one that is
  // present must be valid, so an empty name is not a way to skip it.
  if (o.Name && !validStringID(*o.Name)) return ErrInvalidName;
  if (o.Operations && o.ExecutionMode) return ErrUnsupportedOperations;
  // Looser than on create: a pool ID without a mode passes, since the options alone do not show
  // which mode the workspace already has. Switching to "agent" still needs the pool in the same
  // call.
  if (!Given(o.AgentPoolID) && o.ExecutionMode && *o.ExecutionMode == "agent") return ErrRequiredAgentPoolID;
  return CheckTriggers(o);
}

base::Error CheckConsumers(const std::optional<PtrList<Workspace>>& w) {
  // An absent list and an empty one give different errors. Passing this check also guarantees that
  // the optional has a value, which ChangeConsumers relies on when it dereferences it.
  if (!w) return ErrWorkspacesRequired;
  if (w->empty()) return ErrWorkspaceMinLimit;
  return {};
}

base::Error CheckTags(const PtrList<Tag>& tags) {
  if (tags.empty()) return ErrMissingTagIdentifier;
  for (const auto& t : tags) {
    // Either an ID or a name is enough to identify a tag. One tag with neither rejects the whole
    // list, so no partial change is sent. Entries must be non-null, as they are dereferenced here.
    if (t->ID.empty() && t->Name.empty()) return ErrMissingTagIdentifier;
  }
  return {};
}

// Durations arrive as milliseconds; the record holds nanoseconds.
void FixDurations(Workspace& w) {
  // An average of 1500 ms is decoded as a Duration of 1500 ns; times 1000000 it becomes 1500000000
  // ns, or 1.5 s. The result overwrites the input, so a second pass over the same record would
  // scale it by another million.
  w.ApplyDurationAverage = base::Duration(w.ApplyDurationAverage.Nanoseconds() * 1000000);
  w.PlanDurationAverage = base::Duration(w.PlanDurationAverage.Nanoseconds() * 1000000);
}

// Every workspace that an operation returns has its durations in the
// record's unit, whichever operation read it.
base::Result<Ptr<Workspace>> Finish(base::Result<Ptr<Workspace>> r) {
  // A result without a value has nothing to convert, and its error is passed on unchanged.
  if (r.value) FixDurations(*r.value);
  return r;
}
base::Result<Ptr<WorkspaceList>> Finish(base::Result<Ptr<WorkspaceList>> r) {
  if (r.value) {
    for (auto& w : r.value->Items) {
      // Null entries are skipped and stay in the list.
      if (w) FixDurations(*w);
    }
  }
  return r;
}
// The reads also derive the legacy policy from the choice.
base::Result<Ptr<Workspace>> FinishRead(base::Result<Ptr<Workspace>> r) {
  r = Finish(std::move(r));
  // Overwrites whatever the reply put in the legacy field. Create, Update, Lock and the list calls
  // use Finish alone, so their workspaces do not get this derived policy.
  if (r.value) r.value->DataRetentionPolicy = ConvertToLegacyStruct(r.value->DataRetentionPolicyChoice);
  return r;
}

// Service is a private base that supplies send, fetch and items, so callers see only the
// Workspaces interface. Its constructor is inherited, which is how the factory passes in the
// Requester.
class WorkspacesService final : public Workspaces, Service {
 public:
  using Service::Service;

  base::Error AddRemoteStateConsumers(const Ctx& ctx, const Str& id,
                                      const WorkspaceAddRemoteStateConsumersOptions& o) override {
    return ChangeConsumers(ctx, kRemoteStateConsumersPost, id, o.Workspaces);
  }
  base::Result<PtrList<TagBinding>> AddTagBindings(const Ctx& ctx, const Str& id,
                                                   const WorkspaceAddTagBindingsOptions& o) override {
    if (!validStringID(id)) return ErrInvalidWorkspaceID;
    if (o.TagBindings.empty()) return ErrRequiredTagBindings;
    // Sends the bare list rather than the options struct around it, and returns the bindings
    // without their enclosing list record.
    return items<TagBindingList>(ctx, kAddTagBindings, {id}, base::ConstRef::To(o.TagBindings));
  }
  base::Error AddTags(const Ctx& ctx, const Str& id, const WorkspaceAddTagsOptions& o) override {
    return ChangeTags(ctx, kTagsPost, id, o.Tags);
  }
  base::Result<Ptr<Workspace>> AssignSSHKey(const Ctx& ctx, const Str& id,
                                            const WorkspaceAssignSSHKeyOptions& o) override {
    if (!validStringID(id)) return ErrInvalidWorkspaceID;
    // An absent or empty key is reported as missing, and a malformed one as invalid. The test must
    // come before the dereference on the next line. Removing a key is the job of UnassignSSHKey.
    if (!NonEmpty(o.SSHKeyID)) return ErrRequiredSSHKeyID;
    if (!validStringID(*o.SSHKeyID)) return ErrInvalidSSHKeyID;
    return Finish(fetch<Workspace>(ctx, kSSHKey, {id}, base::ConstRef::To(o)));
  }
  base::Result<Ptr<Workspace>> Create(const Ctx& ctx, const Str& org, const WorkspaceCreateOptions& o) override {
    // Checked ahead of the options, so when both are bad the caller learns about the organization
    // first.
    if (!validStringID(org)) return ErrInvalidOrg;
    if (auto err = CheckCreate(o)) return err;
    return Finish(fetch<Workspace>(ctx, kCreate, {org}, base::ConstRef::To(o)));
  }
  base::Error Delete(const Ctx& ctx, const Str& org, const Str& name) override {
    return send(ctx, kDelete, {org, name});
  }
  base::Error DeleteAllTagBindings(const Ctx& ctx, const Str& id) override {
    // Clears the bindings by patching the workspace itself with an empty relation, instead of
    // using the tag-bindings path. The default-constructed body is the whole message, so nothing
    // may be added to its list.
    WorkspaceDeleteAllTagBindings body;
    return send(ctx, kPatchByID, {id}, base::ConstRef::To(body));
  }
  base::Error DeleteByID(const Ctx& ctx, const Str& id) override { return send(ctx, kDeleteByID, {id}); }
  base::Error DeleteDataRetentionPolicy(const Ctx& ctx, const Str& id) override {
    return send(ctx, kPolicyDelete, {id});
  }
  base::Result<Ptr<Workspace>> ForceUnlock(const Ctx& ctx, const Str& id) override {
    return Finish(fetch<Workspace>(ctx, kForceUnlock, {id}));
  }
  base::Result<Ptr<WorkspaceList>> List(const Ctx& ctx, const Str& org, const WorkspaceListOptions* o) override {
    QueryValues extra;
    // Tag filters are encoded separately from the other options and travel as additional query
    // values. With no options, extra stays empty but its address is still passed.
    if (o != nullptr) extra = encodeTagFiltersAsParams(o->TagBindings);
    return Finish(fetch<WorkspaceList>(ctx, kList, {org}, Opt(o), &extra));
  }
  base::Result<PtrList<EffectiveTagBinding>> ListEffectiveTagBindings(const Ctx& ctx, const Str& id) override {
    return items<EffectiveTagBindingList>(ctx, kListEffectiveTagBindings, {id});
  }
  base::Result<Ptr<WorkspaceList>> ListRemoteStateConsumers(const Ctx& ctx, const Str& id,
                                                            const RemoteStateConsumersListOptions* o) override {
    return Finish(fetch<WorkspaceList>(ctx, kRemoteStateConsumersGet, {id}, Opt(o)));
  }
  base::Result<PtrList<TagBinding>> ListTagBindings(const Ctx& ctx, const Str& id) override {
    return items<TagBindingList>(ctx, kListTagBindings, {id});
  }
  base::Result<Ptr<TagList>> ListTags(const Ctx& ctx, const Str& id, const WorkspaceTagListOptions* o) override {
    return fetch<TagList>(ctx, kTagsGet, {id}, Opt(o));
  }
  base::Result<Ptr<Workspace>> Lock(const Ctx& ctx, const Str& id, const WorkspaceLockOptions& o) override {
    return Finish(fetch<Workspace>(ctx, kLock, {id}, base::ConstRef::To(o)));
  }
  base::Result<Ptr<Workspace>> Read(const Ctx& ctx, const Str& org, const Str& name) override {
    // Delegates with null options so that both forms of read share FinishRead and its derived
    // policy.
    return ReadWithOptions(ctx, org, name, nullptr);
  }
  base::Result<Ptr<Workspace>> ReadByID(const Ctx& ctx, const Str& id) override {
    return ReadByIDWithOptions(ctx, id, nullptr);
  }
  base::Result<Ptr<Workspace>> ReadByIDWithOptions(const Ctx& ctx, const Str& id,
                                                   const WorkspaceReadOptions* o) override {
    return FinishRead(fetch<Workspace>(ctx, kReadByID, {id}, Opt(o)));
  }
  base::Result<Ptr<DataRetentionPolicy>> ReadDataRetentionPolicy(const Ctx& ctx, const Str& id) override {
    return ReadLegacyPolicy(ctx, kPolicyGet, id);
  }
  base::Result<Ptr<DataRetentionPolicyChoice>> ReadDataRetentionPolicyChoice(const Ctx& ctx, const Str& id) override {
    // The workspace is read first because its DataRetentionPolicyChoice is an input to the policy
    // read that follows. An error must return before w is used, and it means that the policy read
    // is not attempted.
    auto [w, err] = ReadByIDWithOptions(ctx, id, nullptr);
    if (err) return err;
    return ReadPolicyChoice(ctx, kPolicyGet, id, w->DataRetentionPolicyChoice);
  }
  base::Result<Ptr<Workspace>> ReadWithOptions(const Ctx& ctx, const Str& org, const Str& name,
                                               const WorkspaceReadOptions* o) override {
    return FinishRead(fetch<Workspace>(ctx, kReadByName, {org, name}, Opt(o)));
  }
  base::Result<std::optional<std::string>> Readme(const Ctx& ctx, const Str& id) override {
    // There are three outcomes: an error with no text, no error and no text when the workspace has
    // no readme, and the markdown itself. An existing but empty readme yields "", which callers
    // can tell apart from nullopt.
    auto [w, err] = fetch<WorkspaceWithReadme>(ctx, kReadme, {id});
    if (err) return {std::nullopt, err};
    if (!w->Readme) return {std::nullopt, {}};
    return {w->Readme->RawMarkdown, {}};
  }
  base::Error RemoveRemoteStateConsumers(const Ctx& ctx, const Str& id,
                                         const WorkspaceRemoveRemoteStateConsumersOptions& o) override {
    return ChangeConsumers(ctx, kRemoteStateConsumersDelete, id, o.Workspaces);
  }
  base::Error RemoveTags(const Ctx& ctx, const Str& id, const WorkspaceRemoveTagsOptions& o) override {
    return ChangeTags(ctx, kTagsDelete, id, o.Tags);
  }
  base::Result<Ptr<Workspace>> RemoveVCSConnection(const Ctx& ctx, const Str& org, const Str& name) override {
    // The body is left at its defaults on purpose: the null repository is what asks for the
    // connection to be dropped. The reply is a workspace like any other and needs Finish.
    WorkspaceRemoveVCSConnectionOptions body;
    return Finish(fetch<Workspace>(ctx, kUpdateByName, {org, name}, base::ConstRef::To(body)));
  }
  base::Result<Ptr<Workspace>> RemoveVCSConnectionByID(const Ctx& ctx, const Str& id) override {
    WorkspaceRemoveVCSConnectionOptions body;
    return Finish(fetch<Workspace>(ctx, kPatchByID, {id}, base::ConstRef::To(body)));
  }
  base::Error SafeDelete(const Ctx& ctx, const Str& org, const Str& name) override {
    return send(ctx, kSafeDelete, {org, name});
  }
  base::Error SafeDeleteByID(const Ctx& ctx, const Str& id) override { return send(ctx, kSafeDeleteByID, {id}); }
  base::Result<Ptr<DataRetentionPolicy>> SetDataRetentionPolicy(const Ctx& ctx, const Str& id,
                                                                const DataRetentionPolicySetOptions& o) override {
    // The legacy setter returns the legacy record, whereas the next two each return the record of
    // their specific policy kind.
    return fetch<DataRetentionPolicy>(ctx, kPolicyPatch, {id}, base::ConstRef::To(o));
  }
  base::Result<Ptr<DataRetentionPolicyDeleteOlder>> SetDataRetentionPolicyDeleteOlder(
      const Ctx& ctx, const Str& id, const DataRetentionPolicyDeleteOlderSetOptions& o) override {
    return fetch<DataRetentionPolicyDeleteOlder>(ctx, kPolicyPost, {id}, base::ConstRef::To(o));
  }
  base::Result<Ptr<DataRetentionPolicyDontDelete>> SetDataRetentionPolicyDontDelete(
      const Ctx& ctx, const Str& id, const DataRetentionPolicyDontDeleteSetOptions& o) override {
    return fetch<DataRetentionPolicyDontDelete>(ctx, kPolicyPost, {id}, base::ConstRef::To(o));
  }
  base::Result<Ptr<Workspace>> UnassignSSHKey(const Ctx& ctx, const Str& id) override {
    // Goes to the same Op as AssignSSHKey, with the key ID left unset.
    WorkspaceUnassignSSHKeyOptions body;
    return Finish(fetch<Workspace>(ctx, kSSHKey, {id}, base::ConstRef::To(body)));
  }
  base::Result<Ptr<Workspace>> Unlock(const Ctx& ctx, const Str& id) override {
    auto r = Finish(fetch<Workspace>(ctx, kUnlock, {id}));
    // This failure is recognized by its wording, so the match is case-sensitive and depends on
    // that phrase staying in the message. Callers then get a distinct error to compare against;
    // other errors pass through as they came.
    if (r.err && r.err.Message().find("latest state version is still pending") != std::string::npos) {
      return ErrWorkspaceLockedStateVersionStillPending;
    }
    return r;
  }
  base::Result<Ptr<Workspace>> Update(const Ctx& ctx, const Str& org, const Str& name,
                                      const WorkspaceUpdateOptions& o) override {
    // These come before CheckUpdate so that a bad organization or workspace name is reported ahead
    // of a bad option.
    if (!validStringID(org)) return ErrInvalidOrg;
    if (!validStringID(name)) return ErrInvalidWorkspaceValue;
    if (auto err = CheckUpdate(o)) return err;
    return Finish(fetch<Workspace>(ctx, kUpdateByName, {org, name}, base::ConstRef::To(o)));
  }
  base::Result<Ptr<Workspace>> UpdateByID(const Ctx& ctx, const Str& id, const WorkspaceUpdateOptions& o) override {
    return Finish(fetch<Workspace>(ctx, kPatchByID, {id}, base::ConstRef::To(o)));
  }
  base::Error UpdateRemoteStateConsumers(const Ctx& ctx, const Str& id,
                                         const WorkspaceUpdateRemoteStateConsumersOptions& o) override {
    return ChangeConsumers(ctx, kRemoteStateConsumersPatch, id, o.Workspaces);
  }

 private:
  // Common path for adding, removing and replacing consumers; op selects which. The order matters:
  // CheckConsumers has to succeed before *w is read, since the list may be absent.
  base::Error ChangeConsumers(const Ctx& ctx, const Op& op, const Str& id,
                              const std::optional<PtrList<Workspace>>& w) const {
    if (!validStringID(id)) return ErrInvalidWorkspaceID;
    if (auto err = CheckConsumers(w)) return err;
    return send(ctx, op, {id}, base::ConstRef::To(*w));
  }
  // Common path for adding and removing tags, so both demand a non-empty list in which each tag
  // has an ID or a name. The list itself is the request body.
  base::Error ChangeTags(const Ctx& ctx, const Op& op, const Str& id, const PtrList<Tag>& tags) const {
    if (!validStringID(id)) return ErrInvalidWorkspaceID;
    if (auto err = CheckTags(tags)) return err;
    return send(ctx, op, {id}, base::ConstRef::To(tags));
  }
};

// Kept apart from WorkspacesService because it implements a different interface, though it is
// built on the same Service base and the same table of Ops.
class WorkspaceResourcesService final : public WorkspaceResources, Service {
 public:
  using Service::Service;
  base::Result<Ptr<WorkspaceResourcesList>> List(const base::Context& ctx, const std::string& id,
                                                 const WorkspaceResourceListOptions* o) override {
    return fetch<WorkspaceResourcesList>(ctx, kResources, {id}, Opt(o));
  }
};

}  // namespace

// The service classes are in the unnamed namespace, so other sources can create them only through
// these functions. The caller owns the returned object; the Requester is handed on as a plain
// pointer.
std::unique_ptr<Workspaces> NewWorkspacesService(Requester* c) { return std::make_unique<WorkspacesService>(c); }
std::unique_ptr<WorkspaceResources> NewWorkspaceResourcesService(Requester* c) {
  return std::make_unique<WorkspaceResourcesService>(c);
}

}  // namespace zne
