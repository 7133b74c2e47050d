// The records of the workspace families: workspaces with their actions,
// permissions and settings, variables, variable sets and state versions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/json/fields.h"
#include "libs/base/time/time.h"
#include "libs/jsonapi/nullable.h"
#include "libs/zne/pagination.h"
#include "libs/zne/record_common.h"

namespace zne {

// Text types whose values are the service's; passed through unchanged.
using StateVersionStatus = std::string;
using WorkspaceSource = std::string;

// Declared further down; records before them relate to them.
struct StateVersion;
struct Variable;
struct VariableSet;

// Records of other families that these relate to.
struct Run;
// Names are enough here because the records below hold these types through Ptr or PtrList. Code
// that reads a member of such a record needs the header that defines it.
struct User;
struct Team;
struct SSHKey;
struct ConfigurationVersion;
struct AgentPool;
struct Stack;
struct Organization;
struct Project;
struct Tag;
struct TagBinding;
struct EffectiveTagBinding;
struct DataRetentionPolicy;
struct DataRetentionPolicyChoice;
struct HYOKEncryptedDataKey;

// ---- Workspaces.

struct WorkspaceActions {
  bool IsDestroyable = false;
  ZN_DECLARE_FIELDS();
};
// Pairs each member with its tag. In a jsonapi tag, "primary" gives the document type and marks
// the identifier, "attr" names an attribute, "relation" a related record and "polyrelation" a
// related record of one of several types. A new member needs an entry here as well as in the
// struct. The tag text is the name the service knows, so renaming a member must leave it alone.
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceActions, ZN_FIELD(IsDestroyable, R"(jsonapi:"attr,is-destroyable")"))
struct WorkspacePermissions {
  // False until a reply says otherwise, so a permission that the service leaves out reads as not
  // granted.
  bool CanDestroy = false, CanForceUnlock = false, CanLock = false, CanManageRunTasks = false, CanManageHYOK = false,
       CanQueueApply = false, CanQueueDestroy = false, CanQueueRun = false, CanReadSettings = false, CanUnlock = false,
       CanUpdate = false, CanUpdateVariable = false;
  // Optional, unlike the flags above: an answer that is missing can be told from an explicit
  // false. Test that it is set before using the value.
  OptBool CanForceDelete;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspacePermissions, ZN_FIELD(CanDestroy, R"(jsonapi:"attr,can-destroy")"),
                 ZN_FIELD(CanForceUnlock, R"(jsonapi:"attr,can-force-unlock")"),
                 ZN_FIELD(CanLock, R"(jsonapi:"attr,can-lock")"),
                 ZN_FIELD(CanManageRunTasks, R"(jsonapi:"attr,can-manage-run-tasks")"),
                 ZN_FIELD(CanManageHYOK, R"(jsonapi:"attr,can-manage-hyok")"),
                 ZN_FIELD(CanQueueApply, R"(jsonapi:"attr,can-queue-apply")"),
                 ZN_FIELD(CanQueueDestroy, R"(jsonapi:"attr,can-queue-destroy")"),
                 ZN_FIELD(CanQueueRun, R"(jsonapi:"attr,can-queue-run")"),
                 ZN_FIELD(CanReadSettings, R"(jsonapi:"attr,can-read-settings")"),
                 ZN_FIELD(CanUnlock, R"(jsonapi:"attr,can-unlock")"),
                 ZN_FIELD(CanUpdate, R"(jsonapi:"attr,can-update")"),
                 ZN_FIELD(CanUpdateVariable, R"(jsonapi:"attr,can-update-variable")"),
                 ZN_FIELD(CanForceDelete, R"(jsonapi:"attr,can-force-delete")"))
struct VCSRepo {
  // The repository settings as they are read back. Requests use VCSRepoOptions, whose members are
  // optional and cover fewer settings.
  std::string Branch, DisplayIdentifier, Identifier;
  bool IngressSubmodules = false;
  // GHAInstallationID travels as "github-app-installation-id"; the other three follow their member
  // names.
  std::string OAuthTokenID, GHAInstallationID, RepositoryHTTPURL, ServiceProvider;
  bool Tags = false;
  std::string TagsRegex, WebhookURL, SourceDirectory, TagPrefix;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VCSRepo, ZN_FIELD(Branch, R"(jsonapi:"attr,branch")"),
                 ZN_FIELD(DisplayIdentifier, R"(jsonapi:"attr,display-identifier")"),
                 ZN_FIELD(Identifier, R"(jsonapi:"attr,identifier")"),
                 ZN_FIELD(IngressSubmodules, R"(jsonapi:"attr,ingress-submodules")"),
                 ZN_FIELD(OAuthTokenID, R"(jsonapi:"attr,oauth-token-id")"),
                 ZN_FIELD(GHAInstallationID, R"(jsonapi:"attr,github-app-installation-id")"),
                 ZN_FIELD(RepositoryHTTPURL, R"(jsonapi:"attr,repository-http-url")"),
                 ZN_FIELD(ServiceProvider, R"(jsonapi:"attr,service-provider")"),
                 ZN_FIELD(Tags, R"(jsonapi:"attr,tags")"), ZN_FIELD(TagsRegex, R"(jsonapi:"attr,tags-regex")"),
                 ZN_FIELD(WebhookURL, R"(jsonapi:"attr,webhook-url")"),
                 ZN_FIELD(SourceDirectory, R"(jsonapi:"attr,source-directory")"),
                 ZN_FIELD(TagPrefix, R"(jsonapi:"attr,tag-prefix")"))
struct WorkspaceSettingOverwrites {
  // Flags, not the settings themselves: the mode is text in Workspace::ExecutionMode, and the pool
  // is the related record Workspace::AgentPool. Either flag may be unset.
  OptBool ExecutionMode;
  OptBool AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceSettingOverwrites,
                 ZN_FIELD(ExecutionMode, R"(jsonapi:"attr,execution-mode")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"attr,agent-pool")"))
struct WorkspaceOutputs {
  std::string ID;
  std::string Name;
  bool Sensitive = false;
  // Travels as "output-type", while StateVersionOutput takes its Type from "type". The two records
  // look alike but cannot stand in for each other.
  std::string Type;
  // Kept as a JSON value because an output may be text, a number, a list or an object; look at its
  // kind before using it.
  base::json::Value Value;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceOutputs, ZN_FIELD(ID, R"(jsonapi:"primary,workspace-outputs")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"),
                 ZN_FIELD(Type, R"(jsonapi:"attr,output-type")"), ZN_FIELD(Value, R"(jsonapi:"attr,value")"))
