// The records of the organization families: data retention policies,
// organizations with their capacity and entitlements, tags and tag
// bindings, projects and the VCS connections (OAuth clients and tokens,
// GitHub App installations).
#pragma once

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
using AuthPolicyType = std::string;
using ServiceProviderType = std::string;

// Declared further down; records before them relate to them.
struct Project;
// OAuthClient holds a list of these and OAuthToken points back to its client, so one of the two
// has to be declared ahead.
struct OAuthToken;

// Records of other families that these relate to.
struct AgentPool;
// Organization names this type through a Ptr, so a declaration is enough here. Code that looks
// inside needs the full definition.
struct HYOKConfiguration;
// Used as the item type of RunQueue.
struct Run;

// ---- Data retention policies.

struct DataRetentionPolicy {
  // The primary tag marks the resource's id and also names its JSON:API type, here
  // data-retention-policies.
  std::string ID;
  int DeleteOlderThanNDays = 0;
  // Pairs with the ZN_DEFINE_FIELDS after the struct. A new member must be added to that list as
  // well, or the field table will not know of it.
  ZN_DECLARE_FIELDS();
};
// The legacy form. Its type name differs from the two newer forms below, which is how a reply can
// tell the three apart.
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicy, ZN_FIELD(ID, R"(jsonapi:"primary,data-retention-policies")"),
                 ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
struct DataRetentionPolicyDeleteOlder {
  std::string ID;
  // Same attribute name as in the legacy record, so the day count can be carried from one form to
  // the other unchanged.
  int DeleteOlderThanNDays = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicyDeleteOlder,
                 ZN_FIELD(ID, R"(jsonapi:"primary,data-retention-policy-delete-olders")"),
                 ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
struct DataRetentionPolicyDontDelete {
  // An id is all there is: the resource type itself says that nothing is to be deleted, so there
  // is no day count.
  std::string ID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicyDontDelete,
                 ZN_FIELD(ID, R"(jsonapi:"primary,data-retention-policy-dont-deletes")"))
// Filled from the polymorphic relation "data-retention-policy".
struct DataRetentionPolicyChoice {
  // The zne:: prefix is needed because the member has the same name as its type, and inside the
  // struct the bare name would mean the member.
  Ptr<zne::DataRetentionPolicy> DataRetentionPolicy;
  Ptr<zne::DataRetentionPolicyDeleteOlder> DataRetentionPolicyDeleteOlder;
  Ptr<zne::DataRetentionPolicyDontDelete> DataRetentionPolicyDontDelete;
  // True when at least one form is set; a choice with just the don't-delete form counts as
  // populated. It does not check that a single form is set.
  bool IsPopulated() const {
    return DataRetentionPolicy || DataRetentionPolicyDeleteOlder || DataRetentionPolicyDontDelete;
  }
  ZN_DECLARE_FIELDS();
};
// The tags are empty because these members are alternatives, not attributes of their own. The
// relation that holds the choice carries the JSON:API name.
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicyChoice, ZN_FIELD(DataRetentionPolicy, ""),
                 ZN_FIELD(DataRetentionPolicyDeleteOlder, ""), ZN_FIELD(DataRetentionPolicyDontDelete, ""))
// The legacy form of a choice: the legacy record itself, one made from the
// delete-older form, or none.
Ptr<DataRetentionPolicy> ConvertToLegacyStruct(const Ptr<DataRetentionPolicyChoice>& choice);

struct DataRetentionPolicySetOptions {
  // Occupies the primary slot so that the tag can state the resource type. The type name comes
  // from the tag, not from this text.
  std::string Type;
  // A plain int with no omitempty in its tag, so 0 is a value like any other and not a sign that
  // the count was left unset.
  int DeleteOlderThanNDays = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicySetOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,data-retention-policies")"),
                 ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
struct DataRetentionPolicyDeleteOlderSetOptions {
  // The three set options differ in the type name of this tag, which tells the service which kind
  // of policy is meant.
  std::string Type;
  int DeleteOlderThanNDays = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicyDeleteOlderSetOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,data-retention-policy-delete-olders")"),
                 ZN_FIELD(DeleteOlderThanNDays, R"(jsonapi:"attr,delete-older-than-n-days")"))
