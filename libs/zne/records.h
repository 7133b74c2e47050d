// The records of the resource families that the migration uses: what the
// service's documents fill and what the create and update operations send.
// They are declared together because they relate to each other both ways
// (a workspace names its project, a project its organization ...).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/json/fields.h"
#include "libs/base/json/json.h"
#include "libs/base/time/time.h"
#include "libs/jsonapi/nullable.h"
#include "libs/zne/pagination.h"
#include "libs/zne/resources.h"

namespace zne {

template <class T>
using Ptr = std::shared_ptr<T>;
template <class T>
using PtrList = std::vector<std::shared_ptr<T>>;
using OptText = std::optional<std::string>;
using OptBool = std::optional<bool>;
using OptInt = std::optional<int>;
using JSONMap = std::map<std::string, base::json::Value>;

// Text types whose values are the service's; passed through unchanged.
using AuthPolicyType = std::string;
using ServiceProviderType = std::string;
using CategoryType = std::string;
using StateVersionStatus = std::string;
using StackSortColumn = std::string;
using WorkspaceSource = std::string;

struct Project;
struct Organization;
struct Workspace;
struct StateVersion;
struct Stack;
struct Variable;
struct VariableSet;
struct VariableSetVariable;
struct OAuthToken;

// Records of the families declared further down that earlier records
// relate to.
struct AgentPool;
struct HYOKConfiguration;
struct HYOKEncryptedDataKey;
struct StackConfiguration;

// ---- Data retention policies.

struct DataRetentionPolicy {
  std::string ID;
  int DeleteOlderThanNDays = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicy, ZN_FIELD(ID, R"(jsonapi:"primary,data-retention-policies")"),
                 ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
struct DataRetentionPolicyDeleteOlder {
  std::string ID;
  int DeleteOlderThanNDays = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicyDeleteOlder,
                 ZN_FIELD(ID, R"(jsonapi:"primary,data-retention-policy-delete-olders")"),
                 ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
struct DataRetentionPolicyDontDelete {
  std::string ID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicyDontDelete,
                 ZN_FIELD(ID, R"(jsonapi:"primary,data-retention-policy-dont-deletes")"))
// Filled from the polymorphic relation "data-retention-policy".
struct DataRetentionPolicyChoice {
  Ptr<zne::DataRetentionPolicy> DataRetentionPolicy;
  Ptr<zne::DataRetentionPolicyDeleteOlder> DataRetentionPolicyDeleteOlder;
  Ptr<zne::DataRetentionPolicyDontDelete> DataRetentionPolicyDontDelete;
  bool IsPopulated() const {
    return DataRetentionPolicy || DataRetentionPolicyDeleteOlder || DataRetentionPolicyDontDelete;
  }
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicyChoice, ZN_FIELD(DataRetentionPolicy, ""),
                 ZN_FIELD(DataRetentionPolicyDeleteOlder, ""), ZN_FIELD(DataRetentionPolicyDontDelete, ""))
// The legacy form of a choice: the legacy record itself, one made from the
// delete-older form, or none.
Ptr<DataRetentionPolicy> ConvertToLegacyStruct(const Ptr<DataRetentionPolicyChoice>& choice);

struct DataRetentionPolicySetOptions {
  std::string Type;
  int DeleteOlderThanNDays = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicySetOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,data-retention-policies")"),
                 ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
struct DataRetentionPolicyDeleteOlderSetOptions {
  std::string Type;
  int DeleteOlderThanNDays = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicyDeleteOlderSetOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,data-retention-policy-delete-olders")"),
                 ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
struct DataRetentionPolicyDontDeleteSetOptions {
  std::string Type;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicyDontDeleteSetOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,data-retention-policy-dont-deletes")"))

// ---- Organizations.

struct OrganizationPermissions {
  bool CanCreateTeam = false, CanCreateWorkspace = false, CanCreateWorkspaceMigration = false,
       CanDeployNoCodeModules = false, CanDestroy = false, CanManageAuditing = false, CanManageNoCodeModules = false,
       CanManageRunTasks = false, CanTraverse = false, CanUpdate = false, CanUpdateAPIToken = false,
       CanUpdateOAuth = false, CanUpdateVardix = false, CanUpdateHYOKConfiguration = false,
       CanViewHYOKFeatureInfo = false, CanEnableStacks = false, CanCreateProject = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OrganizationPermissions, ZN_FIELD(CanCreateTeam, R"(jsonapi:"attr,can-create-team")"),
                 ZN_FIELD(CanCreateWorkspace, R"(jsonapi:"attr,can-create-workspace")"),
                 ZN_FIELD(CanCreateWorkspaceMigration, R"(jsonapi:"attr,can-create-workspace-migration")"),
                 ZN_FIELD(CanDeployNoCodeModules, R"(jsonapi:"attr,can-deploy-no-code-modules")"),
                 ZN_FIELD(CanDestroy, R"(jsonapi:"attr,can-destroy")"),
                 ZN_FIELD(CanManageAuditing, R"(jsonapi:"attr,can-manage-auditing")"),
                 ZN_FIELD(CanManageNoCodeModules, R"(jsonapi:"attr,can-manage-no-code-modules")"),
                 ZN_FIELD(CanManageRunTasks, R"(jsonapi:"attr,can-manage-run-tasks")"),
                 ZN_FIELD(CanTraverse, R"(jsonapi:"attr,can-traverse")"),
                 ZN_FIELD(CanUpdate, R"(jsonapi:"attr,can-update")"),
                 ZN_FIELD(CanUpdateAPIToken, R"(jsonapi:"attr,can-update-api-token")"),
                 ZN_FIELD(CanUpdateOAuth, R"(jsonapi:"attr,can-update-oauth")"),
                 ZN_FIELD(CanUpdateVardix, R"(jsonapi:"attr,can-update-vardix")"),
                 ZN_FIELD(CanUpdateHYOKConfiguration, R"(jsonapi:"attr,can-update-hyok-configuration")"),
                 ZN_FIELD(CanViewHYOKFeatureInfo, R"(jsonapi:"attr,can-view-hyok-feature-info")"),
                 ZN_FIELD(CanEnableStacks, R"(jsonapi:"attr,can-enable-stacks")"),
                 ZN_FIELD(CanCreateProject, R"(jsonapi:"attr,can-create-project")"))

struct Organization {
  std::string Name;
  bool AssessmentsEnforced = false;
  AuthPolicyType CollaboratorAuthPolicy;
  bool CostEstimationEnabled = false;
  base::Time CreatedAt;
  std::string DefaultExecutionMode;
  std::string Email;
  std::string ExternalID;
  bool IsUnified = false;
  std::string OwnersTeamSAMLRoleID;
  Ptr<OrganizationPermissions> Permissions;
  bool SAMLEnabled = false;
  bool StacksEnabled = false;
  int SessionRemember = 0;
  int SessionTimeout = 0;
  base::Time TrialExpiresAt;
  bool TwoFactorConformant = false;
  bool SendPassingStatusesForUntriggeredSpeculativePlans = false;
  int RemainingTestableCount = 0;
  bool SpeculativePlanManagementEnabled = false;
  bool EnforceHYOK = false;
  OptBool UserTokensEnabled;
  bool AggregatedCommitStatusEnabled = false;
  bool AllowForceDeleteWorkspaces = false;
  Ptr<Project> DefaultProject;
  Ptr<AgentPool> DefaultAgentPool;
  Ptr<HYOKConfiguration> PrimaryHYOKConfiguration;
  Ptr<zne::DataRetentionPolicy> DataRetentionPolicy;  // derived after a read
  Ptr<zne::DataRetentionPolicyChoice> DataRetentionPolicyChoice;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, Organization, ZN_FIELD(Name, R"(jsonapi:"primary,organizations")"),
                 ZN_FIELD(AssessmentsEnforced, R"(jsonapi:"attr,assessments-enforced")"),
                 ZN_FIELD(CollaboratorAuthPolicy, R"(jsonapi:"attr,collaborator-auth-policy")"),
                 ZN_FIELD(CostEstimationEnabled, R"(jsonapi:"attr,cost-estimation-enabled")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode")"),
                 ZN_FIELD(Email, R"(jsonapi:"attr,email")"), ZN_FIELD(ExternalID, R"(jsonapi:"attr,external-id")"),
                 ZN_FIELD(IsUnified, R"(jsonapi:"attr,is-unified")"),
                 ZN_FIELD(OwnersTeamSAMLRoleID, R"(jsonapi:"attr,owners-team-saml-role-id")"),
                 ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"),
                 ZN_FIELD(SAMLEnabled, R"(jsonapi:"attr,saml-enabled")"),
                 ZN_FIELD(StacksEnabled, R"(jsonapi:"attr,stacks-enabled")"),
                 ZN_FIELD(SessionRemember, R"(jsonapi:"attr,session-remember")"),
                 ZN_FIELD(SessionTimeout, R"(jsonapi:"attr,session-timeout")"),
                 ZN_FIELD(TrialExpiresAt, R"(jsonapi:"attr,trial-expires-at,iso8601")"),
                 ZN_FIELD(TwoFactorConformant, R"(jsonapi:"attr,two-factor-conformant")"),
                 ZN_FIELD(SendPassingStatusesForUntriggeredSpeculativePlans,
                          R"(jsonapi:"attr,send-passing-statuses-for-untriggered-speculative-plans")"),
                 ZN_FIELD(RemainingTestableCount, R"(jsonapi:"attr,remaining-testable-count")"),
                 ZN_FIELD(SpeculativePlanManagementEnabled, R"(jsonapi:"attr,speculative-plan-management-enabled")"),
                 ZN_FIELD(EnforceHYOK, R"(jsonapi:"attr,enforce-hyok")"),
                 ZN_FIELD(UserTokensEnabled, R"(jsonapi:"attr,user-tokens-enabled")"),
                 ZN_FIELD(AggregatedCommitStatusEnabled,
                          R"(jsonapi:"attr,aggregated-commit-status-enabled,omitempty")"),
                 ZN_FIELD(AllowForceDeleteWorkspaces, R"(jsonapi:"attr,allow-force-delete-workspaces")"),
                 ZN_FIELD(DefaultProject, R"(jsonapi:"relation,default-project")"),
                 ZN_FIELD(DefaultAgentPool, R"(jsonapi:"relation,default-agent-pool")"),
                 ZN_FIELD(PrimaryHYOKConfiguration, R"(jsonapi:"relation,primary-hyok-configuration,omitempty")"),
                 ZN_FIELD(DataRetentionPolicy, ""),
                 ZN_FIELD(DataRetentionPolicyChoice, R"(jsonapi:"polyrelation,data-retention-policy")"))

struct OrganizationList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Organization> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OrganizationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct OrganizationListOptions {
  zne::ListOptions ListOptions;
  std::string Query;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OrganizationListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Query, R"(url:"q,omitempty")"))
struct OrganizationReadOptions {
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OrganizationReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))