// Who holds a workspace's lock.
struct LockedByChoice {
  // The types are qualified because each member has the same name as its type. A plain Ptr<Run>
  // Run would change the meaning of Run within the struct, which C++ does not allow. The same
  // spelling returns below wherever a member is named like its type.
  Ptr<zne::Run> Run;
  Ptr<zne::User> User;
  Ptr<zne::Team> Team;
  ZN_DECLARE_FIELDS();
};
// The members have empty tags because the relation's name, "locked-by", stands on
// Workspace::LockedBy. The type of the related record decides which member applies, so a reader
// has to test the pointers.
ZN_DEFINE_FIELDS(zne_workspace_records, LockedByChoice, ZN_FIELD(Run, ""), ZN_FIELD(User, ""), ZN_FIELD(Team, ""))

struct Workspace {
  std::string ID;
  // Actions, Permissions, VCSRepo and SettingOverwrites are objects nested in the attributes, not
  // related records. They are pointers, so test them before reading a member.
  Ptr<WorkspaceActions> Actions;
  bool AllowDestroyPlan = false;
  bool AssessmentsEnabled = false;
  bool AutoApply = false;
  bool AutoApplyRunTrigger = false;
  // Nullable, so that an explicit null can be told from an attribute that is absent. A plain
  // base::Time could not show the difference.
  jsonapi::NullableAttr<base::Time> AutoDestroyAt;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  bool CanQueueDestroyPlan = false;
  base::Time CreatedAt;
  // Plain strings and flags keep no trace of absence: an empty Description may have been sent
  // empty or not sent at all.
  std::string Description;
  std::string Environment;
  std::string ExecutionMode;
  bool FileTriggersEnabled = false;
  bool GlobalRemoteState = false;
  bool InheritsProjectAutoDestroy = false;
  bool Locked = false;
  std::string MigrationEnvironment;
  std::string Name;
  bool NoCodeUpgradeAvailable = false;
  bool Operations = false;
  Ptr<WorkspacePermissions> Permissions;
  bool QueueAllRuns = false;
  bool SpeculativeEnabled = false;
  WorkspaceSource Source;
  std::string SourceName;
  std::string SourceURL;
  bool StructuredRunOutputEnabled = false;
  std::string ZarnithVersion;
  std::vector<std::string> TriggerPrefixes;
  std::vector<std::string> TriggerPatterns;
  Ptr<zne::VCSRepo> VCSRepo;
  std::string WorkingDirectory;
  base::Time UpdatedAt;
  // Zero also stands for a count that the reply did not carry; the same holds for the other
  // counters below.
  int ResourceCount = 0;
  base::Duration ApplyDurationAverage;
  base::Duration PlanDurationAverage;
  int PolicyCheckFailures = 0;
  int RunFailures = 0;
  // The wire name is "workspace-kpis-runs-count", longer than the member name suggests.
  int RunsCount = 0;
  // Names alone, sent as an attribute. The tags as records come through the relations Tags,
  // TagBindings and EffectiveTagBindings further down.
  std::vector<std::string> TagNames;
  Ptr<WorkspaceSettingOverwrites> SettingOverwrites;
  OptBool HYOKEnabled;
  // The related records start here. In JSON:API a relation carries only a type and an identifier
  // unless the record itself is included in the reply, so a pointer that is not null may lead to a
  // record with little more than its ID. The Include list of WorkspaceReadOptions asks for more.
  Ptr<zne::AgentPool> AgentPool;
  Ptr<Run> CurrentRun;
  Ptr<StateVersion> CurrentStateVersion;
  Ptr<zne::Organization> Organization;
  Ptr<zne::SSHKey> SSHKey;
  PtrList<WorkspaceOutputs> Outputs;
  Ptr<zne::Project> Project;
  PtrList<Tag> Tags;
  Ptr<zne::ConfigurationVersion> CurrentConfigurationVersion;
  // Null when the reply names no holder; Locked is a separate attribute and has to be read on its
  // own.
  Ptr<LockedByChoice> LockedBy;
  // The relation is called "vars" on the wire, the same word that serves as the document type of
  // Variable.
  PtrList<Variable> Variables;
  PtrList<TagBinding> TagBindings;
  PtrList<EffectiveTagBinding> EffectiveTagBindings;
  // Read from "hyok-data-key-for-encryption" here, but from "hyok-encrypted-data-key" in a state
  // version, though the member has the same name in both records.
  Ptr<zne::HYOKEncryptedDataKey> HYOKEncryptedDataKey;
  Ptr<zne::DataRetentionPolicy> DataRetentionPolicy;  // derived after a read
  // This member carries the relation "data-retention-policy". DataRetentionPolicy above has an
  // empty tag, so it has no wire name of its own and must be filled in from this choice.
  Ptr<zne::DataRetentionPolicyChoice> DataRetentionPolicyChoice;
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(
    zne_workspace_records, Workspace, ZN_FIELD(ID, R"(jsonapi:"primary,workspaces")"),
    ZN_FIELD(Actions, R"(jsonapi:"attr,actions")"), ZN_FIELD(AllowDestroyPlan, R"(jsonapi:"attr,allow-destroy-plan")"),
    ZN_FIELD(AssessmentsEnabled, R"(jsonapi:"attr,assessments-enabled")"),
    ZN_FIELD(AutoApply, R"(jsonapi:"attr,auto-apply")"),
    ZN_FIELD(AutoApplyRunTrigger, R"(jsonapi:"attr,auto-apply-run-trigger")"),
    ZN_FIELD(AutoDestroyAt, R"(jsonapi:"attr,auto-destroy-at,iso8601,omitempty")"),
    ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
    ZN_FIELD(CanQueueDestroyPlan, R"(jsonapi:"attr,can-queue-destroy-plan")"),
    ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"), ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
    ZN_FIELD(Environment, R"(jsonapi:"attr,environment")"), ZN_FIELD(ExecutionMode, R"(jsonapi:"attr,execution-mode")"),
    ZN_FIELD(FileTriggersEnabled, R"(jsonapi:"attr,file-triggers-enabled")"),
    ZN_FIELD(GlobalRemoteState, R"(jsonapi:"attr,global-remote-state")"),
    ZN_FIELD(InheritsProjectAutoDestroy, R"(jsonapi:"attr,inherits-project-auto-destroy")"),
    ZN_FIELD(Locked, R"(jsonapi:"attr,locked")"),
    ZN_FIELD(MigrationEnvironment, R"(jsonapi:"attr,migration-environment")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
    ZN_FIELD(NoCodeUpgradeAvailable, R"(jsonapi:"attr,no-code-upgrade-available")"),
    ZN_FIELD(Operations, R"(jsonapi:"attr,operations")"), ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"),
    ZN_FIELD(QueueAllRuns, R"(jsonapi:"attr,queue-all-runs")"),
    ZN_FIELD(SpeculativeEnabled, R"(jsonapi:"attr,speculative-enabled")"), ZN_FIELD(Source, R"(jsonapi:"attr,source")"),
    ZN_FIELD(SourceName, R"(jsonapi:"attr,source-name")"), ZN_FIELD(SourceURL, R"(jsonapi:"attr,source-url")"),
    ZN_FIELD(StructuredRunOutputEnabled, R"(jsonapi:"attr,structured-run-output-enabled")"),
    ZN_FIELD(ZarnithVersion, R"(jsonapi:"attr,zarnith-version")"),
    ZN_FIELD(TriggerPrefixes, R"(jsonapi:"attr,trigger-prefixes")"),
    ZN_FIELD(TriggerPatterns, R"(jsonapi:"attr,trigger-patterns")"), ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"),
    ZN_FIELD(WorkingDirectory, R"(jsonapi:"attr,working-directory")"),
    ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
    ZN_FIELD(ResourceCount, R"(jsonapi:"attr,resource-count")"),
    ZN_FIELD(ApplyDurationAverage, R"(jsonapi:"attr,apply-duration-average")"),
    ZN_FIELD(PlanDurationAverage, R"(jsonapi:"attr,plan-duration-average")"),
    ZN_FIELD(PolicyCheckFailures, R"(jsonapi:"attr,policy-check-failures")"),
    ZN_FIELD(RunFailures, R"(jsonapi:"attr,run-failures")"),
    ZN_FIELD(RunsCount, R"(jsonapi:"attr,workspace-kpis-runs-count")"),
    ZN_FIELD(TagNames, R"(jsonapi:"attr,tag-names")"),
    ZN_FIELD(SettingOverwrites, R"(jsonapi:"attr,setting-overwrites")"),
    ZN_FIELD(HYOKEnabled, R"(jsonapi:"attr,hyok-enabled")"), ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"),
    ZN_FIELD(CurrentRun, R"(jsonapi:"relation,current-run")"),
    ZN_FIELD(CurrentStateVersion, R"(jsonapi:"relation,current-state-version")"),
    ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"), ZN_FIELD(SSHKey, R"(jsonapi:"relation,ssh-key")"),
    ZN_FIELD(Outputs, R"(jsonapi:"relation,outputs")"), ZN_FIELD(Project, R"(jsonapi:"relation,project")"),
    ZN_FIELD(Tags, R"(jsonapi:"relation,tags")"),
    ZN_FIELD(CurrentConfigurationVersion, R"(jsonapi:"relation,current-configuration-version,omitempty")"),
    ZN_FIELD(LockedBy, R"(jsonapi:"polyrelation,locked-by")"), ZN_FIELD(Variables, R"(jsonapi:"relation,vars")"),
    ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings")"),
    ZN_FIELD(EffectiveTagBindings, R"(jsonapi:"relation,effective-tag-bindings")"),
    ZN_FIELD(HYOKEncryptedDataKey, R"(jsonapi:"relation,hyok-data-key-for-encryption")"),
    ZN_FIELD(DataRetentionPolicy, ""),
    ZN_FIELD(DataRetentionPolicyChoice, R"(jsonapi:"polyrelation,data-retention-policy")"),
    ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
struct WorkspaceList {
  // Page data stands beside the items and is embedded, so its members count as the list's own. It
  // is a pointer: test it before asking for a further page. The other list records below have the
  // same shape, and code written for one fits the rest.
  Ptr<zne::Pagination> Pagination;
  PtrList<Workspace> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))

struct WorkspaceResource {
  std::string ID, Address, Name;
  std::string CreatedAt, UpdatedAt;  // the service's time stamps, not parsed
  // ModifiedByStateVersionID is an identifier in an attribute, not a relation, so the state
  // version has to be read separately.
  std::string Module, Provider, ProviderType, ModifiedByStateVersionID;
  // Optional, so that a resource without an index can be told from one whose index is empty text.
  OptText NameIndex;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceResource, ZN_FIELD(ID, R"(jsonapi:"primary,resources")"),
                 ZN_FIELD(Address, R"(jsonapi:"attr,address")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at")"), ZN_FIELD(Module, R"(jsonapi:"attr,module")"),
                 ZN_FIELD(Provider, R"(jsonapi:"attr,provider")"),
                 ZN_FIELD(ProviderType, R"(jsonapi:"attr,provider-type")"),
                 ZN_FIELD(ModifiedByStateVersionID, R"(jsonapi:"attr,modified-by-state-version-id")"),
                 ZN_FIELD(NameIndex, R"(jsonapi:"attr,name-index")"))
struct WorkspaceResourcesList {
  Ptr<zne::Pagination> Pagination;
  PtrList<WorkspaceResource> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceResourcesList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))

