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
#include "libs/jsonapi/jsonapi.h"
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

// Related records of families that come later: only their identifier is
// relied on here.
struct AgentPool {
  std::string ID;
  ZN_FIELDS(AgentPool, ZN_FIELD(ID, R"(jsonapi:"primary,agent-pools")"))
};
struct HYOKConfiguration {
  std::string ID;
  ZN_FIELDS(HYOKConfiguration, ZN_FIELD(ID, R"(jsonapi:"primary,hyok-configurations")"))
};
struct HYOKEncryptedDataKey {
  std::string ID;
  ZN_FIELDS(HYOKEncryptedDataKey, ZN_FIELD(ID, R"(jsonapi:"primary,hyok-encrypted-data-keys")"))
};
struct StackConfiguration {
  std::string ID;
  ZN_FIELDS(StackConfiguration, ZN_FIELD(ID, R"(jsonapi:"primary,stack-configurations")"))
};

// ---- Data retention policies.

struct DataRetentionPolicy {
  std::string ID;
  int DeleteOlderThanNDays = 0;
  ZN_FIELDS(DataRetentionPolicy, ZN_FIELD(ID, R"(jsonapi:"primary,data-retention-policies")"),
            ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
};
struct DataRetentionPolicyDeleteOlder {
  std::string ID;
  int DeleteOlderThanNDays = 0;
  ZN_FIELDS(DataRetentionPolicyDeleteOlder, ZN_FIELD(ID, R"(jsonapi:"primary,data-retention-policy-delete-olders")"),
            ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
};
struct DataRetentionPolicyDontDelete {
  std::string ID;
  ZN_FIELDS(DataRetentionPolicyDontDelete, ZN_FIELD(ID, R"(jsonapi:"primary,data-retention-policy-dont-deletes")"))
};
// Filled from the polymorphic relation "data-retention-policy".
struct DataRetentionPolicyChoice {
  Ptr<zne::DataRetentionPolicy> DataRetentionPolicy;
  Ptr<zne::DataRetentionPolicyDeleteOlder> DataRetentionPolicyDeleteOlder;
  Ptr<zne::DataRetentionPolicyDontDelete> DataRetentionPolicyDontDelete;
  bool IsPopulated() const {
    return DataRetentionPolicy || DataRetentionPolicyDeleteOlder || DataRetentionPolicyDontDelete;
  }
  ZN_FIELDS(DataRetentionPolicyChoice, ZN_FIELD(DataRetentionPolicy, ""), ZN_FIELD(DataRetentionPolicyDeleteOlder, ""),
            ZN_FIELD(DataRetentionPolicyDontDelete, ""))
};
// The legacy form of a choice: the legacy record itself, one made from the
// delete-older form, or none.
Ptr<DataRetentionPolicy> ConvertToLegacyStruct(const Ptr<DataRetentionPolicyChoice>& choice);

struct DataRetentionPolicySetOptions {
  std::string Type;
  int DeleteOlderThanNDays = 0;
  ZN_FIELDS(DataRetentionPolicySetOptions, ZN_FIELD(Type, R"(jsonapi:"primary,data-retention-policies")"),
            ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
};
struct DataRetentionPolicyDeleteOlderSetOptions {
  std::string Type;
  int DeleteOlderThanNDays = 0;
  ZN_FIELDS(DataRetentionPolicyDeleteOlderSetOptions,
            ZN_FIELD(Type, R"(jsonapi:"primary,data-retention-policy-delete-olders")"),
            ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
};
struct DataRetentionPolicyDontDeleteSetOptions {
  std::string Type;
  ZN_FIELDS(DataRetentionPolicyDontDeleteSetOptions,
            ZN_FIELD(Type, R"(jsonapi:"primary,data-retention-policy-dont-deletes")"))
};

// ---- Organizations.

struct OrganizationPermissions {
  bool CanCreateTeam = false, CanCreateWorkspace = false, CanCreateWorkspaceMigration = false,
       CanDeployNoCodeModules = false, CanDestroy = false, CanManageAuditing = false, CanManageNoCodeModules = false,
       CanManageRunTasks = false, CanTraverse = false, CanUpdate = false, CanUpdateAPIToken = false,
       CanUpdateOAuth = false, CanUpdateVardix = false, CanUpdateHYOKConfiguration = false,
       CanViewHYOKFeatureInfo = false, CanEnableStacks = false, CanCreateProject = false;
  ZN_FIELDS(OrganizationPermissions, ZN_FIELD(CanCreateTeam, R"(jsonapi:"attr,can-create-team")"),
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
};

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
  ZN_FIELDS(Organization, ZN_FIELD(Name, R"(jsonapi:"primary,organizations")"),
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
            ZN_FIELD(AggregatedCommitStatusEnabled, R"(jsonapi:"attr,aggregated-commit-status-enabled,omitempty")"),
            ZN_FIELD(AllowForceDeleteWorkspaces, R"(jsonapi:"attr,allow-force-delete-workspaces")"),
            ZN_FIELD(DefaultProject, R"(jsonapi:"relation,default-project")"),
            ZN_FIELD(DefaultAgentPool, R"(jsonapi:"relation,default-agent-pool")"),
            ZN_FIELD(PrimaryHYOKConfiguration, R"(jsonapi:"relation,primary-hyok-configuration,omitempty")"),
            ZN_FIELD(DataRetentionPolicy, ""),
            ZN_FIELD(DataRetentionPolicyChoice, R"(jsonapi:"polyrelation,data-retention-policy")"))
};

struct OrganizationList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Organization> Items;
  ZN_FIELDS(OrganizationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct OrganizationListOptions {
  zne::ListOptions ListOptions;
  std::string Query;
  ZN_FIELDS(OrganizationListOptions, ZN_EMBED(ListOptions, ""), ZN_FIELD(Query, R"(url:"q,omitempty")"))
};
struct OrganizationReadOptions {
  std::vector<std::string> Include;
  ZN_FIELDS(OrganizationReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
};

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
  ZN_FIELDS(OrganizationCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,organizations")"),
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
            ZN_FIELD(SpeculativePlanManagementEnabled,
                     R"(jsonapi:"attr,speculative-plan-management-enabled,omitempty")"),
            ZN_FIELD(AllowForceDeleteWorkspaces, R"(jsonapi:"attr,allow-force-delete-workspaces,omitempty")"),
            ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode,omitempty")"),
            ZN_FIELD(EnforceHYOK, R"(jsonapi:"attr,enforce-hyok,omitempty")"),
            ZN_FIELD(StacksEnabled, R"(jsonapi:"attr,stacks-enabled,omitempty")"),
            ZN_FIELD(RegistryMonorepoSupportEnabled, R"(jsonapi:"attr,registry-monorepo-support-enabled,omitempty")"),
            ZN_FIELD(UserTokensEnabled, R"(jsonapi:"attr,user-tokens-enabled,omitempty")"))
};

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
  ZN_FIELDS(OrganizationUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,organizations")"),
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
            ZN_FIELD(SpeculativePlanManagementEnabled,
                     R"(jsonapi:"attr,speculative-plan-management-enabled,omitempty")"),
            ZN_FIELD(AllowForceDeleteWorkspaces, R"(jsonapi:"attr,allow-force-delete-workspaces,omitempty")"),
            ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode,omitempty")"),
            ZN_FIELD(DefaultAgentPool, R"(jsonapi:"relation,default-agent-pool,omitempty")"),
            ZN_FIELD(EnforceHYOK, R"(jsonapi:"attr,enforce-hyok,omitempty")"),
            ZN_FIELD(StacksEnabled, R"(jsonapi:"attr,stacks-enabled,omitempty")"),
            ZN_FIELD(RegistryMonorepoSupportEnabled, R"(jsonapi:"attr,registry-monorepo-support-enabled,omitempty")"),
            ZN_FIELD(UserTokensEnabled, R"(jsonapi:"attr,user-tokens-enabled,omitempty")"))
};