struct DataRetentionPolicyDontDeleteSetOptions {
  // No further member is needed, as the resource type states the whole policy.
  std::string Type;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, DataRetentionPolicyDontDeleteSetOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,data-retention-policy-dont-deletes")"))

// ---- Organizations.

struct OrganizationPermissions {
  // Flags start false, so a permission that the reply does not mention reads as not granted.
  bool CanCreateTeam = false, CanCreateWorkspace = false, CanCreateWorkspaceMigration = false,
       CanDeployNoCodeModules = false, CanDestroy = false, CanManageAuditing = false, CanManageNoCodeModules = false,
       CanManageRunTasks = false, CanTraverse = false, CanUpdate = false, CanUpdateAPIToken = false,
       CanUpdateOAuth = false, CanUpdateVardix = false, CanUpdateHYOKConfiguration = false,
       CanViewHYOKFeatureInfo = false, CanEnableStacks = false, CanCreateProject = false;
  ZN_DECLARE_FIELDS();
};
// Names are mapped by hand, and acronyms do not split letter by letter: CanUpdateOAuth is
// can-update-oauth and CanUpdateAPIToken is can-update-api-token.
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
  // The organization's name is its JSON:API id, which is why the record has no ID member. The
  // create and update options send the name as an ordinary attribute instead.
  std::string Name;
  bool AssessmentsEnforced = false;
  AuthPolicyType CollaboratorAuthPolicy;
  bool CostEstimationEnabled = false;
  // Tagged iso8601, so it travels as date text and not as a number. TrialExpiresAt is handled the
  // same way.
  base::Time CreatedAt;
  std::string DefaultExecutionMode;
  std::string Email;
  // A separate attribute; the primary slot belongs to Name, so this is not the id of the resource.
  std::string ExternalID;
  bool IsUnified = false;
  std::string OwnersTeamSAMLRoleID;
  // A nested object sent as an attribute, not a relation. It is a pointer, so test it before
  // reading a flag.
  Ptr<OrganizationPermissions> Permissions;
  bool SAMLEnabled = false;
  bool StacksEnabled = false;
  // A plain int: an absent value and a real 0 look the same here. The create and update options
  // use OptInt to keep the two apart.
  int SessionRemember = 0;
  int SessionTimeout = 0;
  base::Time TrialExpiresAt;
  bool TwoFactorConformant = false;
  bool SendPassingStatusesForUntriggeredSpeculativePlans = false;
  int RemainingTestableCount = 0;
  bool SpeculativePlanManagementEnabled = false;
  bool EnforceHYOK = false;
  // Optional, unlike the flags around it: unset means the reply gave no value, which is different
  // from false. Test it before use.
  OptBool UserTokensEnabled;
  bool AggregatedCommitStatusEnabled = false;
  bool AllowForceDeleteWorkspaces = false;
  // Relations are pointers and can be null. Project is defined further down in this header, so its
  // members are not usable at this point.
  Ptr<Project> DefaultProject;
  Ptr<AgentPool> DefaultAgentPool;
  // Null when the organization has no such relation in the reply.
  Ptr<HYOKConfiguration> PrimaryHYOKConfiguration;
  // Its empty tag keeps it out of the JSON:API mapping, so decoding alone leaves it null.
  Ptr<zne::DataRetentionPolicy> DataRetentionPolicy;  // derived after a read
  // This is the member that the data-retention-policy relation fills; the resource type in the
  // reply decides which of its three pointers is set.
  Ptr<zne::DataRetentionPolicyChoice> DataRetentionPolicyChoice;
  ZN_DECLARE_FIELDS();
};
// Keep this list in step with the struct. The string in each tag is the service's name and must
// not change when a member is renamed.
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
  // A pointer, so a list can exist without paging data; test it before reading a page number.
  Ptr<zne::Pagination> Pagination;
  PtrList<Organization> Items;
  ZN_DECLARE_FIELDS();
};
// ZN_EMBED makes the pagination part of the list itself, not a named member. Both tags are empty,
// as a list is not a JSON:API resource with attributes.
ZN_DEFINE_FIELDS(zne_records, OrganizationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct OrganizationListOptions {
  // Embedded, so the paging parameters stand beside q in the query and are not nested under a
  // ListOptions key.
  zne::ListOptions ListOptions;
  // Sent as q. omitempty drops an empty text, so an unset search adds no parameter.
  std::string Query;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OrganizationListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Query, R"(url:"q,omitempty")"))