// Workspace options.
struct WorkspaceListOptions {
  // Embedded, so the paging parameters stand at the top level of the query next to the filters.
  zne::ListOptions ListOptions;
  // The wire names fall into two groups: Search, Tags, ExcludeTags and WildcardName become
  // "search[...]" parameters, ProjectID and CurrentRunStatus "filter[...]" ones. Search in
  // particular looks at the name, as "search[name]". An empty string leaves its parameter out.
  std::string Search, Tags, ExcludeTags, WildcardName, ProjectID, CurrentRunStatus;
  // No query tag: sent as the tag-binding filters. The query encoder also
  // writes the bindings once more under the field's own name; that key
  // looks redundant but is kept, since the service may rely on it.
  PtrList<TagBinding> TagBindings;
  // Names the related records that the reply should bring along; an empty list leaves the
  // parameter out.
  std::vector<std::string> Include;
  std::string Sort;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Search, R"(url:"search[name],omitempty")"), ZN_FIELD(Tags, R"(url:"search[tags],omitempty")"),
                 ZN_FIELD(ExcludeTags, R"(url:"search[exclude-tags],omitempty")"),
                 ZN_FIELD(WildcardName, R"(url:"search[wildcard-name],omitempty")"),
                 ZN_FIELD(ProjectID, R"(url:"filter[project][id],omitempty")"),
                 ZN_FIELD(CurrentRunStatus, R"(url:"filter[current-run][status],omitempty")"),
                 ZN_FIELD(TagBindings, ""), ZN_FIELD(Include, R"(url:"include,omitempty")"),
                 ZN_FIELD(Sort, R"(url:"sort,omitempty")"))