struct OrganizationCreateOptions {
  std::string Type;
  OptText Name;
  OptBool AssessmentsEnforced;
  OptText Email;
  OptInt SessionRemember;
  OptInt SessionTimeout;
  std::optional<AuthPolicyType> CollaboratorAuthPolicy;
  OptBool CostEstimationEnabled;
  OptText OwnersTeamSAMLRoleID;
  OptBool SendPassingStatusesForUntriggeredSpeculativePlans;
  OptBool AggregatedCommitStatusEnabled;
  OptBool SpeculativePlanManagementEnabled;
  OptBool AllowForceDeleteWorkspaces;
  OptText DefaultExecutionMode;
  OptBool EnforceHYOK;
  OptBool StacksEnabled;
  OptBool RegistryMonorepoSupportEnabled;
  OptBool UserTokensEnabled;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(
    zne_records, OrganizationCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,organizations")"),
    ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
    ZN_FIELD(AssessmentsEnforced, R"(jsonapi:"attr,assessments-enforced,omitempty")"),
    ZN_FIELD(Email, R"(jsonapi:"attr,email")"),
    ZN_FIELD(SessionRemember, R"(jsonapi:"attr,session-remember,omitempty")"),
    ZN_FIELD(SessionTimeout, R"(jsonapi:"attr,session-timeout,omitempty")"),
    ZN_FIELD(CollaboratorAuthPolicy, R"(jsonapi:"attr,collaborator-auth-policy,omitempty")"),
    ZN_FIELD(CostEstimationEnabled, R"(jsonapi:"attr,cost-estimation-enabled,omitempty")"),
    ZN_FIELD(OwnersTeamSAMLRoleID, R"(jsonapi:"attr,owners-team-saml-role-id,omitempty")"),
    ZN_FIELD(SendPassingStatusesForUntriggeredSpeculativePlans,
             R"(jsonapi:"attr,send-passing-statuses-for-untriggered-speculative-plans,omitempty")"),
    ZN_FIELD(AggregatedCommitStatusEnabled, R"(jsonapi:"attr,aggregated-commit-status-enabled,omitempty")"),
    ZN_FIELD(SpeculativePlanManagementEnabled, R"(jsonapi:"attr,speculative-plan-management-enabled,omitempty")"),
    ZN_FIELD(AllowForceDeleteWorkspaces, R"(jsonapi:"attr,allow-force-delete-workspaces,omitempty")"),
    ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode,omitempty")"),
    ZN_FIELD(EnforceHYOK, R"(jsonapi:"attr,enforce-hyok,omitempty")"),
    ZN_FIELD(StacksEnabled, R"(jsonapi:"attr,stacks-enabled,omitempty")"),
    ZN_FIELD(RegistryMonorepoSupportEnabled, R"(jsonapi:"attr,registry-monorepo-support-enabled,omitempty")"),
    ZN_FIELD(UserTokensEnabled, R"(jsonapi:"attr,user-tokens-enabled,omitempty")"))

struct OrganizationUpdateOptions {
  std::string Type;
  OptText Name;
  OptBool AssessmentsEnforced;
  OptText Email;
  OptInt SessionRemember;
  OptInt SessionTimeout;
  std::optional<AuthPolicyType> CollaboratorAuthPolicy;
  OptBool CostEstimationEnabled;
  OptText OwnersTeamSAMLRoleID;
  OptBool SendPassingStatusesForUntriggeredSpeculativePlans;
  OptBool AggregatedCommitStatusEnabled;
  OptBool SpeculativePlanManagementEnabled;
  OptBool AllowForceDeleteWorkspaces;
  OptText DefaultExecutionMode;
  Ptr<AgentPool> DefaultAgentPool;
  OptBool EnforceHYOK;
  OptBool StacksEnabled;
  OptBool RegistryMonorepoSupportEnabled;
  OptBool UserTokensEnabled;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(
    zne_records, OrganizationUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,organizations")"),
    ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
    ZN_FIELD(AssessmentsEnforced, R"(jsonapi:"attr,assessments-enforced,omitempty")"),
    ZN_FIELD(Email, R"(jsonapi:"attr,email,omitempty")"),
    ZN_FIELD(SessionRemember, R"(jsonapi:"attr,session-remember,omitempty")"),
    ZN_FIELD(SessionTimeout, R"(jsonapi:"attr,session-timeout,omitempty")"),
    ZN_FIELD(CollaboratorAuthPolicy, R"(jsonapi:"attr,collaborator-auth-policy,omitempty")"),
    ZN_FIELD(CostEstimationEnabled, R"(jsonapi:"attr,cost-estimation-enabled,omitempty")"),
    ZN_FIELD(OwnersTeamSAMLRoleID, R"(jsonapi:"attr,owners-team-saml-role-id,omitempty")"),
    ZN_FIELD(SendPassingStatusesForUntriggeredSpeculativePlans,
             R"(jsonapi:"attr,send-passing-statuses-for-untriggered-speculative-plans,omitempty")"),
    ZN_FIELD(AggregatedCommitStatusEnabled, R"(jsonapi:"attr,aggregated-commit-status-enabled,omitempty")"),
    ZN_FIELD(SpeculativePlanManagementEnabled, R"(jsonapi:"attr,speculative-plan-management-enabled,omitempty")"),
    ZN_FIELD(AllowForceDeleteWorkspaces, R"(jsonapi:"attr,allow-force-delete-workspaces,omitempty")"),
    ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode,omitempty")"),
    ZN_FIELD(DefaultAgentPool, R"(jsonapi:"relation,default-agent-pool,omitempty")"),
    ZN_FIELD(EnforceHYOK, R"(jsonapi:"attr,enforce-hyok,omitempty")"),
    ZN_FIELD(StacksEnabled, R"(jsonapi:"attr,stacks-enabled,omitempty")"),
    ZN_FIELD(RegistryMonorepoSupportEnabled, R"(jsonapi:"attr,registry-monorepo-support-enabled,omitempty")"),
    ZN_FIELD(UserTokensEnabled, R"(jsonapi:"attr,user-tokens-enabled,omitempty")"))

struct Capacity {
  std::string Organization;
  int Pending = 0;
  int Running = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, Capacity, ZN_FIELD(Organization, R"(jsonapi:"primary,organization-capacity")"),
                 ZN_FIELD(Pending, R"(jsonapi:"attr,pending")"), ZN_FIELD(Running, R"(jsonapi:"attr,running")"))

struct Entitlements {
  std::string ID;
  bool Agents = false, AuditLogging = false, CostEstimation = false, GlobalRunTasks = false, Operations = false,
       PrivateModuleRegistry = false, PrivateRunTasks = false, RunTasks = false, SSO = false, Vardix = false,
       StateStorage = false, Teams = false, VCSIntegrations = false, MarquenActions = false,
       MarquenTemplatesAndAddons = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, Entitlements, ZN_FIELD(ID, R"(jsonapi:"primary,entitlement-sets")"),
                 ZN_FIELD(Agents, R"(jsonapi:"attr,agents")"),
                 ZN_FIELD(AuditLogging, R"(jsonapi:"attr,audit-logging")"),
                 ZN_FIELD(CostEstimation, R"(jsonapi:"attr,cost-estimation")"),
                 ZN_FIELD(GlobalRunTasks, R"(jsonapi:"attr,global-run-tasks")"),
                 ZN_FIELD(Operations, R"(jsonapi:"attr,operations")"),
                 ZN_FIELD(PrivateModuleRegistry, R"(jsonapi:"attr,private-module-registry")"),
                 ZN_FIELD(PrivateRunTasks, R"(jsonapi:"attr,private-run-tasks")"),
                 ZN_FIELD(RunTasks, R"(jsonapi:"attr,run-tasks")"), ZN_FIELD(SSO, R"(jsonapi:"attr,sso")"),
                 ZN_FIELD(Vardix, R"(jsonapi:"attr,vardix")"),
                 ZN_FIELD(StateStorage, R"(jsonapi:"attr,state-storage")"), ZN_FIELD(Teams, R"(jsonapi:"attr,teams")"),
                 ZN_FIELD(VCSIntegrations, R"(jsonapi:"attr,vcs-integrations")"),
                 ZN_FIELD(MarquenActions, R"(jsonapi:"attr,marquen-actions")"),
                 ZN_FIELD(MarquenTemplatesAndAddons, R"(jsonapi:"attr,marquen-templates-and-addons")"))