struct Capacity {
  std::string Organization;
  int Pending = 0;
  int Running = 0;
  ZN_FIELDS(Capacity, ZN_FIELD(Organization, R"(jsonapi:"primary,organization-capacity")"),
            ZN_FIELD(Pending, R"(jsonapi:"attr,pending")"), ZN_FIELD(Running, R"(jsonapi:"attr,running")"))
};

struct Entitlements {
  std::string ID;
  bool Agents = false, AuditLogging = false, CostEstimation = false, GlobalRunTasks = false, Operations = false,
       PrivateModuleRegistry = false, PrivateRunTasks = false, RunTasks = false, SSO = false, Vardix = false,
       StateStorage = false, Teams = false, VCSIntegrations = false, MarquenActions = false,
       MarquenTemplatesAndAddons = false;
  ZN_FIELDS(Entitlements, ZN_FIELD(ID, R"(jsonapi:"primary,entitlement-sets")"),
            ZN_FIELD(Agents, R"(jsonapi:"attr,agents")"), ZN_FIELD(AuditLogging, R"(jsonapi:"attr,audit-logging")"),
            ZN_FIELD(CostEstimation, R"(jsonapi:"attr,cost-estimation")"),
            ZN_FIELD(GlobalRunTasks, R"(jsonapi:"attr,global-run-tasks")"),
            ZN_FIELD(Operations, R"(jsonapi:"attr,operations")"),
            ZN_FIELD(PrivateModuleRegistry, R"(jsonapi:"attr,private-module-registry")"),
            ZN_FIELD(PrivateRunTasks, R"(jsonapi:"attr,private-run-tasks")"),
            ZN_FIELD(RunTasks, R"(jsonapi:"attr,run-tasks")"), ZN_FIELD(SSO, R"(jsonapi:"attr,sso")"),
            ZN_FIELD(Vardix, R"(jsonapi:"attr,vardix")"), ZN_FIELD(StateStorage, R"(jsonapi:"attr,state-storage")"),
            ZN_FIELD(Teams, R"(jsonapi:"attr,teams")"), ZN_FIELD(VCSIntegrations, R"(jsonapi:"attr,vcs-integrations")"),
            ZN_FIELD(MarquenActions, R"(jsonapi:"attr,marquen-actions")"),
            ZN_FIELD(MarquenTemplatesAndAddons, R"(jsonapi:"attr,marquen-templates-and-addons")"))
};