struct WorkspaceReadOptions {
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct RemoteStateConsumersListOptions {
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, RemoteStateConsumersListOptions, ZN_EMBED(ListOptions, ""))
struct WorkspaceTagListOptions {
  zne::ListOptions ListOptions;
  // Sent as "name", not "query". Unset means that the tags are not filtered.
  OptText Query;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceTagListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Query, R"(url:"name,omitempty")"))
struct WorkspaceResourceListOptions {
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceResourceListOptions, ZN_EMBED(ListOptions, ""))

// Plain JSON objects inside workspace bodies.
struct VCSRepoOptions {
  // The json tags mark these as keys of an object nested in the "vcs-repo" attribute, whereas the
  // record VCSRepo uses jsonapi tags for the same names. Keep the two sets of names in step.
  OptText Branch, Identifier;
  OptBool IngressSubmodules;
  // As in VCSRepo, GHAInstallationID travels as "github-app-installation-id". An unset member is
  // left out of the object.
  OptText OAuthTokenID, TagsRegex, GHAInstallationID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VCSRepoOptions, ZN_FIELD(Branch, R"(json:"branch,omitempty")"),
                 ZN_FIELD(Identifier, R"(json:"identifier,omitempty")"),
                 ZN_FIELD(IngressSubmodules, R"(json:"ingress-submodules,omitempty")"),
                 ZN_FIELD(OAuthTokenID, R"(json:"oauth-token-id,omitempty")"),
                 ZN_FIELD(TagsRegex, R"(json:"tags-regex,omitempty")"),
                 ZN_FIELD(GHAInstallationID, R"(json:"github-app-installation-id,omitempty")"))
struct WorkspaceSettingOverwritesOptions {
  // Both are optional, so one flag can be sent without saying anything about the other.
  OptBool ExecutionMode;
  OptBool AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceSettingOverwritesOptions,
                 ZN_FIELD(ExecutionMode, R"(json:"execution-mode,omitempty")"),
                 ZN_FIELD(AgentPool, R"(json:"agent-pool,omitempty")"))

struct WorkspaceCreateOptions {
  // Callers can leave this empty: the document type "workspaces" comes from the primary tag. The
  // other option records with a Type member work the same way.
  std::string Type;
  // The pool is given by its identifier, as an attribute. In a reply it comes back as the relation
  // Workspace::AgentPool instead.
  OptText AgentPoolID;
  // Optional flags, so that an unset one is left out of the request and the service's own default
  // applies; a plain bool could not express that.
  OptBool AllowDestroyPlan, AssessmentsEnabled, AutoApply, AutoApplyRunTrigger;
  // Three cases matter for the two nullable members: not given, which omitempty leaves out, an
  // explicit null, and a value.
  jsonapi::NullableAttr<base::Time> AutoDestroyAt;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  OptBool InheritsProjectAutoDestroy;
  OptText Description, ExecutionMode;
  OptBool FileTriggersEnabled, GlobalRemoteState;
  // The tag of Name has no omitempty, so the name is part of a create request even when it is
  // unset. In WorkspaceUpdateOptions the same attribute may be left out.
  OptText MigrationEnvironment, Name;
  OptBool Operations, QueueAllRuns, SpeculativeEnabled;
  OptText SourceName, SourceURL;
  OptBool StructuredRunOutputEnabled;
  OptText ZarnithVersion;
  // A vector has no unset state. With omitempty an empty one counts as not given, so neither
  // attribute is sent until it holds an element.
  std::vector<std::string> TriggerPrefixes, TriggerPatterns;
  // A null pointer leaves "vcs-repo" out altogether; an object with a few members set sends those
  // members.
  Ptr<VCSRepoOptions> VCSRepo;
  OptText WorkingDirectory;
  OptBool HYOKEnabled;
  // Tags are accepted when a workspace is created; WorkspaceUpdateOptions has no such member.
  // Later changes use WorkspaceAddTagsOptions or the tag bindings.
  PtrList<Tag> Tags;
  // An attribute holding a nested object, although it stands among the relations here.
  Ptr<WorkspaceSettingOverwritesOptions> SettingOverwrites;
  // A relation, so the project is named by the identifier in the record and its other attributes
  // need not be filled in.
  Ptr<zne::Project> Project;
  PtrList<TagBinding> TagBindings;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,workspaces")"),
                 ZN_FIELD(AgentPoolID, R"(jsonapi:"attr,agent-pool-id,omitempty")"),
                 ZN_FIELD(AllowDestroyPlan, R"(jsonapi:"attr,allow-destroy-plan,omitempty")"),
                 ZN_FIELD(AssessmentsEnabled, R"(jsonapi:"attr,assessments-enabled,omitempty")"),
                 ZN_FIELD(AutoApply, R"(jsonapi:"attr,auto-apply,omitempty")"),
                 ZN_FIELD(AutoApplyRunTrigger, R"(jsonapi:"attr,auto-apply-run-trigger,omitempty")"),
                 ZN_FIELD(AutoDestroyAt, R"(jsonapi:"attr,auto-destroy-at,iso8601,omitempty")"),
                 ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
                 ZN_FIELD(InheritsProjectAutoDestroy, R"(jsonapi:"attr,inherits-project-auto-destroy,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(ExecutionMode, R"(jsonapi:"attr,execution-mode,omitempty")"),
                 ZN_FIELD(FileTriggersEnabled, R"(jsonapi:"attr,file-triggers-enabled,omitempty")"),
                 ZN_FIELD(GlobalRemoteState, R"(jsonapi:"attr,global-remote-state,omitempty")"),
                 ZN_FIELD(MigrationEnvironment, R"(jsonapi:"attr,migration-environment,omitempty")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Operations, R"(jsonapi:"attr,operations,omitempty")"),
                 ZN_FIELD(QueueAllRuns, R"(jsonapi:"attr,queue-all-runs,omitempty")"),
                 ZN_FIELD(SpeculativeEnabled, R"(jsonapi:"attr,speculative-enabled,omitempty")"),
                 ZN_FIELD(SourceName, R"(jsonapi:"attr,source-name,omitempty")"),
                 ZN_FIELD(SourceURL, R"(jsonapi:"attr,source-url,omitempty")"),
                 ZN_FIELD(StructuredRunOutputEnabled, R"(jsonapi:"attr,structured-run-output-enabled,omitempty")"),
                 ZN_FIELD(ZarnithVersion, R"(jsonapi:"attr,zarnith-version,omitempty")"),
                 ZN_FIELD(TriggerPrefixes, R"(jsonapi:"attr,trigger-prefixes,omitempty")"),
                 ZN_FIELD(TriggerPatterns, R"(jsonapi:"attr,trigger-patterns,omitempty")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo,omitempty")"),
                 ZN_FIELD(WorkingDirectory, R"(jsonapi:"attr,working-directory,omitempty")"),
                 ZN_FIELD(HYOKEnabled, R"(jsonapi:"attr,hyok-enabled,omitempty")"),
                 ZN_FIELD(Tags, R"(jsonapi:"relation,tags,omitempty")"),
                 ZN_FIELD(SettingOverwrites, R"(jsonapi:"attr,setting-overwrites,omitempty")"),
                 ZN_FIELD(Project, R"(jsonapi:"relation,project,omitempty")"),
                 ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings,omitempty")"))