struct OrganizationReadOptions {
  // Names of related resources to return with the organization; an empty list adds no parameter.
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OrganizationReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))

struct OrganizationCreateOptions {
  // Leave this alone when filling the options: the resource type is stated by the tag below.
  std::string Type;
  // Optional in type, yet its tag has no omitempty, and the same holds for Email. These are the
  // two values a create is expected to carry.
  OptText Name;
  OptBool AssessmentsEnforced;
  OptText Email;
  // Unset leaves the attribute out of the request, while a set 0 is sent as 0.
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
  // Can be sent on create and update, but Organization has no member for it, so a read does not
  // show the value.
  OptBool RegistryMonorepoSupportEnabled;
  OptBool UserTokensEnabled;
  ZN_DECLARE_FIELDS();
};
// Apart from Type, Name and Email, every field here has omitempty, so a request holds just the
// settings the caller has set.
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
  // The organization to change is named by the caller in the request, not by this member.
  std::string Type;
  // Sent as the name attribute, so setting it asks for a rename. Unset, it is dropped, which the
  // create options do not do.
  OptText Name;
  // Setting false and leaving the option unset are different requests: the first sends false, the
  // second sends nothing.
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
  // Present here but not in the create options, so a default pool is set by an update. It goes out
  // as a relation and not as an attribute.
  Ptr<AgentPool> DefaultAgentPool;
  OptBool EnforceHYOK;
  OptBool StacksEnabled;
  OptBool RegistryMonorepoSupportEnabled;
  OptBool UserTokensEnabled;
  ZN_DECLARE_FIELDS();
};
// Every field but Type has omitempty, Name and Email included, which makes this a partial change:
// an untouched record sends no attribute.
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
  // The primary slot, holding text and not a pointer to an Organization record, although other
  // structs use that name for a relation.
  std::string Organization;
  // Counts for the whole organization. Being plain ints, they read 0 when the reply leaves them
  // out.
  int Pending = 0;
  int Running = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, Capacity, ZN_FIELD(Organization, R"(jsonapi:"primary,organization-capacity")"),
                 ZN_FIELD(Pending, R"(jsonapi:"attr,pending")"), ZN_FIELD(Running, R"(jsonapi:"attr,running")"))