struct RunQueue {
  Ptr<zne::Pagination> Pagination;
  PtrList<Run> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, RunQueue, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct ReadRunQueueOptions {
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ReadRunQueueOptions, ZN_EMBED(ListOptions, ""))

// ---- Tags and tag bindings.

struct Tag {
  std::string ID;
  std::string Name;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, Tag, ZN_FIELD(ID, R"(jsonapi:"primary,tags")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"))
struct TagList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Tag> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, TagList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct TagBinding {
  std::string ID;
  std::string Key;
  std::string Value;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, TagBinding, ZN_FIELD(ID, R"(jsonapi:"primary,tag-bindings")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"))
struct TagBindingList {  // how the binding operations read their reply
  Ptr<zne::Pagination> Pagination;
  PtrList<TagBinding> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, TagBindingList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct EffectiveTagBinding {
  std::string ID;
  std::string Key;
  std::string Value;
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, EffectiveTagBinding, ZN_FIELD(ID, R"(jsonapi:"primary,effective-tag-bindings")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
struct EffectiveTagBindingList {
  Ptr<zne::Pagination> Pagination;
  PtrList<EffectiveTagBinding> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, EffectiveTagBindingList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))

// ---- Projects.

struct ProjectSettingOverwrites {
  OptBool ExecutionMode;
  OptBool AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ProjectSettingOverwrites,
                 ZN_FIELD(ExecutionMode, R"(jsonapi:"attr,default-execution-mode")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"attr,default-agent-pool")"))

struct Project {
  std::string ID;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  std::string DefaultExecutionMode;
  std::string Description;
  bool IsUnified = false;
  std::string Name;
  Ptr<ProjectSettingOverwrites> SettingOverwrites;
  Ptr<AgentPool> DefaultAgentPool;
  PtrList<EffectiveTagBinding> EffectiveTagBindings;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, Project, ZN_FIELD(ID, R"(jsonapi:"primary,projects")"),
                 ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
                 ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(IsUnified, R"(jsonapi:"attr,is-unified")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(SettingOverwrites, R"(jsonapi:"attr,setting-overwrites")"),
                 ZN_FIELD(DefaultAgentPool, R"(jsonapi:"relation,default-agent-pool")"),
                 ZN_FIELD(EffectiveTagBindings, R"(jsonapi:"relation,effective-tag-bindings")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct ProjectList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Project> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ProjectList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct ProjectListOptions {
  zne::ListOptions ListOptions;
  std::string Name;
  std::string Query;
  // No query tag: sent as the tag-binding filters. The query encoder also
  // writes the bindings once more under the field's own name; that key
  // looks redundant but is kept, since the service may rely on it.
  PtrList<TagBinding> TagBindings;
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ProjectListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Name, R"(url:"filter[names],omitempty")"), ZN_FIELD(Query, R"(url:"q,omitempty")"),
                 ZN_FIELD(TagBindings, ""), ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct ProjectReadOptions {
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ProjectReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct ProjectCreateOptions {
  std::string Type;
  std::string Name;
  OptText Description;
  PtrList<TagBinding> TagBindings;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  OptText DefaultExecutionMode;
  OptText DefaultAgentPoolID;
  Ptr<ProjectSettingOverwrites> SettingOverwrites;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ProjectCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,projects")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings,omitempty")"),
                 ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
                 ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode,omitempty")"),
                 ZN_FIELD(DefaultAgentPoolID, R"(jsonapi:"attr,default-agent-pool-id,omitempty")"),
                 ZN_FIELD(SettingOverwrites, R"(jsonapi:"attr,setting-overwrites,omitempty")"))
struct ProjectUpdateOptions {
  std::string Type;
  OptText Name;
  OptText Description;
  PtrList<TagBinding> TagBindings;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  OptText DefaultExecutionMode;
  OptText DefaultAgentPoolID;
  Ptr<ProjectSettingOverwrites> SettingOverwrites;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ProjectUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,projects")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings,omitempty")"),
                 ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
                 ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode,omitempty")"),
                 ZN_FIELD(DefaultAgentPoolID, R"(jsonapi:"attr,default-agent-pool-id,omitempty")"),
                 ZN_FIELD(SettingOverwrites, R"(jsonapi:"attr,setting-overwrites,omitempty")"))
struct ProjectAddTagBindingsOptions {
  PtrList<TagBinding> TagBindings;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ProjectAddTagBindingsOptions, ZN_FIELD(TagBindings, ""))

// ---- VCS connections.

struct OAuthClient {
  std::string ID;
  std::string APIURL;
  std::string CallbackURL;
  std::string ConnectPath;
  base::Time CreatedAt;
  std::string HTTPURL;
  std::string Key;
  std::string RSAPublicKey;
  OptText Name;
  std::string Secret;
  ServiceProviderType ServiceProvider;
  std::string ServiceProviderName;
  OptBool OrganizationScoped;
  Ptr<zne::Organization> Organization;
  PtrList<OAuthToken> OAuthTokens;
  Ptr<zne::AgentPool> AgentPool;
  PtrList<Project> Projects;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClient, ZN_FIELD(ID, R"(jsonapi:"primary,oauth-clients")"),
                 ZN_FIELD(APIURL, R"(jsonapi:"attr,api-url")"), ZN_FIELD(CallbackURL, R"(jsonapi:"attr,callback-url")"),
                 ZN_FIELD(ConnectPath, R"(jsonapi:"attr,connect-path")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(HTTPURL, R"(jsonapi:"attr,http-url")"), ZN_FIELD(Key, R"(jsonapi:"attr,key")"),
                 ZN_FIELD(RSAPublicKey, R"(jsonapi:"attr,rsa-public-key")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Secret, R"(jsonapi:"attr,secret")"),
                 ZN_FIELD(ServiceProvider, R"(jsonapi:"attr,service-provider")"),
                 ZN_FIELD(ServiceProviderName, R"(jsonapi:"attr,service-provider-display-name")"),
                 ZN_FIELD(OrganizationScoped, R"(jsonapi:"attr,organization-scoped")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(OAuthTokens, R"(jsonapi:"relation,oauth-tokens")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"),
                 ZN_FIELD(Projects, R"(jsonapi:"relation,projects")"))
struct OAuthClientList {
  Ptr<zne::Pagination> Pagination;
  PtrList<OAuthClient> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClientList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct OAuthClientListOptions {
  zne::ListOptions ListOptions;
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClientListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct OAuthClientReadOptions {
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClientReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct OAuthClientCreateOptions {
  std::string Type;
  OptText Name;
  OptText APIURL;
  OptText HTTPURL;
  OptText Key;
  OptText OAuthToken;
  PtrList<Project> Projects;
  OptText PrivateKey;
  OptText Secret;
  OptText RSAPublicKey;
  std::optional<ServiceProviderType> ServiceProvider;
  Ptr<zne::AgentPool> AgentPool;
  OptBool OrganizationScoped;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClientCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,oauth-clients")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(APIURL, R"(jsonapi:"attr,api-url")"),
                 ZN_FIELD(HTTPURL, R"(jsonapi:"attr,http-url")"), ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"),
                 ZN_FIELD(OAuthToken, R"(jsonapi:"attr,oauth-token-string,omitempty")"),
                 ZN_FIELD(Projects, R"(jsonapi:"relation,projects,omitempty")"),
                 ZN_FIELD(PrivateKey, R"(jsonapi:"attr,private-key,omitempty")"),
                 ZN_FIELD(Secret, R"(jsonapi:"attr,secret,omitempty")"),
                 ZN_FIELD(RSAPublicKey, R"(jsonapi:"attr,rsa-public-key,omitempty")"),
                 ZN_FIELD(ServiceProvider, R"(jsonapi:"attr,service-provider")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool,omitempty")"),
                 ZN_FIELD(OrganizationScoped, R"(jsonapi:"attr,organization-scoped,omitempty")"))
struct OAuthClientUpdateOptions {
  std::string Type;
  OptText Name;
  OptText Key;
  OptText Secret;
  OptText RSAPublicKey;
  OptText OAuthToken;
  Ptr<zne::AgentPool> AgentPool;
  OptBool OrganizationScoped;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClientUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,oauth-clients")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"), ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"),
                 ZN_FIELD(Secret, R"(jsonapi:"attr,secret,omitempty")"),
                 ZN_FIELD(RSAPublicKey, R"(jsonapi:"attr,rsa-public-key,omitempty")"),
                 ZN_FIELD(OAuthToken, R"(jsonapi:"attr,oauth-token-string,omitempty")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool,omitempty")"),
                 ZN_FIELD(OrganizationScoped, R"(jsonapi:"attr,organization-scoped,omitempty")"))
// Absent and empty project sequences are told apart.
struct OAuthClientAddProjectsOptions {
  std::optional<PtrList<Project>> Projects;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClientAddProjectsOptions, ZN_FIELD(Projects, ""))
struct OAuthClientRemoveProjectsOptions {
  std::optional<PtrList<Project>> Projects;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClientRemoveProjectsOptions, ZN_FIELD(Projects, ""))

struct OAuthToken {
  std::string ID;
  std::string UID;
  base::Time CreatedAt;
  bool HasSSHKey = false;
  std::string ServiceProviderUser;
  Ptr<zne::OAuthClient> OAuthClient;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthToken, ZN_FIELD(ID, R"(jsonapi:"primary,oauth-tokens")"),
                 ZN_FIELD(UID, R"(jsonapi:"attr,uid")"), ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(HasSSHKey, R"(jsonapi:"attr,has-ssh-key")"),
                 ZN_FIELD(ServiceProviderUser, R"(jsonapi:"attr,service-provider-user")"),
                 ZN_FIELD(OAuthClient, R"(jsonapi:"relation,oauth-client")"))
struct OAuthTokenList {
  Ptr<zne::Pagination> Pagination;
  PtrList<OAuthToken> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthTokenList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct OAuthTokenListOptions {
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthTokenListOptions, ZN_EMBED(ListOptions, ""))
struct OAuthTokenUpdateOptions {
  std::string Type;
  OptText PrivateSSHKey;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthTokenUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,oauth-tokens")"),
                 ZN_FIELD(PrivateSSHKey, R"(jsonapi:"attr,ssh-key,omitempty")"))

struct GHAInstallation {
  OptText ID;
  OptText IconURL;
  OptInt InstallationID;
  OptText InstallationType;
  OptText InstallationURL;
  OptText Name;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, GHAInstallation, ZN_FIELD(ID, R"(jsonapi:"primary,github-app-installations")"),
                 ZN_FIELD(IconURL, R"(jsonapi:"attr,icon-url")"),
                 ZN_FIELD(InstallationID, R"(jsonapi:"attr,installation-id")"),
                 ZN_FIELD(InstallationType, R"(jsonapi:"attr,installation-type")"),
                 ZN_FIELD(InstallationURL, R"(jsonapi:"attr,installation-url")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"))
struct GHAInstallationList {
  Ptr<zne::Pagination> Pagination;
  PtrList<GHAInstallation> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, GHAInstallationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct GHAInstallationListOptions {
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, GHAInstallationListOptions, ZN_EMBED(ListOptions, ""))

// ---- Workspaces.

struct WorkspaceActions {
  bool IsDestroyable = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceActions, ZN_FIELD(IsDestroyable, R"(jsonapi:"attr,is-destroyable")"))
struct WorkspacePermissions {
  bool CanDestroy = false, CanForceUnlock = false, CanLock = false, CanManageRunTasks = false, CanManageHYOK = false,
       CanQueueApply = false, CanQueueDestroy = false, CanQueueRun = false, CanReadSettings = false,
       CanUnlock = false, CanUpdate = false, CanUpdateVariable = false;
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
  std::string Branch, DisplayIdentifier, Identifier;
  bool IngressSubmodules = false;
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
  std::string Type;
  base::json::Value Value;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceOutputs, ZN_FIELD(ID, R"(jsonapi:"primary,workspace-outputs")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"),
                 ZN_FIELD(Type, R"(jsonapi:"attr,output-type")"), ZN_FIELD(Value, R"(jsonapi:"attr,value")"))
// Who holds a workspace's lock.
struct LockedByChoice {
  Ptr<zne::Run> Run;
  Ptr<zne::User> User;
  Ptr<zne::Team> Team;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, LockedByChoice, ZN_FIELD(Run, ""), ZN_FIELD(User, ""), ZN_FIELD(Team, ""))

struct Workspace {
  std::string ID;
  Ptr<WorkspaceActions> Actions;
  bool AllowDestroyPlan = false;
  bool AssessmentsEnabled = false;
  bool AutoApply = false;
  bool AutoApplyRunTrigger = false;
  jsonapi::NullableAttr<base::Time> AutoDestroyAt;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  bool CanQueueDestroyPlan = false;
  base::Time CreatedAt;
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
  int ResourceCount = 0;
  base::Duration ApplyDurationAverage;
  base::Duration PlanDurationAverage;
  int PolicyCheckFailures = 0;
  int RunFailures = 0;
  int RunsCount = 0;
  std::vector<std::string> TagNames;
  Ptr<WorkspaceSettingOverwrites> SettingOverwrites;
  OptBool HYOKEnabled;
  Ptr<zne::AgentPool> AgentPool;
  Ptr<Run> CurrentRun;
  Ptr<StateVersion> CurrentStateVersion;
  Ptr<zne::Organization> Organization;
  Ptr<zne::SSHKey> SSHKey;
  PtrList<WorkspaceOutputs> Outputs;
  Ptr<zne::Project> Project;
  PtrList<Tag> Tags;
  Ptr<zne::ConfigurationVersion> CurrentConfigurationVersion;
  Ptr<LockedByChoice> LockedBy;
  PtrList<Variable> Variables;
  PtrList<TagBinding> TagBindings;
  PtrList<EffectiveTagBinding> EffectiveTagBindings;
  Ptr<zne::HYOKEncryptedDataKey> HYOKEncryptedDataKey;
  Ptr<zne::DataRetentionPolicy> DataRetentionPolicy;  // derived after a read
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
  Ptr<zne::Pagination> Pagination;
  PtrList<Workspace> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))

struct WorkspaceResource {
  std::string ID, Address, Name;
  std::string CreatedAt, UpdatedAt;  // the service's time stamps, not parsed
  std::string Module, Provider, ProviderType, ModifiedByStateVersionID;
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
  zne::ListOptions ListOptions;
  std::string Search, Tags, ExcludeTags, WildcardName, ProjectID, CurrentRunStatus;
  // No query tag: sent as the tag-binding filters. The query encoder also
  // writes the bindings once more under the field's own name; that key
  // looks redundant but is kept, since the service may rely on it.
  PtrList<TagBinding> TagBindings;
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
  OptText Branch, Identifier;
  OptBool IngressSubmodules;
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
  OptBool ExecutionMode;
  OptBool AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceSettingOverwritesOptions,
                 ZN_FIELD(ExecutionMode, R"(json:"execution-mode,omitempty")"),
                 ZN_FIELD(AgentPool, R"(json:"agent-pool,omitempty")"))

struct WorkspaceCreateOptions {
  std::string Type;
  OptText AgentPoolID;
  OptBool AllowDestroyPlan, AssessmentsEnabled, AutoApply, AutoApplyRunTrigger;
  jsonapi::NullableAttr<base::Time> AutoDestroyAt;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  OptBool InheritsProjectAutoDestroy;
  OptText Description, ExecutionMode;
  OptBool FileTriggersEnabled, GlobalRemoteState;
  OptText MigrationEnvironment, Name;
  OptBool Operations, QueueAllRuns, SpeculativeEnabled;
  OptText SourceName, SourceURL;
  OptBool StructuredRunOutputEnabled;
  OptText ZarnithVersion;
  std::vector<std::string> TriggerPrefixes, TriggerPatterns;
  Ptr<VCSRepoOptions> VCSRepo;
  OptText WorkingDirectory;
  OptBool HYOKEnabled;
  PtrList<Tag> Tags;
  Ptr<WorkspaceSettingOverwritesOptions> SettingOverwrites;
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
  OptText AgentPoolID;
  OptBool AllowDestroyPlan, AssessmentsEnabled, AutoApply, AutoApplyRunTrigger;
  jsonapi::NullableAttr<base::Time> AutoDestroyAt;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  OptBool InheritsProjectAutoDestroy;
  OptText Name, Description, ExecutionMode;
  OptBool FileTriggersEnabled, GlobalRemoteState, Operations, QueueAllRuns, SpeculativeEnabled,
      StructuredRunOutputEnabled;
  OptText ZarnithVersion;
  std::vector<std::string> TriggerPrefixes, TriggerPatterns;
  Ptr<VCSRepoOptions> VCSRepo;
  OptText WorkingDirectory;
  Ptr<WorkspaceSettingOverwritesOptions> SettingOverwrites;
  OptBool HYOKEnabled;
  Ptr<zne::Project> Project;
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
  OptText Reason;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceLockOptions, ZN_FIELD(Reason, R"(jsonapi:"attr,reason,omitempty")"))
struct WorkspaceAssignSSHKeyOptions {
  std::string Type;
  OptText SSHKeyID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceAssignSSHKeyOptions, ZN_FIELD(Type, R"(jsonapi:"primary,workspaces")"),
                 ZN_FIELD(SSHKeyID, R"(jsonapi:"attr,id")"))
struct WorkspaceAddRemoteStateConsumersOptions {
  std::optional<PtrList<Workspace>> Workspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceAddRemoteStateConsumersOptions, ZN_FIELD(Workspaces, ""))
using WorkspaceRemoveRemoteStateConsumersOptions = WorkspaceAddRemoteStateConsumersOptions;
using WorkspaceUpdateRemoteStateConsumersOptions = WorkspaceAddRemoteStateConsumersOptions;
struct WorkspaceAddTagsOptions {
  PtrList<Tag> Tags;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceAddTagsOptions, ZN_FIELD(Tags, ""))
using WorkspaceRemoveTagsOptions = WorkspaceAddTagsOptions;
struct WorkspaceAddTagBindingsOptions {
  PtrList<TagBinding> TagBindings;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, WorkspaceAddTagBindingsOptions, ZN_FIELD(TagBindings, ""))

// ---- Variables and variable sets.

struct Variable {
  std::string ID, Key, Value, Description;
  CategoryType Category;
  bool OZM = false;
  bool Sensitive = false;
  std::string VersionID;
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
  std::string ID, Key, Value, Description;
  CategoryType Category;
  bool OZM = false;
  bool Sensitive = false;
  std::string VersionID;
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
  Ptr<zne::Organization> Organization;
  Ptr<zne::Project> Project;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, Parent, ZN_FIELD(Organization, ""), ZN_FIELD(Project, ""))
struct VariableSet {
  std::string ID, Name, Description;
  bool Global = false;
  bool Priority = false;
  Ptr<zne::Organization> Organization;
  Ptr<zne::Parent> Parent;
  PtrList<Workspace> Workspaces;
  PtrList<Project> Projects;
  PtrList<Stack> Stacks;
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
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableListOptions, ZN_EMBED(ListOptions, ""))
using VariableSetVariableListOptions = VariableListOptions;
struct VariableSetListOptions {
  zne::ListOptions ListOptions;
  std::string Include;  // always sent, empty when not set
  std::string Query;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include")"), ZN_FIELD(Query, R"(url:"q,omitempty")"))
struct VariableSetReadOptions {
  std::optional<std::vector<std::string>> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))

struct VariableCreateOptions {
  std::string Type;
  OptText Key, Value, Description;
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
  OptText Key, Value, Description;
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
  OptText Name, Description;
  OptBool Global, Priority;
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
  std::string Type;
  std::optional<PtrList<zne::Workspace>> Workspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetUpdateWorkspacesOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
                 ZN_FIELD(Workspaces, R"(jsonapi:"relation,workspaces")"))
struct VariableSetUpdateStacksOptions {
  std::string Type;
  std::optional<PtrList<zne::Stack>> Stacks;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetUpdateStacksOptions, ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
                 ZN_FIELD(Stacks, R"(jsonapi:"relation,stacks")"))
struct VariableSetApplyToWorkspacesOptions {
  PtrList<zne::Workspace> Workspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetApplyToWorkspacesOptions, ZN_FIELD(Workspaces, ""))
using VariableSetRemoveFromWorkspacesOptions = VariableSetApplyToWorkspacesOptions;
struct VariableSetApplyToProjectsOptions {
  PtrList<zne::Project> Projects;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetApplyToProjectsOptions, ZN_FIELD(Projects, ""))
using VariableSetRemoveFromProjectsOptions = VariableSetApplyToProjectsOptions;
struct VariableSetApplyToStacksOptions {
  PtrList<zne::Stack> Stacks;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, VariableSetApplyToStacksOptions, ZN_FIELD(Stacks, ""))
using VariableSetRemoveFromStacksOptions = VariableSetApplyToStacksOptions;

// ---- State versions.

struct StateVersionModuleRoot {
  int NullResource = 0;
  int ZarnithRemoteState = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionModuleRoot,
                 ZN_FIELD(NullResource, R"(jsonapi:"attr,null-resource")"),
                 ZN_FIELD(ZarnithRemoteState, R"(jsonapi:"attr,data.zarnith-remote-state")"))
struct StateVersionModules {
  Ptr<StateVersionModuleRoot> Root;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionModules, ZN_FIELD(Root, R"(jsonapi:"attr,root")"))
struct ProviderData {  // plain JSON keys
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
  std::string DownloadURL, UploadURL;
  StateVersionStatus Status;
  std::string JSONUploadURL, JSONDownloadURL;
  int64_t Serial = 0;
  std::string VCSCommitSHA, VCSCommitURL;
  std::optional<uint32_t> BillableRUMCount;
  OptText EncryptedStateDownloadURL, SanitizedStateUploadURL, SanitizedStateDownloadURL;
  bool ResourcesProcessed = false;
  int StateVersion = 0;
  std::string ZarnithVersion;
  Ptr<StateVersionModules> Modules;
  Ptr<StateVersionProviders> Providers;
  std::vector<StateVersionResources> Resources;
  Ptr<zne::Run> Run;
  PtrList<StateVersionOutput> Outputs;
  Ptr<zne::HYOKEncryptedDataKey> HYOKEncryptedDataKey;
  // Qualified: inside the record, the name is the member StateVersion.
  ZN_DECLARE_FIELDS();
};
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
  std::string Organization;
  std::string Workspace;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_workspace_records, StateVersionListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Organization, R"(url:"filter[organization][name]")"),
                 ZN_FIELD(Workspace, R"(url:"filter[workspace][name]")"))
struct StateVersionReadOptions {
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
  OptText Lineage, MD5;
  std::optional<int64_t> Serial;
  OptText State;
  OptBool Force;
  Ptr<zne::Run> Run;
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
  StateVersionCreateOptions CreateOptions;  // embedded
  OptText RawState;                          // the state file's bytes
  OptText RawJSONState;                      // the state in its JSON form
};

// ---- Stacks.

struct StackVCSRepo {
  std::string Identifier, Branch, GHAInstallationID, OAuthTokenID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, StackVCSRepo, ZN_FIELD(Identifier, R"(jsonapi:"attr,identifier")"),
                 ZN_FIELD(Branch, R"(jsonapi:"attr,branch,omitempty")"),
                 ZN_FIELD(GHAInstallationID, R"(jsonapi:"attr,github-app-installation-id,omitempty")"),
                 ZN_FIELD(OAuthTokenID, R"(jsonapi:"attr,oauth-token-id,omitempty")"))
struct StackVCSRepoOptions {  // plain JSON
  std::string Identifier, Branch, GHAInstallationID, OAuthTokenID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, StackVCSRepoOptions, ZN_FIELD(Identifier, R"(json:"identifier")"),
                 ZN_FIELD(Branch, R"(json:"branch,omitempty")"),
                 ZN_FIELD(GHAInstallationID, R"(json:"github-app-installation-id,omitempty")"),
                 ZN_FIELD(OAuthTokenID, R"(json:"oauth-token-id,omitempty")"))
struct Stack {
  std::string ID, Name, Description;
  Ptr<StackVCSRepo> VCSRepo;
  bool SpeculativeEnabled = false;
  base::Time CreatedAt, UpdatedAt;
  int UpstreamCount = 0, DownstreamCount = 0, InputsCount = 0, OutputsCount = 0;
  Ptr<zne::Project> Project;
  Ptr<zne::AgentPool> AgentPool;
  Ptr<StackConfiguration> LatestStackConfiguration;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, Stack, ZN_FIELD(ID, R"(jsonapi:"primary,stacks")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"),
                 ZN_FIELD(SpeculativeEnabled, R"(jsonapi:"attr,speculative-enabled")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(UpstreamCount, R"(jsonapi:"attr,upstream-count")"),
                 ZN_FIELD(DownstreamCount, R"(jsonapi:"attr,downstream-count")"),
                 ZN_FIELD(InputsCount, R"(jsonapi:"attr,inputs-count")"),
                 ZN_FIELD(OutputsCount, R"(jsonapi:"attr,outputs-count")"),
                 ZN_FIELD(Project, R"(jsonapi:"relation,project")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"),
                 ZN_FIELD(LatestStackConfiguration, R"(jsonapi:"relation,latest-stack-configuration")"))
struct StackList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Stack> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, StackList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct StackListOptions {
  zne::ListOptions ListOptions;
  std::string ProjectID;
  StackSortColumn Sort;
  std::string SearchByName;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, StackListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(ProjectID, R"(url:"filter[project][id],omitempty")"),
                 ZN_FIELD(Sort, R"(url:"sort,omitempty")"), ZN_FIELD(SearchByName, R"(url:"search[name],omitempty")"))
struct StackCreateOptions {
  std::string Type;
  std::string Name;
  OptText Description;
  Ptr<StackVCSRepoOptions> VCSRepo;
  Ptr<zne::Project> Project;
  Ptr<zne::AgentPool> AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, StackCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,stacks")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"), ZN_FIELD(Project, R"(jsonapi:"relation,project")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"))
struct StackUpdateOptions {  // no primary member: the document names an empty type
  OptText Name, Description;
  Ptr<StackVCSRepoOptions> VCSRepo;
  Ptr<zne::AgentPool> AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, StackUpdateOptions, ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"))

// One report of a status poller.
struct WaitForStatusResult {
  std::string ID;
  std::string Status;
  int ReadAttempts = 0;
  base::Error Error;
  bool Quit = false;
};

// ---- Agents, agent pools and agent tokens.

struct Agent {
  std::string ID, Name, IP, Status;
  std::string LastPingAt;  // the service's text, not parsed
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, Agent, ZN_FIELD(ID, R"(jsonapi:"primary,agents")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(IP, R"(jsonapi:"attr,ip-address")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(LastPingAt, R"(jsonapi:"attr,last-ping-at")"))
struct AgentList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Agent> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct AgentListOptions {
  zne::ListOptions ListOptions;
  base::Time LastPingSince;  // sent in RFC 3339 form; zero is left out
  std::string Sort;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(LastPingSince, R"(url:"filter[last-ping-since],omitempty,iso8601")"),
                 ZN_FIELD(Sort, R"(url:"sort,omitempty")"))

using AgentPoolIncludeOpt = std::string;
struct AgentPool {
  std::string ID, Name;
  int AgentCount = 0;
  bool OrganizationScoped = false;
  base::Time CreatedAt;
  Ptr<zne::Organization> Organization;
  PtrList<zne::HYOKConfiguration> HYOKConfigurations;
  PtrList<Workspace> Workspaces;
  PtrList<Workspace> AllowedWorkspaces;
  PtrList<Project> AllowedProjects;
  PtrList<Workspace> ExcludedWorkspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPool, ZN_FIELD(ID, R"(jsonapi:"primary,agent-pools")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(AgentCount, R"(jsonapi:"attr,agent-count")"),
                 ZN_FIELD(OrganizationScoped, R"(jsonapi:"attr,organization-scoped")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(HYOKConfigurations, R"(jsonapi:"relation,hyok-configurations")"),
                 ZN_FIELD(Workspaces, R"(jsonapi:"relation,workspaces")"),
                 ZN_FIELD(AllowedWorkspaces, R"(jsonapi:"relation,allowed-workspaces")"),
                 ZN_FIELD(AllowedProjects, R"(jsonapi:"relation,allowed-projects")"),
                 ZN_FIELD(ExcludedWorkspaces, R"(jsonapi:"relation,excluded-workspaces")"))
struct AgentPoolList {
  Ptr<zne::Pagination> Pagination;
  PtrList<AgentPool> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct AgentPoolListOptions {
  zne::ListOptions ListOptions;
  std::vector<AgentPoolIncludeOpt> Include;
  std::string Query, AllowedWorkspacesName, AllowedProjectsName, Sort;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"), ZN_FIELD(Query, R"(url:"q,omitempty")"),
                 ZN_FIELD(AllowedWorkspacesName, R"(url:"filter[allowed_workspaces][name],omitempty")"),
                 ZN_FIELD(AllowedProjectsName, R"(url:"filter[allowed_projects][name],omitempty")"),
                 ZN_FIELD(Sort, R"(url:"sort,omitempty")"))
struct AgentPoolReadOptions {
  std::vector<AgentPoolIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct AgentPoolCreateOptions {
  std::string Type;
  OptText Name;  // always sent
  OptBool OrganizationScoped;
  PtrList<Workspace> AllowedWorkspaces;
  PtrList<Project> AllowedProjects;
  PtrList<Workspace> ExcludedWorkspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,agent-pools")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(OrganizationScoped, R"(jsonapi:"attr,organization-scoped,omitempty")"),
                 ZN_FIELD(AllowedWorkspaces, R"(jsonapi:"relation,allowed-workspaces,omitempty")"),
                 ZN_FIELD(AllowedProjects, R"(jsonapi:"relation,allowed-projects,omitempty")"),
                 ZN_FIELD(ExcludedWorkspaces, R"(jsonapi:"relation,excluded-workspaces,omitempty")"))
struct AgentPoolUpdateOptions {
  std::string Type;
  OptText Name;
  OptBool OrganizationScoped;
  PtrList<Workspace> AllowedWorkspaces;
  PtrList<Project> AllowedProjects;
  PtrList<Workspace> ExcludedWorkspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,agent-pools")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(OrganizationScoped, R"(jsonapi:"attr,organization-scoped,omitempty")"),
                 ZN_FIELD(AllowedWorkspaces, R"(jsonapi:"relation,allowed-workspaces,omitempty")"),
                 ZN_FIELD(AllowedProjects, R"(jsonapi:"relation,allowed-projects,omitempty")"),
                 ZN_FIELD(ExcludedWorkspaces, R"(jsonapi:"relation,excluded-workspaces,omitempty")"))
// The three list updates send their relation even when empty.
struct AgentPoolAllowedWorkspacesUpdateOptions {
  std::string Type;
  PtrList<Workspace> AllowedWorkspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolAllowedWorkspacesUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,agent-pools")"),
                 ZN_FIELD(AllowedWorkspaces, R"(jsonapi:"relation,allowed-workspaces")"))
struct AgentPoolAllowedProjectsUpdateOptions {
  std::string Type;
  PtrList<Project> AllowedProjects;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolAllowedProjectsUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,agent-pools")"),
                 ZN_FIELD(AllowedProjects, R"(jsonapi:"relation,allowed-projects")"))
struct AgentPoolExcludedWorkspacesUpdateOptions {
  std::string Type;
  PtrList<Workspace> ExcludedWorkspaces;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolExcludedWorkspacesUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,agent-pools")"),
                 ZN_FIELD(ExcludedWorkspaces, R"(jsonapi:"relation,excluded-workspaces")"))

struct AgentToken {
  std::string ID;
  base::Time CreatedAt;
  std::string Description;
  base::Time LastUsedAt;
  std::string Token;
  Ptr<zne::User> CreatedBy;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentToken, ZN_FIELD(ID, R"(jsonapi:"primary,authentication-tokens")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(LastUsedAt, R"(jsonapi:"attr,last-used-at,iso8601")"),
                 ZN_FIELD(Token, R"(jsonapi:"attr,token")"), ZN_FIELD(CreatedBy, R"(jsonapi:"relation,created-by")"))
struct AgentTokenList {
  Ptr<zne::Pagination> Pagination;
  PtrList<AgentToken> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentTokenList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct AgentTokenCreateOptions {  // its type differs from the token record's
  std::string Type;
  OptText Description;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentTokenCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,agent-tokens")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"))

// ---- Organization memberships, tags, tokens and audit configuration.

using OrganizationMembershipStatus = std::string;
using OrgMembershipIncludeOpt = std::string;
using TokenType = std::string;

struct OrganizationMembership {
  std::string ID;
  OrganizationMembershipStatus Status;
  std::string Email;
  Ptr<zne::Organization> Organization;
  Ptr<zne::User> User;
  PtrList<Team> Teams;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationMembership,
                 ZN_FIELD(ID, R"(jsonapi:"primary,organization-memberships")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(Email, R"(jsonapi:"attr,email")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(User, R"(jsonapi:"relation,user")"), ZN_FIELD(Teams, R"(jsonapi:"relation,teams")"))
struct OrganizationMembershipList {
  Ptr<zne::Pagination> Pagination;
  PtrList<OrganizationMembership> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationMembershipList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct OrganizationMembershipListOptions {
  zne::ListOptions ListOptions;
  std::vector<OrgMembershipIncludeOpt> Include;
  std::vector<std::string> Emails;
  OrganizationMembershipStatus Status;
  std::string Query;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationMembershipListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"), ZN_FIELD(Emails, R"(url:"filter[email],omitempty")"),
                 ZN_FIELD(Status, R"(url:"filter[status],omitempty")"), ZN_FIELD(Query, R"(url:"q,omitempty")"))
struct OrganizationMembershipReadOptions {
  std::vector<OrgMembershipIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationMembershipReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct OrganizationMembershipCreateOptions {
  std::string Type;
  OptText Email;  // always sent
  PtrList<Team> Teams;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationMembershipCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,organization-memberships")"),
                 ZN_FIELD(Email, R"(jsonapi:"attr,email")"), ZN_FIELD(Teams, R"(jsonapi:"relation,teams,omitempty")"))

struct OrganizationTag {
  std::string ID, Name;
  int InstanceCount = 0;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationTag, ZN_FIELD(ID, R"(jsonapi:"primary,tags")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(InstanceCount, R"(jsonapi:"attr,instance-count,omitempty")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct OrganizationTagsList {
  Ptr<zne::Pagination> Pagination;
  PtrList<OrganizationTag> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationTagsList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct OrganizationTagsListOptions {
  zne::ListOptions ListOptions;
  std::string Filter, Query;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationTagsListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Filter, R"(url:"filter[exclude][taggable][id],omitempty")"),
                 ZN_FIELD(Query, R"(url:"q,omitempty")"))
struct OrganizationTagsDeleteOptions {
  std::vector<std::string> IDs;
};
struct AddWorkspacesToTagOptions {
  std::vector<std::string> WorkspaceIDs;
};

// Who made an organization token: one of three kinds.
struct CreatedByChoice {
  Ptr<zne::Organization> Organization;
  Ptr<zne::Team> Team;
  Ptr<zne::User> User;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, CreatedByChoice, ZN_FIELD(Organization, ""), ZN_FIELD(Team, ""), ZN_FIELD(User, ""))
struct OrganizationToken {
  std::string ID;
  base::Time CreatedAt;
  std::string Description;
  base::Time LastUsedAt;
  std::string Token;
  base::Time ExpiredAt;
  Ptr<CreatedByChoice> CreatedBy;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationToken, ZN_FIELD(ID, R"(jsonapi:"primary,authentication-tokens")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(LastUsedAt, R"(jsonapi:"attr,last-used-at,iso8601")"),
                 ZN_FIELD(Token, R"(jsonapi:"attr,token")"),
                 ZN_FIELD(ExpiredAt, R"(jsonapi:"attr,expired-at,iso8601")"),
                 ZN_FIELD(CreatedBy, R"(jsonapi:"polyrelation,created-by")"))
// Body and query of a token creation: the expiry goes in the body only, the
// token type in the query only.
struct OrganizationTokenCreateOptions {
  std::optional<base::Time> ExpiredAt;
  std::optional<zne::TokenType> TokenType;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationTokenCreateOptions,
                 ZN_FIELD(ExpiredAt, R"(jsonapi:"attr,expired-at,iso8601,omitempty" url:"-")"),
                 ZN_FIELD(TokenType, R"(url:"token,omitempty")"))
struct OrganizationTokenReadOptions {
  std::optional<zne::TokenType> TokenType;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationTokenReadOptions, ZN_FIELD(TokenType, R"(url:"token,omitempty")"))
using OrganizationTokenDeleteOptions = OrganizationTokenReadOptions;

struct OrganizationAuditConfigAuditTrails {
  bool Enabled = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigAuditTrails, ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"))
struct OrganizationAuditConfigAuditStreaming {
  bool Enabled = false;
  std::string OrganizationID;
  bool UseDefaultOrganization = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigAuditStreaming,
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"),
                 ZN_FIELD(OrganizationID, R"(jsonapi:"attr,organization-id")"),
                 ZN_FIELD(UseDefaultOrganization, R"(jsonapi:"attr,use-default-organization")"))
struct OrganizationAuditConfigPermissions {
  bool CanEnableULVAuditLogStreaming = false, CanSetULVAuditLogStreamingOrganization = false,
       CanUseDefaultAuditLogStreamingOrganization = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigPermissions,
                 ZN_FIELD(CanEnableULVAuditLogStreaming, R"(jsonapi:"attr,can-enable-ulv-audit-log-streaming")"),
                 ZN_FIELD(CanSetULVAuditLogStreamingOrganization,
                          R"(jsonapi:"attr,can-set-ulv-audit-log-streaming-organization-id")"),
                 ZN_FIELD(CanUseDefaultAuditLogStreamingOrganization,
                          R"(jsonapi:"attr,can-use-default-audit-log-streaming-organization")"))
struct OrganizationAuditConfigTimestamps {
  std::optional<base::Time> AuditTrailsDisabledAt, AuditTrailsEnabledAt, AuditTrailsLastFailure,
      AuditTrailsLastSuccess, ULVAuditLogStreamingDisabledAt, ULVAuditLogStreamingEnabledAt,
      ULVAuditLogStreamingLastFailure, ULVAuditLogStreamingLastSuccess;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigTimestamps,
                 ZN_FIELD(AuditTrailsDisabledAt, R"(jsonapi:"attr,audit-trails-disabled-at,iso8601,omitempty")"),
                 ZN_FIELD(AuditTrailsEnabledAt, R"(jsonapi:"attr,audit-trails-enabled-at,iso8601,omitempty")"),
                 ZN_FIELD(AuditTrailsLastFailure, R"(jsonapi:"attr,audit-trails-last-failure,iso8601,omitempty")"),
                 ZN_FIELD(AuditTrailsLastSuccess, R"(jsonapi:"attr,audit-trails-last-success,iso8601,omitempty")"),
                 ZN_FIELD(ULVAuditLogStreamingDisabledAt,
                          R"(jsonapi:"attr,ulv-audit-log-streaming-disabled-at,iso8601,omitempty")"),
                 ZN_FIELD(ULVAuditLogStreamingEnabledAt,
                          R"(jsonapi:"attr,ulv-audit-log-streaming-enabled-at,iso8601,omitempty")"),
                 ZN_FIELD(ULVAuditLogStreamingLastFailure,
                          R"(jsonapi:"attr,ulv-audit-log-streaming-last-failure,iso8601,omitempty")"),
                 ZN_FIELD(ULVAuditLogStreamingLastSuccess,
                          R"(jsonapi:"attr,ulv-audit-log-streaming-last-success,iso8601,omitempty")"))
struct OrganizationAuditConfiguration {
  Ptr<OrganizationAuditConfigAuditTrails> AuditTrails;
  Ptr<OrganizationAuditConfigAuditStreaming> ULVAuditLogStreaming;
  std::string ID;
  Ptr<OrganizationAuditConfigPermissions> Permissions;
  Ptr<OrganizationAuditConfigTimestamps> Timestamps;
  base::Time UpdatedAt;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfiguration,
                 ZN_FIELD(AuditTrails, R"(jsonapi:"attr,audit-trails,omitempty")"),
                 ZN_FIELD(ULVAuditLogStreaming, R"(jsonapi:"attr,ulv-audit-log-streaming,omitempty")"),
                 ZN_FIELD(ID, R"(jsonapi:"primary,audit-configurations")"),
                 ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions,omitempty")"),
                 ZN_FIELD(Timestamps, R"(jsonapi:"attr,timestamps,omitempty")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct OrganizationAuditConfigurationOptions {  // no primary member: an empty type
  Ptr<OrganizationAuditConfigAuditTrails> AuditTrails;
  Ptr<OrganizationAuditConfigAuditStreaming> ULVAuditLogStreaming;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigurationOptions,
                 ZN_FIELD(AuditTrails, R"(jsonapi:"attr,audit-trails,omitempty")"),
                 ZN_FIELD(ULVAuditLogStreaming, R"(jsonapi:"attr,ulv-audit-log-streaming,omitempty")"))
struct OrganizationAuditConfigurationTest {  // plain JSON
  OptText RequestID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigurationTest,
                 ZN_FIELD(RequestID, R"(json:"request-id,omitempty")"))

// ---- Audit trails, IP ranges and reserved tag keys.

// Audit trails are plain JSON with underscored keys.
struct AuditTrailPagination {
  int CurrentPage = 0, PreviousPage = 0, NextPage = 0, TotalPages = 0, TotalCount = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrailPagination, ZN_FIELD(CurrentPage, R"(json:"current_page")"),
                 ZN_FIELD(PreviousPage, R"(json:"prev_page")"), ZN_FIELD(NextPage, R"(json:"next_page")"),
                 ZN_FIELD(TotalPages, R"(json:"total_pages")"), ZN_FIELD(TotalCount, R"(json:"total_count")"))
struct AuditTrailAuth {
  std::string AccessorID, Description, Type;
  OptText ImpersonatorID;
  std::string OrganizationID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrailAuth, ZN_FIELD(AccessorID, R"(json:"accessor_id")"),
                 ZN_FIELD(Description, R"(json:"description")"), ZN_FIELD(Type, R"(json:"type")"),
                 ZN_FIELD(ImpersonatorID, R"(json:"impersonator_id")"),
                 ZN_FIELD(OrganizationID, R"(json:"organization_id")"))
struct AuditTrailRequest {
  std::string ID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrailRequest, ZN_FIELD(ID, R"(json:"id")"))
struct AuditTrailResource {
  std::string ID, Type, Action;
  JSONMap Meta;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrailResource, ZN_FIELD(ID, R"(json:"id")"), ZN_FIELD(Type, R"(json:"type")"),
                 ZN_FIELD(Action, R"(json:"action")"), ZN_FIELD(Meta, R"(json:"meta")"))
struct AuditTrail {
  std::string ID, Version, Type;
  base::Time Timestamp;
  AuditTrailAuth Auth;
  AuditTrailRequest Request;
  AuditTrailResource Resource;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrail, ZN_FIELD(ID, R"(json:"id")"), ZN_FIELD(Version, R"(json:"version")"),
                 ZN_FIELD(Type, R"(json:"type")"), ZN_FIELD(Timestamp, R"(json:"timestamp")"),
                 ZN_FIELD(Auth, R"(json:"auth")"), ZN_FIELD(Request, R"(json:"request")"),
                 ZN_FIELD(Resource, R"(json:"resource")"))
struct AuditTrailList {
  Ptr<zne::AuditTrailPagination> AuditTrailPagination;
  PtrList<AuditTrail> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrailList, ZN_FIELD(AuditTrailPagination, R"(json:"pagination")"),
                 ZN_FIELD(Items, R"(json:"data")"))
struct AuditTrailListOptions {
  base::Time Since;  // RFC 3339; zero is left out
  Ptr<zne::ListOptions> ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrailListOptions, ZN_FIELD(Since, R"(url:"since,omitempty")"),
                 ZN_EMBED(ListOptions, ""))

struct IPRange {  // plain JSON
  std::vector<std::string> API, Notifications, Vardix, VCS;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, IPRange, ZN_FIELD(API, R"(json:"api")"),
                 ZN_FIELD(Notifications, R"(json:"notifications")"), ZN_FIELD(Vardix, R"(json:"vardix")"),
                 ZN_FIELD(VCS, R"(json:"vcs")"))

// Its two times are named with underscores, unlike its other attributes.
struct ReservedTagKey {
  std::string ID, Key;
  bool DisableOverrides = false;
  base::Time CreatedAt, UpdatedAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, ReservedTagKey, ZN_FIELD(ID, R"(jsonapi:"primary,reserved-tag-keys")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key")"),
                 ZN_FIELD(DisableOverrides, R"(jsonapi:"attr,disable-overrides")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created_at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated_at,iso8601")"))
struct ReservedTagKeyList {
  Ptr<zne::Pagination> Pagination;
  PtrList<ReservedTagKey> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, ReservedTagKeyList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct ReservedTagKeyListOptions {
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, ReservedTagKeyListOptions, ZN_EMBED(ListOptions, ""))
struct ReservedTagKeyCreateOptions {
  std::string Type, Key;
  OptBool DisableOverrides;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, ReservedTagKeyCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,reserved-tag-keys")"), ZN_FIELD(Key, R"(jsonapi:"attr,key")"),
                 ZN_FIELD(DisableOverrides, R"(jsonapi:"attr,disable-overrides,omitempty")"))
struct ReservedTagKeyUpdateOptions {
  std::string Type;
  OptText Key;
  OptBool DisableOverrides;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, ReservedTagKeyUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,reserved-tag-keys")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"),
                 ZN_FIELD(DisableOverrides, R"(jsonapi:"attr,disable-overrides,omitempty")"))

// ---- Stack configurations and their diagnostics.

using StackConfigurationStatus = std::string;
inline constexpr const char* kStackConfigurationCompleted = "completed";
inline constexpr const char* kStackConfigurationFailed = "failed";

struct StackComponent {  // plain JSON keys inside "components"
  std::string Name, Correlator;
  bool Expanded = false, Removed = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackComponent, ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Correlator, R"(json:"correlator")"), ZN_FIELD(Expanded, R"(json:"expanded")"),
                 ZN_FIELD(Removed, R"(json:"removed")"))
struct IngressAttributes {
  std::string ID, Branch, CloneURL, CommitMessage, CommitSHA, CommitURL, CompareURL, Identifier;
  bool IsPullRequest = false, OnDefaultBranch = false;
  int PullRequestNumber = 0;
  std::string PullRequestURL, PullRequestTitle, PullRequestBody, Tag, SenderUsername, SenderAvatarURL,
      SenderHTMLURL;
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(
    zne_deployment_records, IngressAttributes, ZN_FIELD(ID, R"(jsonapi:"primary,ingress-attributes")"),
    ZN_FIELD(Branch, R"(jsonapi:"attr,branch")"), ZN_FIELD(CloneURL, R"(jsonapi:"attr,clone-url")"),
    ZN_FIELD(CommitMessage, R"(jsonapi:"attr,commit-message")"), ZN_FIELD(CommitSHA, R"(jsonapi:"attr,commit-sha")"),
    ZN_FIELD(CommitURL, R"(jsonapi:"attr,commit-url")"), ZN_FIELD(CompareURL, R"(jsonapi:"attr,compare-url")"),
    ZN_FIELD(Identifier, R"(jsonapi:"attr,identifier")"), ZN_FIELD(IsPullRequest, R"(jsonapi:"attr,is-pull-request")"),
    ZN_FIELD(OnDefaultBranch, R"(jsonapi:"attr,on-default-branch")"),
    ZN_FIELD(PullRequestNumber, R"(jsonapi:"attr,pull-request-number")"),
    ZN_FIELD(PullRequestURL, R"(jsonapi:"attr,pull-request-url")"),
    ZN_FIELD(PullRequestTitle, R"(jsonapi:"attr,pull-request-title")"),
    ZN_FIELD(PullRequestBody, R"(jsonapi:"attr,pull-request-body")"), ZN_FIELD(Tag, R"(jsonapi:"attr,tag")"),
    ZN_FIELD(SenderUsername, R"(jsonapi:"attr,sender-username")"),
    ZN_FIELD(SenderAvatarURL, R"(jsonapi:"attr,sender-avatar-url")"),
    ZN_FIELD(SenderHTMLURL, R"(jsonapi:"attr,sender-html-url")"), ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
struct StackConfiguration {
  std::string ID;
  StackConfigurationStatus Status;
  int SequenceNumber = 0;
  std::vector<StackComponent> Components;
  std::string PreparingEventStreamURL;
  base::Time CreatedAt, UpdatedAt;
  bool Speculative = false;
  Ptr<zne::Stack> Stack;
  Ptr<zne::IngressAttributes> IngressAttributes;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackConfiguration, ZN_FIELD(ID, R"(jsonapi:"primary,stack-configurations")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(SequenceNumber, R"(jsonapi:"attr,sequence-number")"),
                 ZN_FIELD(Components, R"(jsonapi:"attr,components")"),
                 ZN_FIELD(PreparingEventStreamURL, R"(jsonapi:"attr,preparing-event-stream-url")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(Speculative, R"(jsonapi:"attr,speculative")"), ZN_FIELD(Stack, R"(jsonapi:"relation,stack")"),
                 ZN_FIELD(IngressAttributes, R"(jsonapi:"relation,ingress-attributes")"))
struct StackConfigurationList {
  Ptr<zne::Pagination> Pagination;
  PtrList<StackConfiguration> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackConfigurationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct StackConfigurationListOptions {
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackConfigurationListOptions, ZN_EMBED(ListOptions, ""))
struct CreateStackConfigurationOptions {  // no primary member: an empty type
  std::vector<std::string> SelectedDeployments;
  OptBool SpeculativeEnabled;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, CreateStackConfigurationOptions,
                 ZN_FIELD(SelectedDeployments, R"(jsonapi:"attr,selected-deployments,omitempty")"),
                 ZN_FIELD(SpeculativeEnabled, R"(jsonapi:"attr,speculative,omitempty")"))
struct StackConfigurationSummary {
  std::string ID, Status;
  int SequenceNumber = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackConfigurationSummary,
                 ZN_FIELD(ID, R"(jsonapi:"primary,stack-configuration-summaries")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(SequenceNumber, R"(jsonapi:"attr,sequence-number")"))
struct StackConfigurationSummaryList {
  Ptr<zne::Pagination> Pagination;
  PtrList<StackConfigurationSummary> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackConfigurationSummaryList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
using StackConfigurationSummaryListOptions = StackConfigurationListOptions;

// The upload-address answer (plain JSON); the address is absent or null
// while the service has none yet.
struct UploadURLData {
  OptText SourceUploadURL;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, UploadURLData, ZN_FIELD(SourceUploadURL, R"(json:"source-upload-url")"))
struct UploadURLResponse {
  UploadURLData Data;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, UploadURLResponse, ZN_FIELD(Data, R"(json:"data")"))

struct DiagnosticPos {
  int Line = 0, Column = 0, Byte = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, DiagnosticPos, ZN_FIELD(Line, R"(jsonapi:"attr,line")"),
                 ZN_FIELD(Column, R"(jsonapi:"attr,column")"), ZN_FIELD(Byte, R"(jsonapi:"attr,byte")"))
struct DiagnosticRange {
  std::string Filename, Source;
  DiagnosticPos Start, End;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, DiagnosticRange, ZN_FIELD(Filename, R"(jsonapi:"attr,filename")"),
                 ZN_FIELD(Source, R"(jsonapi:"attr,source")"), ZN_FIELD(Start, R"(jsonapi:"attr,start")"),
                 ZN_FIELD(End, R"(jsonapi:"attr,end")"))
struct DiagnosticSnippet {
  std::string Code;
  std::vector<std::string> Values;
  OptText Context;
  int StartLine = 0, HighlightEndOffset = 0, HighlightStartOffset = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, DiagnosticSnippet, ZN_FIELD(Code, R"(jsonapi:"attr,code")"),
                 ZN_FIELD(Values, R"(jsonapi:"attr,values")"), ZN_FIELD(Context, R"(jsonapi:"attr,context")"),
                 ZN_FIELD(StartLine, R"(jsonapi:"attr,start_line")"),
                 ZN_FIELD(HighlightEndOffset, R"(jsonapi:"attr,highlight_end_offset")"),
                 ZN_FIELD(HighlightStartOffset, R"(jsonapi:"attr,highlight_start_offset")"))
struct StackDiagnosticSummary {
  std::string Severity, Summary, Detail;
  Ptr<DiagnosticRange> Range;
  std::string Origin;
  Ptr<DiagnosticSnippet> Snippet;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDiagnosticSummary, ZN_FIELD(Severity, R"(jsonapi:"attr,severity")"),
                 ZN_FIELD(Summary, R"(jsonapi:"attr,summary")"), ZN_FIELD(Detail, R"(jsonapi:"attr,detail")"),
                 ZN_FIELD(Range, R"(jsonapi:"attr,range")"), ZN_FIELD(Origin, R"(jsonapi:"attr,origin")"),
                 ZN_FIELD(Snippet, R"(jsonapi:"attr,snippet")"))
struct StackDeploymentStep;
struct StackDiagnostic {
  std::string ID, Severity, Summary, Detail;
  std::vector<StackDiagnosticSummary> Diags;
  bool Acknowledged = false;
  std::optional<base::Time> AcknowledgedAt, CreatedAt;
  Ptr<zne::StackDeploymentStep> StackDeploymentStep;
  Ptr<zne::StackConfiguration> StackConfiguration;
  Ptr<zne::User> AcknowledgedBy;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDiagnostic, ZN_FIELD(ID, R"(jsonapi:"primary,stack-diagnostics")"),
                 ZN_FIELD(Severity, R"(jsonapi:"attr,severity")"), ZN_FIELD(Summary, R"(jsonapi:"attr,summary")"),
                 ZN_FIELD(Detail, R"(jsonapi:"attr,detail")"), ZN_FIELD(Diags, R"(jsonapi:"attr,diags")"),
                 ZN_FIELD(Acknowledged, R"(jsonapi:"attr,acknowledged")"),
                 ZN_FIELD(AcknowledgedAt, R"(jsonapi:"attr,acknowledged-at,iso8601")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(StackDeploymentStep, R"(jsonapi:"relation,stack-deployment-step")"),
                 ZN_FIELD(StackConfiguration, R"(jsonapi:"relation,stack-configuration")"),
                 ZN_FIELD(AcknowledgedBy, R"(jsonapi:"relation,acknowledged-by")"))
struct StackDiagnosticsList {  // diagnostics lists carry no pagination
  PtrList<StackDiagnostic> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDiagnosticsList, ZN_FIELD(Items, ""))

// ---- Stack deployments, groups, runs, steps and states.

using DeploymentGroupStatus = std::string;
using DeploymentRunStatus = std::string;
using DeploymentStepStatus = std::string;
using SDRIncludeOpt = std::string;
inline constexpr const char* kSDRDeploymentGroup = "stack-deployment-group";
using StackDeploymentStepArtifactType = std::string;

struct StackDeploymentGroup;
struct StackDeploymentRun {
  std::string ID;
  DeploymentRunStatus Status;
  base::Time CreatedAt, UpdatedAt;
  Ptr<zne::StackDeploymentGroup> StackDeploymentGroup;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentRun, ZN_FIELD(ID, R"(jsonapi:"primary,stack-deployment-runs")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(StackDeploymentGroup, R"(jsonapi:"relation,stack-deployment-group")"))
struct StackDeployment {
  std::string ID, Name;
  Ptr<zne::Stack> Stack;
  Ptr<StackDeploymentRun> LatestDeploymentRun;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeployment, ZN_FIELD(ID, R"(jsonapi:"primary,stack-deployments")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Stack, R"(jsonapi:"relation,stack")"),
                 ZN_FIELD(LatestDeploymentRun, R"(jsonapi:"relation,latest-deployment-run")"))
struct StackDeploymentGroup {
  std::string ID, Name;
  DeploymentGroupStatus Status;
  base::Time CreatedAt, UpdatedAt;
  Ptr<zne::StackConfiguration> StackConfiguration;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentGroup,
                 ZN_FIELD(ID, R"(jsonapi:"primary,stack-deployment-groups")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(StackConfiguration, R"(jsonapi:"relation,stack-configuration")"))
struct StackDeploymentGroupStatusCounts {
  int Pending = 0, PreDeploying = 0, PreDeployingPendingOperator = 0, AcquiringLock = 0, Deploying = 0,
      Succeeded = 0, Failed = 0, Abandoned = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentGroupStatusCounts,
                 ZN_FIELD(Pending, R"(jsonapi:"attr,pending")"),
                 ZN_FIELD(PreDeploying, R"(jsonapi:"attr,pre-deploying")"),
                 ZN_FIELD(PreDeployingPendingOperator, R"(jsonapi:"attr,pending-operator")"),
                 ZN_FIELD(AcquiringLock, R"(jsonapi:"attr,acquiring-lock")"),
                 ZN_FIELD(Deploying, R"(jsonapi:"attr,deploying")"), ZN_FIELD(Succeeded, R"(jsonapi:"attr,succeeded")"),
                 ZN_FIELD(Failed, R"(jsonapi:"attr,failed")"), ZN_FIELD(Abandoned, R"(jsonapi:"attr,abandoned")"))
struct StackDeploymentGroupSummary {
  std::string ID, Name, Status;
  Ptr<StackDeploymentGroupStatusCounts> StatusCounts;
  Ptr<zne::StackDeploymentGroup> StackDeploymentGroup;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentGroupSummary,
                 ZN_FIELD(ID, R"(jsonapi:"primary,stack-deployment-group-summaries")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusCounts, R"(jsonapi:"attr,status-counts")"),
                 ZN_FIELD(StackDeploymentGroup, R"(jsonapi:"relation,stack-deployment-group")"))
struct StackDeploymentStep {
  std::string ID;
  DeploymentStepStatus Status;
  std::string OperationType;
  base::Time CreatedAt, UpdatedAt;
  JSONMap Links;
  Ptr<zne::StackDeploymentRun> StackDeploymentRun;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentStep,
                 ZN_FIELD(ID, R"(jsonapi:"primary,stack-deployment-steps")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(OperationType, R"(jsonapi:"attr,operation-type")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"),
                 ZN_FIELD(StackDeploymentRun, R"(jsonapi:"relation,stack-deployment-run")"))
struct StackState {
  std::string ID;
  int Generation = 0;
  std::string Status, Deployment;
  std::vector<StackComponent> Components;
  bool IsCurrent = false;
  int ResourceInstanceCount = 0;
  Ptr<zne::Stack> Stack;
  Ptr<zne::StackDeploymentRun> StackDeploymentRun;
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackState, ZN_FIELD(ID, R"(jsonapi:"primary,stack-states")"),
                 ZN_FIELD(Generation, R"(jsonapi:"attr,generation")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(Deployment, R"(jsonapi:"attr,deployment")"),
                 ZN_FIELD(Components, R"(jsonapi:"attr,components")"),
                 ZN_FIELD(IsCurrent, R"(jsonapi:"attr,is-current")"),
                 ZN_FIELD(ResourceInstanceCount, R"(jsonapi:"attr,resource-instance-count")"),
                 ZN_FIELD(Stack, R"(jsonapi:"relation,stack")"),
                 ZN_FIELD(StackDeploymentRun, R"(jsonapi:"relation,stack-deployment-run")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))

#define ZNE_LIST_RECORD(List, Item)  \
  struct List {                      \
    Ptr<zne::Pagination> Pagination; \
    PtrList<Item> Items;             \
    ZN_DECLARE_FIELDS();             \
  };                                 \
  ZN_DEFINE_FIELDS(zne_deployment_records, List, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
ZNE_LIST_RECORD(StackDeploymentList, StackDeployment)
ZNE_LIST_RECORD(StackDeploymentGroupList, StackDeploymentGroup)
ZNE_LIST_RECORD(StackDeploymentGroupSummaryList, StackDeploymentGroupSummary)
ZNE_LIST_RECORD(StackDeploymentRunList, StackDeploymentRun)
ZNE_LIST_RECORD(StackDeploymentStepList, StackDeploymentStep)
ZNE_LIST_RECORD(StackStateList, StackState)
#undef ZNE_LIST_RECORD

using StackDeploymentListOptions = StackConfigurationListOptions;
using StackDeploymentGroupListOptions = StackConfigurationListOptions;
using StackDeploymentGroupSummaryListOptions = StackConfigurationListOptions;
using StackDeploymentStepsListOptions = StackConfigurationListOptions;
using StackStateListOptions = StackConfigurationListOptions;
struct StackDeploymentRunListOptions {
  zne::ListOptions ListOptions;
  std::vector<SDRIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentRunListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct StackDeploymentRunReadOptions {
  std::vector<SDRIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentRunReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct StackDeploymentGroupRerunOptions {
  std::vector<std::string> Deployments;  // joined into one query value
};
struct DeploymentQueryParams {
  std::string Deployments;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, DeploymentQueryParams, ZN_FIELD(Deployments, R"(url:"deployments")"))

// ---- OIDC and customer key (HYOK) configurations.

struct AWSOIDCConfiguration {
  std::string ID, RoleARN;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, AWSOIDCConfiguration,
                 ZN_FIELD(ID, R"(jsonapi:"primary,aws-oidc-configurations")"),
                 ZN_FIELD(RoleARN, R"(jsonapi:"attr,role-arn")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct AzureOIDCConfiguration {
  std::string ID, ClientID, SubscriptionID, TenantID;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, AzureOIDCConfiguration,
                 ZN_FIELD(ID, R"(jsonapi:"primary,azure-oidc-configurations")"),
                 ZN_FIELD(ClientID, R"(jsonapi:"attr,client-id")"),
                 ZN_FIELD(SubscriptionID, R"(jsonapi:"attr,subscription-id")"),
                 ZN_FIELD(TenantID, R"(jsonapi:"attr,tenant-id")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct GCPOIDCConfiguration {
  std::string ID, ServiceAccountEmail, ProjectNumber, WorkloadProviderName;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, GCPOIDCConfiguration,
                 ZN_FIELD(ID, R"(jsonapi:"primary,gcp-oidc-configurations")"),
                 ZN_FIELD(ServiceAccountEmail, R"(jsonapi:"attr,service-account-email")"),
                 ZN_FIELD(ProjectNumber, R"(jsonapi:"attr,project-number")"),
                 ZN_FIELD(WorkloadProviderName, R"(jsonapi:"attr,workload-provider-name")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct BrymmOIDCConfiguration {
  std::string ID, Address, RoleName, Namespace, JWTAuthPath, TLSCACertificate;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, BrymmOIDCConfiguration,
                 ZN_FIELD(ID, R"(jsonapi:"primary,brymm-oidc-configurations")"),
                 ZN_FIELD(Address, R"(jsonapi:"attr,address")"), ZN_FIELD(RoleName, R"(jsonapi:"attr,role")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace")"),
                 ZN_FIELD(JWTAuthPath, R"(jsonapi:"attr,auth-path")"),
                 ZN_FIELD(TLSCACertificate, R"(jsonapi:"attr,encoded-cacert")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))

struct AWSOIDCConfigurationCreateOptions {
  std::string Type, RoleARN;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, AWSOIDCConfigurationCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,aws-oidc-configurations")"),
                 ZN_FIELD(RoleARN, R"(jsonapi:"attr,role-arn")"))
using AWSOIDCConfigurationUpdateOptions = AWSOIDCConfigurationCreateOptions;
struct AzureOIDCConfigurationCreateOptions {
  std::string Type, ClientID, SubscriptionID, TenantID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, AzureOIDCConfigurationCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,azure-oidc-configurations")"),
                 ZN_FIELD(ClientID, R"(jsonapi:"attr,client-id")"),
                 ZN_FIELD(SubscriptionID, R"(jsonapi:"attr,subscription-id")"),
                 ZN_FIELD(TenantID, R"(jsonapi:"attr,tenant-id")"))
struct AzureOIDCConfigurationUpdateOptions {
  std::string Type;
  OptText ClientID, SubscriptionID, TenantID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, AzureOIDCConfigurationUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,azure-oidc-configurations")"),
                 ZN_FIELD(ClientID, R"(jsonapi:"attr,client-id,omitempty")"),
                 ZN_FIELD(SubscriptionID, R"(jsonapi:"attr,subscription-id,omitempty")"),
                 ZN_FIELD(TenantID, R"(jsonapi:"attr,tenant-id,omitempty")"))
struct GCPOIDCConfigurationCreateOptions {
  std::string Type, ServiceAccountEmail, ProjectNumber, WorkloadProviderName;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, GCPOIDCConfigurationCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,gcp-oidc-configurations")"),
                 ZN_FIELD(ServiceAccountEmail, R"(jsonapi:"attr,service-account-email")"),
                 ZN_FIELD(ProjectNumber, R"(jsonapi:"attr,project-number")"),
                 ZN_FIELD(WorkloadProviderName, R"(jsonapi:"attr,workload-provider-name")"))
struct GCPOIDCConfigurationUpdateOptions {
  std::string Type;
  OptText ServiceAccountEmail, ProjectNumber, WorkloadProviderName;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, GCPOIDCConfigurationUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,gcp-oidc-configurations")"),
                 ZN_FIELD(ServiceAccountEmail, R"(jsonapi:"attr,service-account-email,omitempty")"),
                 ZN_FIELD(ProjectNumber, R"(jsonapi:"attr,project-number,omitempty")"),
                 ZN_FIELD(WorkloadProviderName, R"(jsonapi:"attr,workload-provider-name,omitempty")"))
struct BrymmOIDCConfigurationCreateOptions {
  std::string Type, Address, RoleName, Namespace, JWTAuthPath, TLSCACertificate;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, BrymmOIDCConfigurationCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,brymm-oidc-configurations")"),
                 ZN_FIELD(Address, R"(jsonapi:"attr,address")"), ZN_FIELD(RoleName, R"(jsonapi:"attr,role")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace")"),
                 ZN_FIELD(JWTAuthPath, R"(jsonapi:"attr,auth-path")"),
                 ZN_FIELD(TLSCACertificate, R"(jsonapi:"attr,encoded-cacert")"))
struct BrymmOIDCConfigurationUpdateOptions {
  std::string Type;
  OptText Address, RoleName, Namespace, JWTAuthPath, TLSCACertificate;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, BrymmOIDCConfigurationUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,brymm-oidc-configurations")"),
                 ZN_FIELD(Address, R"(jsonapi:"attr,address,omitempty")"),
                 ZN_FIELD(RoleName, R"(jsonapi:"attr,role,omitempty")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace,omitempty")"),
                 ZN_FIELD(JWTAuthPath, R"(jsonapi:"attr,auth-path,omitempty")"),
                 ZN_FIELD(TLSCACertificate, R"(jsonapi:"attr,encoded-cacert,omitempty")"))

// The OIDC configuration of a HYOK configuration: at most one kind; the
// first one set, in this order, is the one sent.
struct OIDCConfigurationTypeChoice {
  Ptr<zne::AWSOIDCConfiguration> AWSOIDCConfiguration;
  Ptr<zne::GCPOIDCConfiguration> GCPOIDCConfiguration;
  Ptr<zne::AzureOIDCConfiguration> AzureOIDCConfiguration;
  Ptr<zne::BrymmOIDCConfiguration> BrymmOIDCConfiguration;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, OIDCConfigurationTypeChoice, ZN_FIELD(AWSOIDCConfiguration, ""),
                 ZN_FIELD(GCPOIDCConfiguration, ""), ZN_FIELD(AzureOIDCConfiguration, ""),
                 ZN_FIELD(BrymmOIDCConfiguration, ""))

using HYOKConfigurationStatus = std::string;
using HYOKKeyVersionStatus = std::string;
using HYOKConfigurationsIncludeOpt = std::string;

struct KMSOptions {
  std::string KeyRegion, KeyLocation, KeyRingID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, KMSOptions, ZN_FIELD(KeyRegion, R"(jsonapi:"attr,key-region,omitempty")"),
                 ZN_FIELD(KeyLocation, R"(jsonapi:"attr,key-location,omitempty")"),
                 ZN_FIELD(KeyRingID, R"(jsonapi:"attr,key-ring-id,omitempty")"))
struct HYOKCustomerKeyVersion {
  std::string ID, KeyVersion;
  base::Time CreatedAt;
  HYOKKeyVersionStatus Status;
  int WorkspacesSecured = 0;
  std::string Error;
  Ptr<zne::HYOKConfiguration> HYOKConfiguration;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(
    zne_deployment_records, HYOKCustomerKeyVersion, ZN_FIELD(ID, R"(jsonapi:"primary,hyok-customer-key-versions")"),
    ZN_FIELD(KeyVersion, R"(jsonapi:"attr,key-version")"), ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
    ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(WorkspacesSecured, R"(jsonapi:"attr,workspaces-secured")"),
    ZN_FIELD(Error, R"(jsonapi:"attr,error")"), ZN_FIELD(HYOKConfiguration, R"(jsonapi:"relation,hyok-configuration")"))
struct HYOKConfiguration {
  std::string ID, KEKID;
  Ptr<zne::KMSOptions> KMSOptions;
  std::string Name;
  bool Primary = false;
  HYOKConfigurationStatus Status;
  OptText Error;
  Ptr<zne::Organization> Organization;
  Ptr<OIDCConfigurationTypeChoice> OIDCConfiguration;
  Ptr<zne::AgentPool> AgentPool;
  PtrList<HYOKCustomerKeyVersion> KeyVersions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfiguration, ZN_FIELD(ID, R"(jsonapi:"primary,hyok-configurations")"),
                 ZN_FIELD(KEKID, R"(jsonapi:"attr,kek-id")"),
                 ZN_FIELD(KMSOptions, R"(jsonapi:"attr,kms-options,omitempty")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Primary, R"(jsonapi:"attr,primary")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(Error, R"(jsonapi:"attr,error")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(OIDCConfiguration, R"(jsonapi:"polyrelation,oidc-configuration")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"),
                 ZN_FIELD(KeyVersions, R"(jsonapi:"relation,hyok-customer-key-versions")"))
struct HYOKConfigurationsList {
  Ptr<zne::Pagination> Pagination;
  PtrList<HYOKConfiguration> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfigurationsList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct HYOKConfigurationsListOptions {
  zne::ListOptions ListOptions;
  std::string SearchQuery;
  std::vector<HYOKConfigurationsIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfigurationsListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(SearchQuery, R"(url:"q,omitempty")"), ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct HYOKConfigurationsReadOptions {
  std::vector<HYOKConfigurationsIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfigurationsReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct HYOKConfigurationsCreateOptions {
  std::string Type, KEKID;
  Ptr<zne::KMSOptions> KMSOptions;
  std::string Name;
  Ptr<OIDCConfigurationTypeChoice> OIDCConfiguration;
  Ptr<zne::AgentPool> AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfigurationsCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,hyok-configurations")"),
                 ZN_FIELD(KEKID, R"(jsonapi:"attr,kek-id")"), ZN_FIELD(KMSOptions, R"(jsonapi:"attr,kms-options")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(OIDCConfiguration, R"(jsonapi:"polyrelation,oidc-configuration")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"))
struct HYOKConfigurationsUpdateOptions {
  std::string Type;
  OptText KEKID;
  Ptr<zne::KMSOptions> KMSOptions;
  OptText Name;
  OptBool Primary;
  Ptr<zne::AgentPool> AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfigurationsUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,hyok-configurations")"),
                 ZN_FIELD(KEKID, R"(jsonapi:"attr,kek-id,omitempty")"),
                 ZN_FIELD(KMSOptions, R"(jsonapi:"attr,kms-options,omitempty")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(Primary, R"(jsonapi:"attr,primary,omitempty")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool,omitempty")"))
struct HYOKCustomerKeyVersionList {
  Ptr<zne::Pagination> Pagination;
  PtrList<HYOKCustomerKeyVersion> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKCustomerKeyVersionList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct HYOKCustomerKeyVersionListOptions {
  zne::ListOptions ListOptions;
  bool Refresh = false;  // left out when false
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKCustomerKeyVersionListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Refresh, R"(url:"refresh,omitempty")"))
struct HYOKEncryptedDataKey {
  std::string ID, EncryptedDEK, CustomerKeyName;
  base::Time CreatedAt;
  Ptr<HYOKCustomerKeyVersion> KeyVersion;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKEncryptedDataKey,
                 ZN_FIELD(ID, R"(jsonapi:"primary,hyok-encrypted-data-keys")"),
                 ZN_FIELD(EncryptedDEK, R"(jsonapi:"attr,encrypted-dek")"),
                 ZN_FIELD(CustomerKeyName, R"(jsonapi:"attr,customer-key-name")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(KeyVersion, R"(jsonapi:"relation,hyok-customer-key-versions")"))

}  // namespace zne

// The records of the user, team and run families complete the relations
// declared above.
#include "libs/zne/run_records.h"  // IWYU pragma: export
// The records of the notification, policy, run-task and site-administration
// families.
#include "libs/zne/policy_records.h"  // IWYU pragma: export
#include "libs/zne/admin_records.h"  // IWYU pragma: export