struct WorkspaceUpdateOptions {
  std::string Type;
  // The members here carry omitempty, Name included, so a request holds just what the caller set.
  // With only Description set, the document has the type and that one attribute, and the rest of
  // the workspace is not mentioned.
  OptText AgentPoolID;
  OptBool AllowDestroyPlan, AssessmentsEnabled, AutoApply, AutoApplyRunTrigger;
  // The explicit null matters most in an update: it can ask for a stored value to be removed,
  // while leaving the member alone sends nothing.
  jsonapi::NullableAttr<base::Time> AutoDestroyAt;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  OptBool InheritsProjectAutoDestroy;
  // Not the full list of create members: MigrationEnvironment, SourceName, SourceURL and Tags can
  // be given at creation but have no place here.
  OptText Name, Description, ExecutionMode;
  OptBool FileTriggersEnabled, GlobalRemoteState, Operations, QueueAllRuns, SpeculativeEnabled,
      StructuredRunOutputEnabled;
  OptText ZarnithVersion;
  // As in the create options, an empty vector is left out of the document, which is the same as
  // not mentioning the attribute.
  std::vector<std::string> TriggerPrefixes, TriggerPatterns;
  Ptr<VCSRepoOptions> VCSRepo;
  OptText WorkingDirectory;
  Ptr<WorkspaceSettingOverwritesOptions> SettingOverwrites;
  OptBool HYOKEnabled;
  Ptr<zne::Project> Project;
  // Left out while empty, so an update that leaves the bindings alone does not touch this
  // relation.
  PtrList<TagBinding> TagBindings;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,workspaces")"),
                 ZN_FIELD(AgentPoolID, R"(jsonapi:"attr,agent-pool-id,omitempty")"),
                 ZN_FIELD(AllowDestroyPlan, R"(jsonapi:"attr,allow-destroy-plan,omitempty")"),
                 ZN_FIELD(AssessmentsEnabled, R"(jsonapi:"attr,assessments-enabled,omitempty")"),
                 ZN_FIELD(AutoApply, R"(jsonapi:"attr,auto-apply,omitempty")"),
                 ZN_FIELD(AutoApplyRunTrigger, R"(jsonapi:"attr,auto-apply-run-trigger,omitempty")"),
                 ZN_FIELD(AutoDestroyAt, R"(jsonapi:"attr,auto-destroy-at,iso8601,omitempty")"),
                 ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
                 ZN_FIELD(InheritsProjectAutoDestroy, R"(jsonapi:"attr,inherits-project-auto-destroy,omitempty")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(ExecutionMode, R"(jsonapi:"attr,execution-mode,omitempty")"),
                 ZN_FIELD(FileTriggersEnabled, R"(jsonapi:"attr,file-triggers-enabled,omitempty")"),
                 ZN_FIELD(GlobalRemoteState, R"(jsonapi:"attr,global-remote-state,omitempty")"),
                 ZN_FIELD(Operations, R"(jsonapi:"attr,operations,omitempty")"),
                 ZN_FIELD(QueueAllRuns, R"(jsonapi:"attr,queue-all-runs,omitempty")"),
                 ZN_FIELD(SpeculativeEnabled, R"(jsonapi:"attr,speculative-enabled,omitempty")"),
                 ZN_FIELD(StructuredRunOutputEnabled, R"(jsonapi:"attr,structured-run-output-enabled,omitempty")"),
                 ZN_FIELD(ZarnithVersion, R"(jsonapi:"attr,zarnith-version,omitempty")"),
                 ZN_FIELD(TriggerPrefixes, R"(jsonapi:"attr,trigger-prefixes,omitempty")"),
                 ZN_FIELD(TriggerPatterns, R"(jsonapi:"attr,trigger-patterns,omitempty")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo,omitempty")"),
                 ZN_FIELD(WorkingDirectory, R"(jsonapi:"attr,working-directory,omitempty")"),
                 ZN_FIELD(SettingOverwrites, R"(jsonapi:"attr,setting-overwrites,omitempty")"),
                 ZN_FIELD(HYOKEnabled, R"(jsonapi:"attr,hyok-enabled,omitempty")"),
                 ZN_FIELD(Project, R"(jsonapi:"relation,project,omitempty")"),
                 ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings,omitempty")"))
struct WorkspaceLockOptions {  // no primary member: the document names an empty type
  // Unset leaves the attribute out, so a lock without a reason is a valid request.
  OptText Reason;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceLockOptions, ZN_FIELD(Reason, R"(jsonapi:"attr,reason,omitempty")"))
struct WorkspaceAssignSSHKeyOptions {
  std::string Type;
  // Sent under the bare name "id", as an attribute beside the document's own identifier. The tag
  // has no omitempty, so the attribute is written even when no key is set.
  OptText SSHKeyID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceAssignSSHKeyOptions, ZN_FIELD(Type, R"(jsonapi:"primary,workspaces")"),
                 ZN_FIELD(SSHKeyID, R"(jsonapi:"attr,id")"))
struct WorkspaceAddRemoteStateConsumersOptions {
  // Optional around a list, which keeps a list that was not given apart from one that is empty.
  // Assigning {} to it resets it to the first case; use emplace() for an empty list.
  std::optional<PtrList<Workspace>> Workspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceAddRemoteStateConsumersOptions, ZN_FIELD(Workspaces, ""))
using WorkspaceRemoveRemoteStateConsumersOptions = WorkspaceAddRemoteStateConsumersOptions;
using WorkspaceUpdateRemoteStateConsumersOptions = WorkspaceAddRemoteStateConsumersOptions;
struct WorkspaceAddTagsOptions {
  // A plain list, unlike the optional one for the remote state consumers, so missing and empty
  // look the same here. The alias for removing tags shares this struct.
  PtrList<Tag> Tags;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceAddTagsOptions, ZN_FIELD(Tags, ""))
using WorkspaceRemoveTagsOptions = WorkspaceAddTagsOptions;
struct WorkspaceAddTagBindingsOptions {
  // Holds whole TagBinding records rather than Tag records; the two kinds of list are not
  // interchangeable.
  PtrList<TagBinding> TagBindings;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceAddTagBindingsOptions, ZN_FIELD(TagBindings, ""))