struct RunQueue {
  Ptr<zne::Pagination> Pagination;
  PtrList<Run> Items;
  ZN_FIELDS(RunQueue, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct ReadRunQueueOptions {
  zne::ListOptions ListOptions;
  ZN_FIELDS(ReadRunQueueOptions, ZN_EMBED(ListOptions, ""))
};

// ---- Tags and tag bindings.

struct Tag {
  std::string ID;
  std::string Name;
  ZN_FIELDS(Tag, ZN_FIELD(ID, R"(jsonapi:"primary,tags")"), ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"))
};
struct TagList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Tag> Items;
  ZN_FIELDS(TagList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct TagBinding {
  std::string ID;
  std::string Key;
  std::string Value;
  ZN_FIELDS(TagBinding, ZN_FIELD(ID, R"(jsonapi:"primary,tag-bindings")"), ZN_FIELD(Key, R"(jsonapi:"attr,key")"),
            ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"))
};
struct TagBindingList {  // how the binding operations read their reply
  Ptr<zne::Pagination> Pagination;
  PtrList<TagBinding> Items;
  ZN_FIELDS(TagBindingList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct EffectiveTagBinding {
  std::string ID;
  std::string Key;
  std::string Value;
  JSONMap Links;
  ZN_FIELDS(EffectiveTagBinding, ZN_FIELD(ID, R"(jsonapi:"primary,effective-tag-bindings")"),
            ZN_FIELD(Key, R"(jsonapi:"attr,key")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
            ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
};
struct EffectiveTagBindingList {
  Ptr<zne::Pagination> Pagination;
  PtrList<EffectiveTagBinding> Items;
  ZN_FIELDS(EffectiveTagBindingList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};

// ---- Projects.

struct ProjectSettingOverwrites {
  OptBool ExecutionMode;
  OptBool AgentPool;
  ZN_FIELDS(ProjectSettingOverwrites, ZN_FIELD(ExecutionMode, R"(jsonapi:"attr,default-execution-mode")"),
            ZN_FIELD(AgentPool, R"(jsonapi:"attr,default-agent-pool")"))
};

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
  ZN_FIELDS(Project, ZN_FIELD(ID, R"(jsonapi:"primary,projects")"),
            ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
            ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
            ZN_FIELD(IsUnified, R"(jsonapi:"attr,is-unified")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
            ZN_FIELD(SettingOverwrites, R"(jsonapi:"attr,setting-overwrites")"),
            ZN_FIELD(DefaultAgentPool, R"(jsonapi:"relation,default-agent-pool")"),
            ZN_FIELD(EffectiveTagBindings, R"(jsonapi:"relation,effective-tag-bindings")"),
            ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
};
struct ProjectList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Project> Items;
  ZN_FIELDS(ProjectList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct ProjectListOptions {
  zne::ListOptions ListOptions;
  std::string Name;
  std::string Query;
  // No query tag: sent as the tag-binding filters. The query encoder also
  // writes the bindings once more under the field's own name; that key
  // looks redundant but is kept, since the service may rely on it.
  PtrList<TagBinding> TagBindings;
  std::vector<std::string> Include;
  ZN_FIELDS(ProjectListOptions, ZN_EMBED(ListOptions, ""), ZN_FIELD(Name, R"(url:"filter[names],omitempty")"),
            ZN_FIELD(Query, R"(url:"q,omitempty")"), ZN_FIELD(TagBindings, ""),
            ZN_FIELD(Include, R"(url:"include,omitempty")"))
};
struct ProjectReadOptions {
  std::vector<std::string> Include;
  ZN_FIELDS(ProjectReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
};
struct ProjectCreateOptions {
  std::string Type;
  std::string Name;
  OptText Description;
  PtrList<TagBinding> TagBindings;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  OptText DefaultExecutionMode;
  OptText DefaultAgentPoolID;
  Ptr<ProjectSettingOverwrites> SettingOverwrites;
  ZN_FIELDS(ProjectCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,projects")"),
            ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
            ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings,omitempty")"),
            ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
            ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode,omitempty")"),
            ZN_FIELD(DefaultAgentPoolID, R"(jsonapi:"attr,default-agent-pool-id,omitempty")"),
            ZN_FIELD(SettingOverwrites, R"(jsonapi:"attr,setting-overwrites,omitempty")"))
};
struct ProjectUpdateOptions {
  std::string Type;
  OptText Name;
  OptText Description;
  PtrList<TagBinding> TagBindings;
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  OptText DefaultExecutionMode;
  OptText DefaultAgentPoolID;
  Ptr<ProjectSettingOverwrites> SettingOverwrites;
  ZN_FIELDS(ProjectUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,projects")"),
            ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
            ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings,omitempty")"),
            ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
            ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode,omitempty")"),
            ZN_FIELD(DefaultAgentPoolID, R"(jsonapi:"attr,default-agent-pool-id,omitempty")"),
            ZN_FIELD(SettingOverwrites, R"(jsonapi:"attr,setting-overwrites,omitempty")"))
};
struct ProjectAddTagBindingsOptions {
  PtrList<TagBinding> TagBindings;
  ZN_FIELDS(ProjectAddTagBindingsOptions, ZN_FIELD(TagBindings, ""))
};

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
  ZN_FIELDS(OAuthClient, ZN_FIELD(ID, R"(jsonapi:"primary,oauth-clients")"),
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
};
struct OAuthClientList {
  Ptr<zne::Pagination> Pagination;
  PtrList<OAuthClient> Items;
  ZN_FIELDS(OAuthClientList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct OAuthClientListOptions {
  zne::ListOptions ListOptions;
  std::vector<std::string> Include;
  ZN_FIELDS(OAuthClientListOptions, ZN_EMBED(ListOptions, ""), ZN_FIELD(Include, R"(url:"include,omitempty")"))
};
struct OAuthClientReadOptions {
  std::vector<std::string> Include;
  ZN_FIELDS(OAuthClientReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
};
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
  ZN_FIELDS(OAuthClientCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,oauth-clients")"),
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
};
struct OAuthClientUpdateOptions {
  std::string Type;
  OptText Name;
  OptText Key;
  OptText Secret;
  OptText RSAPublicKey;
  OptText OAuthToken;
  Ptr<zne::AgentPool> AgentPool;
  OptBool OrganizationScoped;
  ZN_FIELDS(OAuthClientUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,oauth-clients")"),
            ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"), ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"),
            ZN_FIELD(Secret, R"(jsonapi:"attr,secret,omitempty")"),
            ZN_FIELD(RSAPublicKey, R"(jsonapi:"attr,rsa-public-key,omitempty")"),
            ZN_FIELD(OAuthToken, R"(jsonapi:"attr,oauth-token-string,omitempty")"),
            ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool,omitempty")"),
            ZN_FIELD(OrganizationScoped, R"(jsonapi:"attr,organization-scoped,omitempty")"))
};
// Absent and empty project sequences are told apart.
struct OAuthClientAddProjectsOptions {
  std::optional<PtrList<Project>> Projects;
  ZN_FIELDS(OAuthClientAddProjectsOptions, ZN_FIELD(Projects, ""))
};
struct OAuthClientRemoveProjectsOptions {
  std::optional<PtrList<Project>> Projects;
  ZN_FIELDS(OAuthClientRemoveProjectsOptions, ZN_FIELD(Projects, ""))
};

struct OAuthToken {
  std::string ID;
  std::string UID;
  base::Time CreatedAt;
  bool HasSSHKey = false;
  std::string ServiceProviderUser;
  Ptr<zne::OAuthClient> OAuthClient;
  ZN_FIELDS(OAuthToken, ZN_FIELD(ID, R"(jsonapi:"primary,oauth-tokens")"), ZN_FIELD(UID, R"(jsonapi:"attr,uid")"),
            ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
            ZN_FIELD(HasSSHKey, R"(jsonapi:"attr,has-ssh-key")"),
            ZN_FIELD(ServiceProviderUser, R"(jsonapi:"attr,service-provider-user")"),
            ZN_FIELD(OAuthClient, R"(jsonapi:"relation,oauth-client")"))
};
struct OAuthTokenList {
  Ptr<zne::Pagination> Pagination;
  PtrList<OAuthToken> Items;
  ZN_FIELDS(OAuthTokenList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct OAuthTokenListOptions {
  zne::ListOptions ListOptions;
  ZN_FIELDS(OAuthTokenListOptions, ZN_EMBED(ListOptions, ""))
};
struct OAuthTokenUpdateOptions {
  std::string Type;
  OptText PrivateSSHKey;
  ZN_FIELDS(OAuthTokenUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,oauth-tokens")"),
            ZN_FIELD(PrivateSSHKey, R"(jsonapi:"attr,ssh-key,omitempty")"))
};

struct GHAInstallation {
  OptText ID;
  OptText IconURL;
  OptInt InstallationID;
  OptText InstallationType;
  OptText InstallationURL;
  OptText Name;
  ZN_FIELDS(GHAInstallation, ZN_FIELD(ID, R"(jsonapi:"primary,github-app-installations")"),
            ZN_FIELD(IconURL, R"(jsonapi:"attr,icon-url")"),
            ZN_FIELD(InstallationID, R"(jsonapi:"attr,installation-id")"),
            ZN_FIELD(InstallationType, R"(jsonapi:"attr,installation-type")"),
            ZN_FIELD(InstallationURL, R"(jsonapi:"attr,installation-url")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"))
};
struct GHAInstallationList {
  Ptr<zne::Pagination> Pagination;
  PtrList<GHAInstallation> Items;
  ZN_FIELDS(GHAInstallationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct GHAInstallationListOptions {
  zne::ListOptions ListOptions;
  ZN_FIELDS(GHAInstallationListOptions, ZN_EMBED(ListOptions, ""))
};

// ---- Workspaces.

struct WorkspaceActions {
  bool IsDestroyable = false;
  ZN_FIELDS(WorkspaceActions, ZN_FIELD(IsDestroyable, R"(jsonapi:"attr,is-destroyable")"))
};
struct WorkspacePermissions {
  bool CanDestroy = false, CanForceUnlock = false, CanLock = false, CanManageRunTasks = false, CanManageHYOK = false,
       CanQueueApply = false, CanQueueDestroy = false, CanQueueRun = false, CanReadSettings = false,
       CanUnlock = false, CanUpdate = false, CanUpdateVariable = false;
  OptBool CanForceDelete;
  ZN_FIELDS(WorkspacePermissions, ZN_FIELD(CanDestroy, R"(jsonapi:"attr,can-destroy")"),
            ZN_FIELD(CanForceUnlock, R"(jsonapi:"attr,can-force-unlock")"),
            ZN_FIELD(CanLock, R"(jsonapi:"attr,can-lock")"),
            ZN_FIELD(CanManageRunTasks, R"(jsonapi:"attr,can-manage-run-tasks")"),
            ZN_FIELD(CanManageHYOK, R"(jsonapi:"attr,can-manage-hyok")"),
            ZN_FIELD(CanQueueApply, R"(jsonapi:"attr,can-queue-apply")"),
            ZN_FIELD(CanQueueDestroy, R"(jsonapi:"attr,can-queue-destroy")"),
            ZN_FIELD(CanQueueRun, R"(jsonapi:"attr,can-queue-run")"),
            ZN_FIELD(CanReadSettings, R"(jsonapi:"attr,can-read-settings")"),
            ZN_FIELD(CanUnlock, R"(jsonapi:"attr,can-unlock")"), ZN_FIELD(CanUpdate, R"(jsonapi:"attr,can-update")"),
            ZN_FIELD(CanUpdateVariable, R"(jsonapi:"attr,can-update-variable")"),
            ZN_FIELD(CanForceDelete, R"(jsonapi:"attr,can-force-delete")"))
};
struct VCSRepo {
  std::string Branch, DisplayIdentifier, Identifier;
  bool IngressSubmodules = false;
  std::string OAuthTokenID, GHAInstallationID, RepositoryHTTPURL, ServiceProvider;
  bool Tags = false;
  std::string TagsRegex, WebhookURL, SourceDirectory, TagPrefix;
  ZN_FIELDS(VCSRepo, ZN_FIELD(Branch, R"(jsonapi:"attr,branch")"),
            ZN_FIELD(DisplayIdentifier, R"(jsonapi:"attr,display-identifier")"),
            ZN_FIELD(Identifier, R"(jsonapi:"attr,identifier")"),
            ZN_FIELD(IngressSubmodules, R"(jsonapi:"attr,ingress-submodules")"),
            ZN_FIELD(OAuthTokenID, R"(jsonapi:"attr,oauth-token-id")"),
            ZN_FIELD(GHAInstallationID, R"(jsonapi:"attr,github-app-installation-id")"),
            ZN_FIELD(RepositoryHTTPURL, R"(jsonapi:"attr,repository-http-url")"),
            ZN_FIELD(ServiceProvider, R"(jsonapi:"attr,service-provider")"), ZN_FIELD(Tags, R"(jsonapi:"attr,tags")"),
            ZN_FIELD(TagsRegex, R"(jsonapi:"attr,tags-regex")"), ZN_FIELD(WebhookURL, R"(jsonapi:"attr,webhook-url")"),
            ZN_FIELD(SourceDirectory, R"(jsonapi:"attr,source-directory")"),
            ZN_FIELD(TagPrefix, R"(jsonapi:"attr,tag-prefix")"))
};
struct WorkspaceSettingOverwrites {
  OptBool ExecutionMode;
  OptBool AgentPool;
  ZN_FIELDS(WorkspaceSettingOverwrites, ZN_FIELD(ExecutionMode, R"(jsonapi:"attr,execution-mode")"),
            ZN_FIELD(AgentPool, R"(jsonapi:"attr,agent-pool")"))
};
struct WorkspaceOutputs {
  std::string ID;
  std::string Name;
  bool Sensitive = false;
  std::string Type;
  base::json::Value Value;
  ZN_FIELDS(WorkspaceOutputs, ZN_FIELD(ID, R"(jsonapi:"primary,workspace-outputs")"),
            ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"),
            ZN_FIELD(Type, R"(jsonapi:"attr,output-type")"), ZN_FIELD(Value, R"(jsonapi:"attr,value")"))
};
// Who holds a workspace's lock.
struct LockedByChoice {
  Ptr<zne::Run> Run;
  Ptr<zne::User> User;
  Ptr<zne::Team> Team;
  ZN_FIELDS(LockedByChoice, ZN_FIELD(Run, ""), ZN_FIELD(User, ""), ZN_FIELD(Team, ""))
};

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
  ZN_FIELDS(Workspace, ZN_FIELD(ID, R"(jsonapi:"primary,workspaces")"), ZN_FIELD(Actions, R"(jsonapi:"attr,actions")"),
            ZN_FIELD(AllowDestroyPlan, R"(jsonapi:"attr,allow-destroy-plan")"),
            ZN_FIELD(AssessmentsEnabled, R"(jsonapi:"attr,assessments-enabled")"),
            ZN_FIELD(AutoApply, R"(jsonapi:"attr,auto-apply")"),
            ZN_FIELD(AutoApplyRunTrigger, R"(jsonapi:"attr,auto-apply-run-trigger")"),
            ZN_FIELD(AutoDestroyAt, R"(jsonapi:"attr,auto-destroy-at,iso8601,omitempty")"),
            ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
            ZN_FIELD(CanQueueDestroyPlan, R"(jsonapi:"attr,can-queue-destroy-plan")"),
            ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
            ZN_FIELD(Environment, R"(jsonapi:"attr,environment")"),
            ZN_FIELD(ExecutionMode, R"(jsonapi:"attr,execution-mode")"),
            ZN_FIELD(FileTriggersEnabled, R"(jsonapi:"attr,file-triggers-enabled")"),
            ZN_FIELD(GlobalRemoteState, R"(jsonapi:"attr,global-remote-state")"),
            ZN_FIELD(InheritsProjectAutoDestroy, R"(jsonapi:"attr,inherits-project-auto-destroy")"),
            ZN_FIELD(Locked, R"(jsonapi:"attr,locked")"),
            ZN_FIELD(MigrationEnvironment, R"(jsonapi:"attr,migration-environment")"),
            ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
            ZN_FIELD(NoCodeUpgradeAvailable, R"(jsonapi:"attr,no-code-upgrade-available")"),
            ZN_FIELD(Operations, R"(jsonapi:"attr,operations")"),
            ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"),
            ZN_FIELD(QueueAllRuns, R"(jsonapi:"attr,queue-all-runs")"),
            ZN_FIELD(SpeculativeEnabled, R"(jsonapi:"attr,speculative-enabled")"),
            ZN_FIELD(Source, R"(jsonapi:"attr,source")"), ZN_FIELD(SourceName, R"(jsonapi:"attr,source-name")"),
            ZN_FIELD(SourceURL, R"(jsonapi:"attr,source-url")"),
            ZN_FIELD(StructuredRunOutputEnabled, R"(jsonapi:"attr,structured-run-output-enabled")"),
            ZN_FIELD(ZarnithVersion, R"(jsonapi:"attr,zarnith-version")"),
            ZN_FIELD(TriggerPrefixes, R"(jsonapi:"attr,trigger-prefixes")"),
            ZN_FIELD(TriggerPatterns, R"(jsonapi:"attr,trigger-patterns")"),
            ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"),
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
            ZN_FIELD(HYOKEnabled, R"(jsonapi:"attr,hyok-enabled")"),
            ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"),
            ZN_FIELD(CurrentRun, R"(jsonapi:"relation,current-run")"),
            ZN_FIELD(CurrentStateVersion, R"(jsonapi:"relation,current-state-version")"),
            ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
            ZN_FIELD(SSHKey, R"(jsonapi:"relation,ssh-key")"), ZN_FIELD(Outputs, R"(jsonapi:"relation,outputs")"),
            ZN_FIELD(Project, R"(jsonapi:"relation,project")"), ZN_FIELD(Tags, R"(jsonapi:"relation,tags")"),
            ZN_FIELD(CurrentConfigurationVersion, R"(jsonapi:"relation,current-configuration-version,omitempty")"),
            ZN_FIELD(LockedBy, R"(jsonapi:"polyrelation,locked-by")"),
            ZN_FIELD(Variables, R"(jsonapi:"relation,vars")"),
            ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings")"),
            ZN_FIELD(EffectiveTagBindings, R"(jsonapi:"relation,effective-tag-bindings")"),
            ZN_FIELD(HYOKEncryptedDataKey, R"(jsonapi:"relation,hyok-data-key-for-encryption")"),
            ZN_FIELD(DataRetentionPolicy, ""),
            ZN_FIELD(DataRetentionPolicyChoice, R"(jsonapi:"polyrelation,data-retention-policy")"),
            ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
};
struct WorkspaceList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Workspace> Items;
  ZN_FIELDS(WorkspaceList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};

struct WorkspaceResource {
  std::string ID, Address, Name;
  std::string CreatedAt, UpdatedAt;  // the service's time stamps, not parsed
  std::string Module, Provider, ProviderType, ModifiedByStateVersionID;
  OptText NameIndex;
  ZN_FIELDS(WorkspaceResource, ZN_FIELD(ID, R"(jsonapi:"primary,resources")"),
            ZN_FIELD(Address, R"(jsonapi:"attr,address")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
            ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at")"), ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at")"),
            ZN_FIELD(Module, R"(jsonapi:"attr,module")"), ZN_FIELD(Provider, R"(jsonapi:"attr,provider")"),
            ZN_FIELD(ProviderType, R"(jsonapi:"attr,provider-type")"),
            ZN_FIELD(ModifiedByStateVersionID, R"(jsonapi:"attr,modified-by-state-version-id")"),
            ZN_FIELD(NameIndex, R"(jsonapi:"attr,name-index")"))
};
struct WorkspaceResourcesList {
  Ptr<zne::Pagination> Pagination;
  PtrList<WorkspaceResource> Items;
  ZN_FIELDS(WorkspaceResourcesList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};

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
  ZN_FIELDS(WorkspaceListOptions, ZN_EMBED(ListOptions, ""), ZN_FIELD(Search, R"(url:"search[name],omitempty")"),
            ZN_FIELD(Tags, R"(url:"search[tags],omitempty")"),
            ZN_FIELD(ExcludeTags, R"(url:"search[exclude-tags],omitempty")"),
            ZN_FIELD(WildcardName, R"(url:"search[wildcard-name],omitempty")"),
            ZN_FIELD(ProjectID, R"(url:"filter[project][id],omitempty")"),
            ZN_FIELD(CurrentRunStatus, R"(url:"filter[current-run][status],omitempty")"),
            ZN_FIELD(TagBindings, ""), ZN_FIELD(Include, R"(url:"include,omitempty")"),
            ZN_FIELD(Sort, R"(url:"sort,omitempty")"))
};
struct WorkspaceReadOptions {
  std::vector<std::string> Include;
  ZN_FIELDS(WorkspaceReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
};
struct RemoteStateConsumersListOptions {
  zne::ListOptions ListOptions;
  ZN_FIELDS(RemoteStateConsumersListOptions, ZN_EMBED(ListOptions, ""))
};
struct WorkspaceTagListOptions {
  zne::ListOptions ListOptions;
  OptText Query;
  ZN_FIELDS(WorkspaceTagListOptions, ZN_EMBED(ListOptions, ""), ZN_FIELD(Query, R"(url:"name,omitempty")"))
};
struct WorkspaceResourceListOptions {
  zne::ListOptions ListOptions;
  ZN_FIELDS(WorkspaceResourceListOptions, ZN_EMBED(ListOptions, ""))
};

// Plain JSON objects inside workspace bodies.
struct VCSRepoOptions {
  OptText Branch, Identifier;
  OptBool IngressSubmodules;
  OptText OAuthTokenID, TagsRegex, GHAInstallationID;
  ZN_FIELDS(VCSRepoOptions, ZN_FIELD(Branch, R"(json:"branch,omitempty")"),
            ZN_FIELD(Identifier, R"(json:"identifier,omitempty")"),
            ZN_FIELD(IngressSubmodules, R"(json:"ingress-submodules,omitempty")"),
            ZN_FIELD(OAuthTokenID, R"(json:"oauth-token-id,omitempty")"),
            ZN_FIELD(TagsRegex, R"(json:"tags-regex,omitempty")"),
            ZN_FIELD(GHAInstallationID, R"(json:"github-app-installation-id,omitempty")"))
};
struct WorkspaceSettingOverwritesOptions {
  OptBool ExecutionMode;
  OptBool AgentPool;
  ZN_FIELDS(WorkspaceSettingOverwritesOptions, ZN_FIELD(ExecutionMode, R"(json:"execution-mode,omitempty")"),
            ZN_FIELD(AgentPool, R"(json:"agent-pool,omitempty")"))
};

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
  ZN_FIELDS(WorkspaceCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,workspaces")"),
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
            ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Operations, R"(jsonapi:"attr,operations,omitempty")"),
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
};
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
  ZN_FIELDS(WorkspaceUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,workspaces")"),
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
};
struct WorkspaceLockOptions {  // no primary member: the document names an empty type
  OptText Reason;
  ZN_FIELDS(WorkspaceLockOptions, ZN_FIELD(Reason, R"(jsonapi:"attr,reason,omitempty")"))
};
struct WorkspaceAssignSSHKeyOptions {
  std::string Type;
  OptText SSHKeyID;
  ZN_FIELDS(WorkspaceAssignSSHKeyOptions, ZN_FIELD(Type, R"(jsonapi:"primary,workspaces")"),
            ZN_FIELD(SSHKeyID, R"(jsonapi:"attr,id")"))
};
struct WorkspaceAddRemoteStateConsumersOptions {
  std::optional<PtrList<Workspace>> Workspaces;
  ZN_FIELDS(WorkspaceAddRemoteStateConsumersOptions, ZN_FIELD(Workspaces, ""))
};
using WorkspaceRemoveRemoteStateConsumersOptions = WorkspaceAddRemoteStateConsumersOptions;
using WorkspaceUpdateRemoteStateConsumersOptions = WorkspaceAddRemoteStateConsumersOptions;
struct WorkspaceAddTagsOptions {
  PtrList<Tag> Tags;
  ZN_FIELDS(WorkspaceAddTagsOptions, ZN_FIELD(Tags, ""))
};
using WorkspaceRemoveTagsOptions = WorkspaceAddTagsOptions;
struct WorkspaceAddTagBindingsOptions {
  PtrList<TagBinding> TagBindings;
  ZN_FIELDS(WorkspaceAddTagBindingsOptions, ZN_FIELD(TagBindings, ""))
};

// ---- Variables and variable sets.

struct Variable {
  std::string ID, Key, Value, Description;
  CategoryType Category;
  bool OZM = false;
  bool Sensitive = false;
  std::string VersionID;
  Ptr<zne::Workspace> Workspace;
  ZN_FIELDS(Variable, ZN_FIELD(ID, R"(jsonapi:"primary,vars")"), ZN_FIELD(Key, R"(jsonapi:"attr,key")"),
            ZN_FIELD(Value, R"(jsonapi:"attr,value")"), ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
            ZN_FIELD(Category, R"(jsonapi:"attr,category")"), ZN_FIELD(OZM, R"(jsonapi:"attr,ozm")"),
            ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"), ZN_FIELD(VersionID, R"(jsonapi:"attr,version-id")"),
            ZN_FIELD(Workspace, R"(jsonapi:"relation,configurable")"))
};
struct VariableSetVariable {
  std::string ID, Key, Value, Description;
  CategoryType Category;
  bool OZM = false;
  bool Sensitive = false;
  std::string VersionID;
  Ptr<zne::VariableSet> VariableSet;
  ZN_FIELDS(VariableSetVariable, ZN_FIELD(ID, R"(jsonapi:"primary,vars")"), ZN_FIELD(Key, R"(jsonapi:"attr,key")"),
            ZN_FIELD(Value, R"(jsonapi:"attr,value")"), ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
            ZN_FIELD(Category, R"(jsonapi:"attr,category")"), ZN_FIELD(OZM, R"(jsonapi:"attr,ozm")"),
            ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"), ZN_FIELD(VersionID, R"(jsonapi:"attr,version-id")"),
            ZN_FIELD(VariableSet, R"(jsonapi:"relation,varset")"))
};
// The owner of a variable set.
struct Parent {
  Ptr<zne::Organization> Organization;
  Ptr<zne::Project> Project;
  ZN_FIELDS(Parent, ZN_FIELD(Organization, ""), ZN_FIELD(Project, ""))
};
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
  ZN_FIELDS(VariableSet, ZN_FIELD(ID, R"(jsonapi:"primary,varsets")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description")"), ZN_FIELD(Global, R"(jsonapi:"attr,global")"),
            ZN_FIELD(Priority, R"(jsonapi:"attr,priority")"),
            ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
            ZN_FIELD(Parent, R"(jsonapi:"polyrelation,parent")"),
            ZN_FIELD(Workspaces, R"(jsonapi:"relation,workspaces,omitempty")"),
            ZN_FIELD(Projects, R"(jsonapi:"relation,projects,omitempty")"),
            ZN_FIELD(Stacks, R"(jsonapi:"relation,stacks,omitempty")"),
            ZN_FIELD(Variables, R"(jsonapi:"relation,vars,omitempty")"))
};
struct VariableList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Variable> Items;
  ZN_FIELDS(VariableList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct VariableSetList {
  Ptr<zne::Pagination> Pagination;
  PtrList<VariableSet> Items;
  ZN_FIELDS(VariableSetList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct VariableSetVariableList {
  Ptr<zne::Pagination> Pagination;
  PtrList<VariableSetVariable> Items;
  ZN_FIELDS(VariableSetVariableList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct VariableListOptions {
  zne::ListOptions ListOptions;
  ZN_FIELDS(VariableListOptions, ZN_EMBED(ListOptions, ""))
};
using VariableSetVariableListOptions = VariableListOptions;
struct VariableSetListOptions {
  zne::ListOptions ListOptions;
  std::string Include;  // always sent, empty when not set
  std::string Query;
  ZN_FIELDS(VariableSetListOptions, ZN_EMBED(ListOptions, ""), ZN_FIELD(Include, R"(url:"include")"),
            ZN_FIELD(Query, R"(url:"q,omitempty")"))
};
struct VariableSetReadOptions {
  std::optional<std::vector<std::string>> Include;
  ZN_FIELDS(VariableSetReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
};

struct VariableCreateOptions {
  std::string Type;
  OptText Key, Value, Description;
  std::optional<CategoryType> Category;
  OptBool OZM, Sensitive;
  ZN_FIELDS(VariableCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,vars")"), ZN_FIELD(Key, R"(jsonapi:"attr,key")"),
            ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
            ZN_FIELD(Category, R"(jsonapi:"attr,category")"), ZN_FIELD(OZM, R"(jsonapi:"attr,ozm,omitempty")"),
            ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive,omitempty")"))
};
using VariableSetVariableCreateOptions = VariableCreateOptions;
struct VariableUpdateOptions {
  std::string Type;
  OptText Key, Value, Description;
  std::optional<CategoryType> Category;
  OptBool OZM, Sensitive;
  ZN_FIELDS(VariableUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,vars")"),
            ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
            ZN_FIELD(Category, R"(jsonapi:"attr,category,omitempty")"),
            ZN_FIELD(OZM, R"(jsonapi:"attr,ozm,omitempty")"), ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive,omitempty")"))
};
struct VariableSetVariableUpdateOptions {  // a variable set's variable keeps its category
  std::string Type;
  OptText Key, Value, Description;
  OptBool OZM, Sensitive;
  ZN_FIELDS(VariableSetVariableUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,vars")"),
            ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
            ZN_FIELD(OZM, R"(jsonapi:"attr,ozm,omitempty")"), ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive,omitempty")"))
};
struct VariableSetCreateOptions {
  std::string Type;
  OptText Name, Description;
  OptBool Global, Priority;
  Ptr<zne::Parent> Parent;
  ZN_FIELDS(VariableSetCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
            ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
            ZN_FIELD(Global, R"(jsonapi:"attr,global,omitempty")"),
            ZN_FIELD(Priority, R"(jsonapi:"attr,priority,omitempty")"),
            ZN_FIELD(Parent, R"(jsonapi:"polyrelation,parent")"))
};
struct VariableSetUpdateOptions {
  std::string Type;
  OptText Name, Description;
  OptBool Global, Priority;
  ZN_FIELDS(VariableSetUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
            ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
            ZN_FIELD(Global, R"(jsonapi:"attr,global,omitempty")"),
            ZN_FIELD(Priority, R"(jsonapi:"attr,priority,omitempty")"))
};
struct VariableSetUpdateWorkspacesOptions {
  std::string Type;
  std::optional<PtrList<zne::Workspace>> Workspaces;
  ZN_FIELDS(VariableSetUpdateWorkspacesOptions, ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
            ZN_FIELD(Workspaces, R"(jsonapi:"relation,workspaces")"))
};
struct VariableSetUpdateStacksOptions {
  std::string Type;
  std::optional<PtrList<zne::Stack>> Stacks;
  ZN_FIELDS(VariableSetUpdateStacksOptions, ZN_FIELD(Type, R"(jsonapi:"primary,varsets")"),
            ZN_FIELD(Stacks, R"(jsonapi:"relation,stacks")"))
};
struct VariableSetApplyToWorkspacesOptions {
  PtrList<zne::Workspace> Workspaces;
  ZN_FIELDS(VariableSetApplyToWorkspacesOptions, ZN_FIELD(Workspaces, ""))
};
using VariableSetRemoveFromWorkspacesOptions = VariableSetApplyToWorkspacesOptions;
struct VariableSetApplyToProjectsOptions {
  PtrList<zne::Project> Projects;
  ZN_FIELDS(VariableSetApplyToProjectsOptions, ZN_FIELD(Projects, ""))
};
using VariableSetRemoveFromProjectsOptions = VariableSetApplyToProjectsOptions;
struct VariableSetApplyToStacksOptions {
  PtrList<zne::Stack> Stacks;
  ZN_FIELDS(VariableSetApplyToStacksOptions, ZN_FIELD(Stacks, ""))
};
using VariableSetRemoveFromStacksOptions = VariableSetApplyToStacksOptions;

// ---- State versions.

struct StateVersionModuleRoot {
  int NullResource = 0;
  int ZarnithRemoteState = 0;
  ZN_FIELDS(StateVersionModuleRoot, ZN_FIELD(NullResource, R"(jsonapi:"attr,null-resource")"),
            ZN_FIELD(ZarnithRemoteState, R"(jsonapi:"attr,data.zarnith-remote-state")"))
};
struct StateVersionModules {
  Ptr<StateVersionModuleRoot> Root;
  ZN_FIELDS(StateVersionModules, ZN_FIELD(Root, R"(jsonapi:"attr,root")"))
};
struct ProviderData {  // plain JSON keys
  int NullResource = 0;
  int ZarnithRemoteState = 0;
  ZN_FIELDS(ProviderData, ZN_FIELD(NullResource, R"(json:"null-resource")"),
            ZN_FIELD(ZarnithRemoteState, R"(json:"data.zarnith-remote-state")"))
};
struct StateVersionProviders {
  Ptr<ProviderData> Data;
  ZN_FIELDS(StateVersionProviders, ZN_FIELD(Data, R"(jsonapi:"attr,provider[map]string")"))
};
struct StateVersionResources {
  std::string Name;
  int Count = 0;
  std::string Type, Module, Provider;
  ZN_FIELDS(StateVersionResources, ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Count, R"(jsonapi:"attr,count")"),
            ZN_FIELD(Type, R"(jsonapi:"attr,type")"), ZN_FIELD(Module, R"(jsonapi:"attr,module")"),
            ZN_FIELD(Provider, R"(jsonapi:"attr,provider")"))
};
struct StateVersionOutput {
  std::string ID, Name;
  bool Sensitive = false;
  std::string Type;
  base::json::Value Value;
  base::json::Value DetailedType;
  ZN_FIELDS(StateVersionOutput, ZN_FIELD(ID, R"(jsonapi:"primary,state-version-outputs")"),
            ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"),
            ZN_FIELD(Type, R"(jsonapi:"attr,type")"), ZN_FIELD(Value, R"(jsonapi:"attr,value")"),
            ZN_FIELD(DetailedType, R"(jsonapi:"attr,detailed-type")"))
};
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
  ZN_FIELDS(zne::StateVersion, ZN_FIELD(ID, R"(jsonapi:"primary,state-versions")"),
            ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
            ZN_FIELD(DownloadURL, R"(jsonapi:"attr,hosted-state-download-url")"),
            ZN_FIELD(UploadURL, R"(jsonapi:"attr,hosted-state-upload-url")"),
            ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
            ZN_FIELD(JSONUploadURL, R"(jsonapi:"attr,hosted-json-state-upload-url")"),
            ZN_FIELD(JSONDownloadURL, R"(jsonapi:"attr,hosted-json-state-download-url")"),
            ZN_FIELD(Serial, R"(jsonapi:"attr,serial")"), ZN_FIELD(VCSCommitSHA, R"(jsonapi:"attr,vcs-commit-sha")"),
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
};
struct StateVersionList {
  Ptr<zne::Pagination> Pagination;
  PtrList<StateVersion> Items;
  ZN_FIELDS(StateVersionList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct StateVersionOutputsList {
  Ptr<zne::Pagination> Pagination;
  PtrList<StateVersionOutput> Items;
  ZN_FIELDS(StateVersionOutputsList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct StateVersionListOptions {
  zne::ListOptions ListOptions;
  std::string Organization;
  std::string Workspace;
  ZN_FIELDS(StateVersionListOptions, ZN_EMBED(ListOptions, ""),
            ZN_FIELD(Organization, R"(url:"filter[organization][name]")"),
            ZN_FIELD(Workspace, R"(url:"filter[workspace][name]")"))
};
struct StateVersionReadOptions {
  std::vector<std::string> Include;
  ZN_FIELDS(StateVersionReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
};
using StateVersionCurrentOptions = StateVersionReadOptions;
struct StateVersionOutputsListOptions {
  zne::ListOptions ListOptions;
  ZN_FIELDS(StateVersionOutputsListOptions, ZN_EMBED(ListOptions, ""))
};
struct StateVersionCreateOptions {
  std::string Type;
  OptText Lineage, MD5;
  std::optional<int64_t> Serial;
  OptText State;
  OptBool Force;
  Ptr<zne::Run> Run;
  OptText JSONState, JSONStateOutputs;
  ZN_FIELDS(StateVersionCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,state-versions")"),
            ZN_FIELD(Lineage, R"(jsonapi:"attr,lineage,omitempty")"), ZN_FIELD(MD5, R"(jsonapi:"attr,md5")"),
            ZN_FIELD(Serial, R"(jsonapi:"attr,serial")"), ZN_FIELD(State, R"(jsonapi:"attr,state,omitempty")"),
            ZN_FIELD(Force, R"(jsonapi:"attr,force,omitempty")"), ZN_FIELD(Run, R"(jsonapi:"relation,run,omitempty")"),
            ZN_FIELD(JSONState, R"(jsonapi:"attr,json-state,omitempty")"),
            ZN_FIELD(JSONStateOutputs, R"(jsonapi:"attr,json-state-outputs,omitempty")"))
};
struct StateVersionUploadOptions {
  StateVersionCreateOptions CreateOptions;  // embedded
  OptText RawState;                          // the state file's bytes
  OptText RawJSONState;                      // the state in its JSON form
};

// ---- Stacks.

struct StackVCSRepo {
  std::string Identifier, Branch, GHAInstallationID, OAuthTokenID;
  ZN_FIELDS(StackVCSRepo, ZN_FIELD(Identifier, R"(jsonapi:"attr,identifier")"),
            ZN_FIELD(Branch, R"(jsonapi:"attr,branch,omitempty")"),
            ZN_FIELD(GHAInstallationID, R"(jsonapi:"attr,github-app-installation-id,omitempty")"),
            ZN_FIELD(OAuthTokenID, R"(jsonapi:"attr,oauth-token-id,omitempty")"))
};
struct StackVCSRepoOptions {  // plain JSON
  std::string Identifier, Branch, GHAInstallationID, OAuthTokenID;
  ZN_FIELDS(StackVCSRepoOptions, ZN_FIELD(Identifier, R"(json:"identifier")"),
            ZN_FIELD(Branch, R"(json:"branch,omitempty")"),
            ZN_FIELD(GHAInstallationID, R"(json:"github-app-installation-id,omitempty")"),
            ZN_FIELD(OAuthTokenID, R"(json:"oauth-token-id,omitempty")"))
};
struct Stack {
  std::string ID, Name, Description;
  Ptr<StackVCSRepo> VCSRepo;
  bool SpeculativeEnabled = false;
  base::Time CreatedAt, UpdatedAt;
  int UpstreamCount = 0, DownstreamCount = 0, InputsCount = 0, OutputsCount = 0;
  Ptr<zne::Project> Project;
  Ptr<zne::AgentPool> AgentPool;
  Ptr<StackConfiguration> LatestStackConfiguration;
  ZN_FIELDS(Stack, ZN_FIELD(ID, R"(jsonapi:"primary,stacks")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description")"), ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"),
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
};
struct StackList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Stack> Items;
  ZN_FIELDS(StackList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
struct StackListOptions {
  zne::ListOptions ListOptions;
  std::string ProjectID;
  StackSortColumn Sort;
  std::string SearchByName;
  ZN_FIELDS(StackListOptions, ZN_EMBED(ListOptions, ""), ZN_FIELD(ProjectID, R"(url:"filter[project][id],omitempty")"),
            ZN_FIELD(Sort, R"(url:"sort,omitempty")"), ZN_FIELD(SearchByName, R"(url:"search[name],omitempty")"))
};
struct StackCreateOptions {
  std::string Type;
  std::string Name;
  OptText Description;
  Ptr<StackVCSRepoOptions> VCSRepo;
  Ptr<zne::Project> Project;
  Ptr<zne::AgentPool> AgentPool;
  ZN_FIELDS(StackCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,stacks")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
            ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"), ZN_FIELD(Project, R"(jsonapi:"relation,project")"),
            ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"))
};
struct StackUpdateOptions {  // no primary member: the document names an empty type
  OptText Name, Description;
  Ptr<StackVCSRepoOptions> VCSRepo;
  Ptr<zne::AgentPool> AgentPool;
  ZN_FIELDS(StackUpdateOptions, ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
            ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
            ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"), ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"))
};

// One report of a status poller.
struct WaitForStatusResult {
  std::string ID;
  std::string Status;
  int ReadAttempts = 0;
  base::Error Error;
  bool Quit = false;
};

}  // namespace zne