struct Entitlements {
  // The id of the entitlement set, a resource of its own and not the organization's name.
  std::string ID;
  // Starts false, so a feature that the reply does not list reads as not entitled.
  bool Agents = false, AuditLogging = false, CostEstimation = false, GlobalRunTasks = false, Operations = false,
       PrivateModuleRegistry = false, PrivateRunTasks = false, RunTasks = false, SSO = false, Vardix = false,
       StateStorage = false, Teams = false, VCSIntegrations = false, MarquenActions = false,
       MarquenTemplatesAndAddons = false;
  ZN_DECLARE_FIELDS();
};
// VCSIntegrations and SSO show the naming rule for acronyms: vcs-integrations and sso, each
// acronym kept as one word.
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
  // Run is declared but not defined in this header, so code that walks the items must include its
  // definition.
  PtrList<Run> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, RunQueue, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct ReadRunQueueOptions {
  // The queue read takes paging and nothing else; there is no filter or include.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ReadRunQueueOptions, ZN_EMBED(ListOptions, ""))

// ---- Tags and tag bindings.

struct Tag {
  // A tag has an id and a single name. The key and value pairs are TagBinding below, a different
  // resource type.
  std::string ID;
  std::string Name;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, Tag, ZN_FIELD(ID, R"(jsonapi:"primary,tags")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"))
struct TagList {
  // Null when no paging data came with the list.
  Ptr<zne::Pagination> Pagination;
  PtrList<Tag> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, TagList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct TagBinding {
  std::string ID;
  // Tagged without omitempty, so a binding goes out with its key even when the value is empty.
  std::string Key;
  // An empty value is dropped by omitempty: a binding of key "env" with no value sends just the
  // key.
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
  // Its type is effective-tag-bindings, so it does not decode as a TagBinding although the key and
  // value match. Project relates to this kind when read and to TagBinding when written.
  std::string ID;
  std::string Key;
  std::string Value;
  // Filled from the resource's links object, not from its attributes. It is an open map, so look a
  // key up before relying on it.
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, EffectiveTagBinding, ZN_FIELD(ID, R"(jsonapi:"primary,effective-tag-bindings")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
struct EffectiveTagBindingList {
  Ptr<zne::Pagination> Pagination;
  // Items are the effective kind; this list cannot stand in for a TagBindingList.
  PtrList<EffectiveTagBinding> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, EffectiveTagBindingList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))

// ---- Projects.

struct ProjectSettingOverwrites {
  // A flag, not a mode: its JSON name default-execution-mode is also used in Project for the
  // mode's text, but inside setting-overwrites it holds true or false.
  OptBool ExecutionMode;
  // Likewise a flag about the default agent pool and not a reference to one. Unset, true and false
  // are three different states.
  OptBool AgentPool;
  ZN_DECLARE_FIELDS();
};
// Neither tag has omitempty, so leaving one flag unset is not a request to drop it from the
// object.
ZN_DEFINE_FIELDS(zne_records, ProjectSettingOverwrites,
                 ZN_FIELD(ExecutionMode, R"(jsonapi:"attr,default-execution-mode")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"attr,default-agent-pool")"))

struct Project {
  std::string ID;
  // Can tell three states apart: not given, given as null and given as text. A plain optional
  // would merge the first two.
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  // The mode as text; whether the project sets it for itself is told by SettingOverwrites.
  std::string DefaultExecutionMode;
  std::string Description;
  bool IsUnified = false;
  std::string Name;
  // A pointer to a nested object sent as an attribute; check it for null before reading either
  // flag.
  Ptr<ProjectSettingOverwrites> SettingOverwrites;
  Ptr<AgentPool> DefaultAgentPool;
  // Uses the effective record with its links. The create and update options take plain TagBinding
  // records in their place.
  PtrList<EffectiveTagBinding> EffectiveTagBindings;
  // Qualified because the member hides the type name. This is the far end of Organization's
  // DefaultProject, so the two records can refer to each other.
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
  // Also null when paging data is absent; the items can be used without it.
  Ptr<zne::Pagination> Pagination;
  PtrList<Project> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ProjectList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct ProjectListOptions {
  zne::ListOptions ListOptions;
  // Goes out as filter[names], a plural key, though this member holds one text.
  std::string Name;
  // A separate parameter from Name, so both can be given in one request.
  std::string Query;
  // No query tag: sent as the tag-binding filters. The query encoder also
  // writes the bindings once more under the field's own name; that key
  // looks redundant but is kept, since the service may rely on it.
  PtrList<TagBinding> TagBindings;
  // An empty list is left out of the query.
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
// Two lines need care when editing: ListOptions must stay embedded to keep its parameters at the
// top level, and TagBindings has an empty tag on purpose, as told above.
ZN_DEFINE_FIELDS(zne_records, ProjectListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Name, R"(url:"filter[names],omitempty")"), ZN_FIELD(Query, R"(url:"q,omitempty")"),
                 ZN_FIELD(TagBindings, ""), ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct ProjectReadOptions {
  // The same parameter as in the list options, for a read of one project.
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ProjectReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct ProjectCreateOptions {
  std::string Type;
  // Plain text with no omitempty, so it is part of every create request, even when the caller has
  // left it empty. The update options make it optional.
  std::string Name;
  OptText Description;
  // Sent as a relation named tag-bindings, whereas Project reads back effective-tag-bindings. An
  // empty list is omitted.
  PtrList<TagBinding> TagBindings;
  // Not given sends nothing, while null is sent as null, so a caller can ask for no duration
  // explicitly.
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  OptText DefaultExecutionMode;
  // The pool's id as an attribute. Project returns the pool as a relation, so the two sides do not
  // share a field.
  OptText DefaultAgentPoolID;
  // Null leaves the whole object out; once set, both of its flags are in play.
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
  // The project's id is passed apart from the options; this member exists for the type in the tag.
  std::string Type;
  // Optional here: unset keeps the name out of the request.
  OptText Name;
  OptText Description;
  // omitempty drops an empty list, so an empty list sends the same request as an untouched one.
  PtrList<TagBinding> TagBindings;
  // Null is worth having on an update: it states that the duration is to have no value, which
  // leaving the member alone does not.
  jsonapi::NullableAttr<std::string> AutoDestroyActivityDuration;
  OptText DefaultExecutionMode;
  OptText DefaultAgentPoolID;
  Ptr<ProjectSettingOverwrites> SettingOverwrites;
  ZN_DECLARE_FIELDS();
};
// Matches the create list except for omitempty on Name, so a change to one list usually belongs in
// the other as well.
ZN_DEFINE_FIELDS(zne_records, ProjectUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,projects")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(TagBindings, R"(jsonapi:"relation,tag-bindings,omitempty")"),
                 ZN_FIELD(AutoDestroyActivityDuration, R"(jsonapi:"attr,auto-destroy-activity-duration,omitempty")"),
                 ZN_FIELD(DefaultExecutionMode, R"(jsonapi:"attr,default-execution-mode,omitempty")"),
                 ZN_FIELD(DefaultAgentPoolID, R"(jsonapi:"attr,default-agent-pool-id,omitempty")"),
                 ZN_FIELD(SettingOverwrites, R"(jsonapi:"attr,setting-overwrites,omitempty")"))
struct ProjectAddTagBindingsOptions {
  // Has no primary member and an empty tag, so the record is a holder for the list and not a
  // JSON:API resource itself.
  PtrList<TagBinding> TagBindings;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, ProjectAddTagBindingsOptions, ZN_FIELD(TagBindings, ""))

// ---- VCS connections.

struct OAuthClient {
  // The id that the OAuthClients calls take, in contrast to the ids of the tokens in OAuthTokens.
  std::string ID;
  std::string APIURL;
  std::string CallbackURL;
  std::string ConnectPath;
  base::Time CreatedAt;
  std::string HTTPURL;
  std::string Key;
  std::string RSAPublicKey;
  // Optional even on a read, so test it before use; the texts around it are plain and read empty
  // when absent.
  OptText Name;
  std::string Secret;
  // Holds the service's own word for the provider, as compared in the create check, for instance
  // "ado_server". ServiceProviderName is the display form and is not meant for comparing.
  ServiceProviderType ServiceProvider;
  std::string ServiceProviderName;
  // Unset and false are different: unset means the reply did not say.
  OptBool OrganizationScoped;
  Ptr<zne::Organization> Organization;
  // Each token may point back through its own OAuthClient member, so code that walks these records
  // must not follow both directions without a stop.
  PtrList<OAuthToken> OAuthTokens;
  // Qualified with zne:: because the member name hides the type name within the struct.
  Ptr<zne::AgentPool> AgentPool;
  // A plain list, so no projects and a reply without the relation look the same.
  PtrList<Project> Projects;
  ZN_DECLARE_FIELDS();
};
// Two tags differ from their member names: ServiceProviderName is service-provider-display-name,
// and HTTPURL is http-url, split between the two acronyms.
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
  // Embedded so that paging parameters and include sit side by side in the query.
  zne::ListOptions ListOptions;
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClientListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct OAuthClientReadOptions {
  // What separates ReadWithOptions from Read: with an empty list no include parameter is added.
  std::vector<std::string> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClientReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct OAuthClientCreateOptions {
  // The resource type is in the tag; the create check does not look at this member.
  std::string Type;
  OptText Name;
  // Required: the create check refuses an unset or empty text, and the same goes for HTTPURL.
  OptText APIURL;
  OptText HTTPURL;
  OptText Key;
  // Sent as oauth-token-string. Required unless the provider is bitbucket_server or
  // bitbucket_data_center.
  OptText OAuthToken;
  // Optional on create, where an empty list is omitted. The add and remove options wrap theirs in
  // an optional, as an empty list is an error there.
  PtrList<Project> Projects;
  // Accepted for the ado_server provider alone; with another provider a non-empty key gives
  // ErrUnsupportedPrivateKey.
  OptText PrivateKey;
  OptText Secret;
  OptText RSAPublicKey;
  // Must be set, as it decides which of the token and key rules apply.
  std::optional<ServiceProviderType> ServiceProvider;
  Ptr<zne::AgentPool> AgentPool;
  OptBool OrganizationScoped;
  ZN_DECLARE_FIELDS();
};
// Name, APIURL, HTTPURL and ServiceProvider have no omitempty. The last three are also the ones
// the local check insists on; Name is not checked.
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
  // There is no member for the URLs, the provider or the projects: the first two are fixed by this
  // interface after creation, and projects change through AddProjects and RemoveProjects.
  std::string Type;
  OptText Name;
  OptText Key;
  OptText Secret;
  OptText RSAPublicKey;
  // Same wire name as on create, oauth-token-string, but no rule ties it to the provider here.
  OptText OAuthToken;
  Ptr<zne::AgentPool> AgentPool;
  OptBool OrganizationScoped;
  ZN_DECLARE_FIELDS();
};
// All values have omitempty, so just the set ones are sent.
ZN_DEFINE_FIELDS(zne_records, OAuthClientUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,oauth-clients")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"), ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"),
                 ZN_FIELD(Secret, R"(jsonapi:"attr,secret,omitempty")"),
                 ZN_FIELD(RSAPublicKey, R"(jsonapi:"attr,rsa-public-key,omitempty")"),
                 ZN_FIELD(OAuthToken, R"(jsonapi:"attr,oauth-token-string,omitempty")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool,omitempty")"),
                 ZN_FIELD(OrganizationScoped, R"(jsonapi:"attr,organization-scoped,omitempty")"))
// Absent and empty project sequences are told apart.
struct OAuthClientAddProjectsOptions {
  // Unset gives ErrRequiredProject and an empty list ErrRequiredProjects. A plain list could not
  // keep these two apart.
  std::optional<PtrList<Project>> Projects;
  ZN_DECLARE_FIELDS();
};
// The empty tag fits how the record is used: the service sends the list inside it as the body,
// never the record.
ZN_DEFINE_FIELDS(zne_records, OAuthClientAddProjectsOptions, ZN_FIELD(Projects, ""))
struct OAuthClientRemoveProjectsOptions {
  // The same shape and rules as the add options, kept as its own type so that the two calls cannot
  // be given each other's options.
  std::optional<PtrList<Project>> Projects;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthClientRemoveProjectsOptions, ZN_FIELD(Projects, ""))

struct OAuthToken {
  // The id for the OAuthTokens calls; UID is a separate attribute and does not address the token.
  std::string ID;
  std::string UID;
  base::Time CreatedAt;
  // Tells that a key is present. The record has no member for the key itself, which is write-only
  // through the update options.
  bool HasSSHKey = false;
  std::string ServiceProviderUser;
  // The client that the token belongs to; it can be null, so test it before following it.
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
  // Full token records, the same type that a single read returns.
  PtrList<OAuthToken> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthTokenList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct OAuthTokenListOptions {
  // Paging is all that can be asked for; tokens have no include parameter here.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthTokenListOptions, ZN_EMBED(ListOptions, ""))
struct OAuthTokenUpdateOptions {
  std::string Type;
  // Sent as ssh-key. Unset is dropped, so an update without it changes no key.
  OptText PrivateSSHKey;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, OAuthTokenUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,oauth-tokens")"),
                 ZN_FIELD(PrivateSSHKey, R"(jsonapi:"attr,ssh-key,omitempty")"))

struct GHAInstallation {
  // Optional text, unlike the plain ID of the other records here, so it must be tested before it
  // is passed to Read.
  OptText ID;
  OptText IconURL;
  // A number, distinct from ID: ID is the text id of this resource, while this comes from the
  // installation-id attribute.
  OptInt InstallationID;
  OptText InstallationType;
  OptText InstallationURL;
  OptText Name;
  ZN_DECLARE_FIELDS();
};
// No tag here has omitempty; the family has no create or update call, so the record is used for
// reading.
ZN_DEFINE_FIELDS(zne_records, GHAInstallation, ZN_FIELD(ID, R"(jsonapi:"primary,github-app-installations")"),
                 ZN_FIELD(IconURL, R"(jsonapi:"attr,icon-url")"),
                 ZN_FIELD(InstallationID, R"(jsonapi:"attr,installation-id")"),
                 ZN_FIELD(InstallationType, R"(jsonapi:"attr,installation-type")"),
                 ZN_FIELD(InstallationURL, R"(jsonapi:"attr,installation-url")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"))
struct GHAInstallationList {
  Ptr<zne::Pagination> Pagination;
  // Items carry optional fields throughout, so a listed installation may lack a name or an id.
  PtrList<GHAInstallation> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, GHAInstallationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct GHAInstallationListOptions {
  // The list has no filter beyond paging, and its path names no organization.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_records, GHAInstallationListOptions, ZN_EMBED(ListOptions, ""))

}  // namespace zne