// ---- Variables and variable sets.

struct Variable {
  // What VariablesService returns. Value stays an empty string if the reply has none, so an empty
  // Value does not prove that the stored one is empty; check Sensitive before drawing conclusions
  // from it.
  std::string ID, Key, Value, Description;
  CategoryType Category;
  bool OZM = false;
  bool Sensitive = false;
  std::string VersionID;
  // The relation is named "configurable" on the wire, not "workspace".
  Ptr<zne::Workspace> Workspace;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, Variable, ZN_FIELD(ID, R"(jsonapi:"primary,vars")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key")"), ZN_FIELD(Value, R"(jsonapi:"attr,value")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(Category, R"(jsonapi:"attr,category")"), ZN_FIELD(OZM, R"(jsonapi:"attr,ozm")"),
                 ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"),
                 ZN_FIELD(VersionID, R"(jsonapi:"attr,version-id")"),
                 ZN_FIELD(Workspace, R"(jsonapi:"relation,configurable")"))
struct VariableSetVariable {
  // Matches Variable member for member up to the owner, down to the document type "vars". The
  // types stay separate because the owner is a set here and a workspace there.
  std::string ID, Key, Value, Description;
  CategoryType Category;
  bool OZM = false;
  bool Sensitive = false;
  std::string VersionID;
  // The wire name is "varset", in the singular, while the document type of the set itself is
  // "varsets".
  Ptr<zne::VariableSet> VariableSet;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetVariable, ZN_FIELD(ID, R"(jsonapi:"primary,vars")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key")"), ZN_FIELD(Value, R"(jsonapi:"attr,value")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(Category, R"(jsonapi:"attr,category")"), ZN_FIELD(OZM, R"(jsonapi:"attr,ozm")"),
                 ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"),
                 ZN_FIELD(VersionID, R"(jsonapi:"attr,version-id")"),
                 ZN_FIELD(VariableSet, R"(jsonapi:"relation,varset")"))
// The owner of a variable set.
struct Parent {
  // Either an organization or a project, by the type of the related record. The tags are empty
  // because the relation's name, "parent", stands on the members that use this struct.
  Ptr<zne::Organization> Organization;
  Ptr<zne::Project> Project;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, Parent, ZN_FIELD(Organization, ""), ZN_FIELD(Project, ""))
struct VariableSet {
  std::string ID, Name, Description;
  // UpdateWorkspaces and UpdateStacks in variables.cpp send this attribute as false along with
  // their list.
  bool Global = false;
  bool Priority = false;
  // Organization is a relation of its own and is separate from Parent, which may name an
  // organization or a project.
  Ptr<zne::Organization> Organization;
  Ptr<zne::Parent> Parent;
  // Workspaces, projects and stacks are kept in separate relations, and each has its own apply and
  // remove requests.
  PtrList<Workspace> Workspaces;
  PtrList<Project> Projects;
  PtrList<Stack> Stacks;
  // The elements are VariableSetVariable, not Variable, although the relation is called "vars" as
  // in Workspace.
  PtrList<VariableSetVariable> Variables;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSet, ZN_FIELD(ID, R"(jsonapi:"primary,varsets")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(Global, R"(jsonapi:"attr,global")"), ZN_FIELD(Priority, R"(jsonapi:"attr,priority")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(Parent, R"(jsonapi:"polyrelation,parent")"),
                 ZN_FIELD(Workspaces, R"(jsonapi:"relation,workspaces,omitempty")"),
                 ZN_FIELD(Projects, R"(jsonapi:"relation,projects,omitempty")"),
                 ZN_FIELD(Stacks, R"(jsonapi:"relation,stacks,omitempty")"),
                 ZN_FIELD(Variables, R"(jsonapi:"relation,vars,omitempty")"))
struct VariableList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Variable> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct VariableSetList {
  Ptr<zne::Pagination> Pagination;
  PtrList<VariableSet> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct VariableSetVariableList {
  Ptr<zne::Pagination> Pagination;
  PtrList<VariableSetVariable> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetVariableList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct VariableListOptions {
  // Paging is the one thing that can be chosen when listing variables. The alias below gives the
  // variables of a set the same options, so a filter added here would show up in both requests.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableListOptions, ZN_EMBED(ListOptions, ""))
using VariableSetVariableListOptions = VariableListOptions;
struct VariableSetListOptions {
  zne::ListOptions ListOptions;
  // A single string, unlike the Include vectors elsewhere, and without omitempty in its tag.
  std::string Include;  // always sent, empty when not set
  // Travels as the short parameter "q" and is left out when empty.
  std::string Query;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include")"), ZN_FIELD(Query, R"(url:"q,omitempty")"))
struct VariableSetReadOptions {
  // An optional vector where the other read options use a plain one, so callers must set it before
  // adding elements.
  std::optional<std::vector<std::string>> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))

struct VariableCreateOptions {
  std::string Type;
  // Key is required, but its type does not show it: CheckVariableCreate in variables.cpp refuses a
  // key that is unset or empty. Its tag has no omitempty, as the check makes sure that there is
  // something to send. Value and Description may stay unset.
  OptText Key, Value, Description;
  // Required as well and checked after Key. Optional in type so that a forgotten category can be
  // noticed instead of passing as a default value.
  std::optional<CategoryType> Category;
  OptBool OZM, Sensitive;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,vars")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(Category, R"(jsonapi:"attr,category")"), ZN_FIELD(OZM, R"(jsonapi:"attr,ozm,omitempty")"),
                 ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive,omitempty")"))
using VariableSetVariableCreateOptions = VariableCreateOptions;
struct VariableUpdateOptions {
  std::string Type;
  // No member is required, and unset ones are left out. To change just the value, set Value alone:
  // the document then has the type "vars" and one attribute.
  OptText Key, Value, Description;
  // Can be changed for a workspace variable; the options for a set's variable below have no such
  // member.
  std::optional<CategoryType> Category;
  OptBool OZM, Sensitive;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,vars")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(Category, R"(jsonapi:"attr,category,omitempty")"),
                 ZN_FIELD(OZM, R"(jsonapi:"attr,ozm,omitempty")"),
                 ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive,omitempty")"))
struct VariableSetVariableUpdateOptions {  // a variable set's variable keeps its category
  std::string Type;
  // A type of its own rather than an alias of VariableUpdateOptions because the category is
  // missing. The create options, in contrast, are shared.
  OptText Key, Value, Description;
  OptBool OZM, Sensitive;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetVariableUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,vars")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(OZM, R"(jsonapi:"attr,ozm,omitempty")"),
                 ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive,omitempty")"))
struct VariableSetCreateOptions {
  std::string Type;
  // Name has no omitempty because Create refuses an unset or empty one before sending.
  OptText Name, Description;
  // Create also insists that Global is set, although the tag would allow leaving it out. Priority
  // has no such check and may stay unset.
  OptBool Global, Priority;
  // The tag has no omitempty, unlike those of the optional attributes above. Create does not check
  // this member.
  Ptr<zne::Parent> Parent;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(Global, R"(jsonapi:"attr,global,omitempty")"),
                 ZN_FIELD(Priority, R"(jsonapi:"attr,priority,omitempty")"),
                 ZN_FIELD(Parent, R"(jsonapi:"polyrelation,parent")"))
struct VariableSetUpdateOptions {
  std::string Type;
  // The attributes of the set itself, each left out when unset. Unlike at creation, neither Name
  // nor Global is demanded.
  OptText Name, Description;
  OptBool Global, Priority;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(Global, R"(jsonapi:"attr,global,omitempty")"),
                 ZN_FIELD(Priority, R"(jsonapi:"attr,priority,omitempty")"))
struct VariableSetUpdateWorkspacesOptions {
  // Not carried over: UpdateWorkspaces copies just the list into a body of its own.
  std::string Type;
  // The list replaces the set's workspaces as a whole, so include those that should stay. Unset
  // gives ErrRequiredWorkspacesList, while an empty list is sent. Assigning {} to the optional
  // makes it unset; use emplace() to send an empty list.
  std::optional<PtrList<zne::Workspace>> Workspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetUpdateWorkspacesOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
                 ZN_FIELD(Workspaces, R"(jsonapi:"relation,workspaces")"))
struct VariableSetUpdateStacksOptions {
  std::string Type;
  // Works like the workspaces list above, with ErrRequiredStacksList when it is unset.
  std::optional<PtrList<zne::Stack>> Stacks;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetUpdateStacksOptions, ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
                 ZN_FIELD(Stacks, R"(jsonapi:"relation,stacks")"))
struct VariableSetApplyToWorkspacesOptions {
  // The empty tag fits its use: the request body is this list itself, not the record around it.
  // Each element needs a valid ID, or the whole call ends in ErrRequiredWorkspaceID. The alias for
  // removal takes the same list.
  PtrList<zne::Workspace> Workspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetApplyToWorkspacesOptions, ZN_FIELD(Workspaces, ""))
using VariableSetRemoveFromWorkspacesOptions = VariableSetApplyToWorkspacesOptions;
struct VariableSetApplyToProjectsOptions {
  // The element check reports ErrRequiredProjectID. ApplyToProjects takes this struct by
  // reference, while the stacks and workspaces versions come as pointers that may be null.
  PtrList<zne::Project> Projects;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetApplyToProjectsOptions, ZN_FIELD(Projects, ""))
using VariableSetRemoveFromProjectsOptions = VariableSetApplyToProjectsOptions;
struct VariableSetApplyToStacksOptions {
  // The list to add or to take away, not the full set of stacks; VariableSetUpdateStacksOptions
  // carries that one.
  PtrList<zne::Stack> Stacks;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetApplyToStacksOptions, ZN_FIELD(Stacks, ""))
using VariableSetRemoveFromStacksOptions = VariableSetApplyToStacksOptions;

// ---- State versions.

struct StateVersionModuleRoot {
  int NullResource = 0;
  // The dot belongs to the attribute name, "data.zarnith-remote-state"; it does not mean a nested
  // object.
  int ZarnithRemoteState = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionModuleRoot,
                 ZN_FIELD(NullResource, R"(jsonapi:"attr,null-resource")"),
                 ZN_FIELD(ZarnithRemoteState, R"(jsonapi:"attr,data.zarnith-remote-state")"))
struct StateVersionModules {
  // A pointer, so a reply without this object leaves nothing to read; test it, and
  // StateVersion::Modules before it.
  Ptr<StateVersionModuleRoot> Root;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionModules, ZN_FIELD(Root, R"(jsonapi:"attr,root")"))
struct ProviderData {  // plain JSON keys
  // The same two names as in StateVersionModuleRoot, but under json tags, so the structs cannot
  // replace each other even though their members match.
  int NullResource = 0;
  int ZarnithRemoteState = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, ProviderData, ZN_FIELD(NullResource, R"(json:"null-resource")"),
                 ZN_FIELD(ZarnithRemoteState, R"(json:"data.zarnith-remote-state")"))
struct StateVersionProviders {
  Ptr<ProviderData> Data;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionProviders, ZN_FIELD(Data, R"(jsonapi:"attr,provider[map]string")"))
struct StateVersionResources {
  // A nested object without an identifier: there is no primary tag, and these entries arrive
  // inside the attributes of a state version.
  std::string Name;
  int Count = 0;
  std::string Type, Module, Provider;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionResources, ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Count, R"(jsonapi:"attr,count")"), ZN_FIELD(Type, R"(jsonapi:"attr,type")"),
                 ZN_FIELD(Module, R"(jsonapi:"attr,module")"), ZN_FIELD(Provider, R"(jsonapi:"attr,provider")"))
struct StateVersionOutput {
  std::string ID, Name;
  bool Sensitive = false;
  std::string Type;
  // Value and DetailedType are JSON values because their shape depends on the output; check the
  // kind before reading them. Type is plain text.
  base::json::Value Value;
  base::json::Value DetailedType;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionOutput, ZN_FIELD(ID, R"(jsonapi:"primary,state-version-outputs")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"),
                 ZN_FIELD(Type, R"(jsonapi:"attr,type")"), ZN_FIELD(Value, R"(jsonapi:"attr,value")"),
                 ZN_FIELD(DetailedType, R"(jsonapi:"attr,detailed-type")"))
struct StateVersion {
  std::string ID;
  base::Time CreatedAt;
  // The wire names add "hosted-state-" to these two, and "hosted-json-state-" to JSONUploadURL and
  // JSONDownloadURL below. Take care not to mix up the pairs.
  std::string DownloadURL, UploadURL;
  StateVersionStatus Status;
  std::string JSONUploadURL, JSONDownloadURL;
  // 64 bits wide, as is the serial in StateVersionCreateOptions, so that a number read here can be
  // sent back without narrowing.
  int64_t Serial = 0;
  std::string VCSCommitSHA, VCSCommitURL;
  // Optional, so that a count of zero can be told from no count at all.
  std::optional<uint32_t> BillableRUMCount;
  // Unset when the reply leaves them out; unlike DownloadURL and UploadURL, which are then empty
  // strings, these have to be tested before use.
  OptText EncryptedStateDownloadURL, SanitizedStateUploadURL, SanitizedStateDownloadURL;
  // Check this before relying on Modules, Providers and Resources: while it is false, the service
  // has not reported the resources as processed.
  bool ResourcesProcessed = false;
  // A data member may share the name of its class only while the class has no user-declared
  // constructor. Adding one to this struct would stop it from compiling unless the member is
  // renamed.
  int StateVersion = 0;
  std::string ZarnithVersion;
  Ptr<StateVersionModules> Modules;
  Ptr<StateVersionProviders> Providers;
  // Held by value in a vector, not through Ptr, so the elements cannot be null and their type is
  // defined above this record.
  std::vector<StateVersionResources> Resources;
  Ptr<zne::Run> Run;
  // Related records with identifiers of their own, unlike Resources, which are part of the
  // attributes.
  PtrList<StateVersionOutput> Outputs;
  Ptr<zne::HYOKEncryptedDataKey> HYOKEncryptedDataKey;
  // Qualified: inside the record, the name is the member StateVersion.
  ZN_DECLARE_FIELDS();
};
// The type is written as zne::StateVersion because inside the record the short name means the
// integer member.
ZN_DEFINE_FIELDS(zne_workspace_records, zne::StateVersion, ZN_FIELD(ID, R"(jsonapi:"primary,state-versions")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(DownloadURL, R"(jsonapi:"attr,hosted-state-download-url")"),
                 ZN_FIELD(UploadURL, R"(jsonapi:"attr,hosted-state-upload-url")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(JSONUploadURL, R"(jsonapi:"attr,hosted-json-state-upload-url")"),
                 ZN_FIELD(JSONDownloadURL, R"(jsonapi:"attr,hosted-json-state-download-url")"),
                 ZN_FIELD(Serial, R"(jsonapi:"attr,serial")"),
                 ZN_FIELD(VCSCommitSHA, R"(jsonapi:"attr,vcs-commit-sha")"),
                 ZN_FIELD(VCSCommitURL, R"(jsonapi:"attr,vcs-commit-url")"),
                 ZN_FIELD(BillableRUMCount, R"(jsonapi:"attr,billable-rum-count")"),
                 ZN_FIELD(EncryptedStateDownloadURL, R"(jsonapi:"attr,encrypted-state-download-url,omitempty")"),
                 ZN_FIELD(SanitizedStateUploadURL, R"(jsonapi:"attr,sanitized-state-upload-url,omitempty")"),
                 ZN_FIELD(SanitizedStateDownloadURL, R"(jsonapi:"attr,sanitized-state-download-url,omitempty")"),
                 ZN_FIELD(ResourcesProcessed, R"(jsonapi:"attr,resources-processed")"),
                 ZN_FIELD(StateVersion, R"(jsonapi:"attr,state-version")"),
                 ZN_FIELD(ZarnithVersion, R"(jsonapi:"attr,zarnith-version")"),
                 ZN_FIELD(Modules, R"(jsonapi:"attr,modules")"), ZN_FIELD(Providers, R"(jsonapi:"attr,providers")"),
                 ZN_FIELD(Resources, R"(jsonapi:"attr,resources")"), ZN_FIELD(Run, R"(jsonapi:"relation,run")"),
                 ZN_FIELD(Outputs, R"(jsonapi:"relation,outputs")"),
                 ZN_FIELD(HYOKEncryptedDataKey, R"(jsonapi:"relation,hyok-encrypted-data-key,omitempty")"))
struct StateVersionList {
  // Has the same shape as the workspace and variable lists, with the pages first and the records
  // in Items.
  Ptr<zne::Pagination> Pagination;
  PtrList<StateVersion> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct StateVersionOutputsList {
  Ptr<zne::Pagination> Pagination;
  PtrList<StateVersionOutput> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionOutputsList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct StateVersionListOptions {
  zne::ListOptions ListOptions;
  // Both filters use names, not identifiers, as "filter[organization][name]" and
  // "filter[workspace][name]" show. Neither tag has omitempty, so both parameters are sent even
  // when empty; set them both for a meaningful list.
  std::string Organization;
  std::string Workspace;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Organization, R"(url:"filter[organization][name]")"),
                 ZN_FIELD(Workspace, R"(url:"filter[workspace][name]")"))
struct StateVersionReadOptions {
  // Shared with the request for the current state version through the alias below, so a new member
  // would appear in both.
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
using StateVersionCurrentOptions = StateVersionReadOptions;
struct StateVersionOutputsListOptions {
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionOutputsListOptions, ZN_EMBED(ListOptions, ""))
struct StateVersionCreateOptions {
  std::string Type;
  // Lineage is left out when unset, but the tag of MD5 has no omitempty, so "md5" is part of the
  // document whether it is set or not.
  OptText Lineage, MD5;
  // Written even when unset, like MD5. Being optional, it keeps a forgotten serial apart from
  // serial 0.
  std::optional<int64_t> Serial;
  // May stay unset, which leaves "state" out of the document; StateVersionUploadOptions carries
  // the state outside this record instead.
  OptText State;
  OptBool Force;
  // Leaves the relation out when null, so a state version can be created without naming a run.
  Ptr<zne::Run> Run;
  // Both are text, not base::json::Value: JSON that is already in its text form goes in as a
  // string.
  OptText JSONState, JSONStateOutputs;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,state-versions")"),
                 ZN_FIELD(Lineage, R"(jsonapi:"attr,lineage,omitempty")"), ZN_FIELD(MD5, R"(jsonapi:"attr,md5")"),
                 ZN_FIELD(Serial, R"(jsonapi:"attr,serial")"), ZN_FIELD(State, R"(jsonapi:"attr,state,omitempty")"),
                 ZN_FIELD(Force, R"(jsonapi:"attr,force,omitempty")"),
                 ZN_FIELD(Run, R"(jsonapi:"relation,run,omitempty")"),
                 ZN_FIELD(JSONState, R"(jsonapi:"attr,json-state,omitempty")"),
                 ZN_FIELD(JSONStateOutputs, R"(jsonapi:"attr,json-state-outputs,omitempty")"))
struct StateVersionUploadOptions {
  // This struct has no field table, so it is not a document of its own. The create options inside
  // it describe the state version, and the two raw members stay outside that description.
  StateVersionCreateOptions CreateOptions;  // embedded
  OptText RawState;                         // the state file's bytes
  // Optional on its own, apart from RawState, so callers can give the state without its JSON form.
  OptText RawJSONState;                     // the state in its JSON form
};

}  // namespace zne
