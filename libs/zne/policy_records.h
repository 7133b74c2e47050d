// The records of the notification, policy, policy-result and run-task
// families: what the service's documents fill and what their create and
// update operations send.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "libs/zne/pagination.h"
#include "libs/zne/record_common.h"

namespace zne {

// Records of other families that these relate to.
struct Organization;
// Held below only through Ptr and PtrList, so the declarations suffice here. Code that looks
// inside one of these records has to include the header that defines it.
struct Project;
struct Workspace;
struct VCSRepo;
struct VCSRepoOptions;
struct AgentPool;
struct Run;
struct Team;
struct User;

// Text types whose values are the service's; passed through unchanged
// unless a check names them.
using NotificationDestinationType = std::string;
using NotificationTriggerType = std::string;
using PolicyKind = std::string;
using EnforcementLevel = std::string;
using PolicySetIncludeOpt = std::string;
using PolicySetVersionSource = std::string;
using PolicySetVersionStatus = std::string;
using PolicyStatus = std::string;
using PolicyScope = std::string;
using PolicyCheckIncludeOpt = std::string;
using PolicyEvaluationStatus = std::string;
using TaskResultStatus = std::string;
using TaskEnforcementLevel = std::string;
using Stage = std::string;
using TaskStageStatus = std::string;
using RunTaskIncludeOpt = std::string;
using TaskStageIncludeOpt = std::string;

// Declared ahead because several records point at each other: PolicySet and PolicySetVersion,
// RunTask and WorkspaceRunTask, TaskStage and TaskResult. No order of definitions could satisfy
// both sides of such a pair.
struct Policy;
struct PolicySetVersion;
struct PolicyEvaluation;
struct WorkspaceRunTask;
struct TaskResult;

// ---- Notification configurations.

struct DeliveryResponse {
  // Code is text, not a number, so a comparison needs a string such as "200" rather than the
  // integer 200.
  std::string Body, Code;
  // One header name maps to a list of values, since an HTTP header may occur more than once in a
  // response. The map orders the names and compares them by exact case, so a lookup must use the
  // spelling that was received.
  std::map<std::string, std::vector<std::string>> Headers;
  base::Time SentAt;
  // Successful is text too, not a bool. Any non-empty or empty string can stand here, so it must
  // be compared with a value and cannot be used as a condition.
  std::string Successful, URL;
  ZN_DECLARE_FIELDS();
};
// This table, not the struct body, ties each member to its name in the document. A new member has
// no name there until it gets its own ZN_FIELD entry. The time format is part of the tag: this
// record uses rfc3339, while the created and updated times of the records below use iso8601.
ZN_DEFINE_FIELDS(zne_policy_records, DeliveryResponse, ZN_FIELD(Body, R"(jsonapi:"attr,body")"),
                 ZN_FIELD(Code, R"(jsonapi:"attr,code")"), ZN_FIELD(Headers, R"(jsonapi:"attr,headers")"),
                 ZN_FIELD(SentAt, R"(jsonapi:"attr,sent-at,rfc3339")"),
                 ZN_FIELD(Successful, R"(jsonapi:"attr,successful")"), ZN_FIELD(URL, R"(jsonapi:"attr,url")"))
// What a configuration reports on: a team or a workspace.
struct NotificationConfigurationSubscribableChoice {
  // The zne:: prefix is needed because the member bears the name of its type. An unqualified Team
  // would change its meaning within the struct, which C++ does not allow. The same holds wherever
  // a member below is named after its type.
  Ptr<zne::Team> Team;
  Ptr<zne::Workspace> Workspace;
  ZN_DECLARE_FIELDS();
};
// Both tags are empty because the alternatives have no names of their own in the document. The
// name comes from the polyrelation tag on the member that holds this choice.
ZN_DEFINE_FIELDS(zne_policy_records, NotificationConfigurationSubscribableChoice, ZN_FIELD(Team, ""),
                 ZN_FIELD(Workspace, ""))
struct NotificationConfiguration {
  std::string ID;
  base::Time CreatedAt;
  PtrList<DeliveryResponse> DeliveryResponses;
  NotificationDestinationType DestinationType;
  // A plain bool cannot tell a missing attribute from false; the initializer makes false the value
  // of a record that nothing has filled.
  bool Enabled = false;
  std::string Name, Token;
  // Plain strings here and NotificationTriggerType in the options are the same C++ type, since the
  // latter is an alias. Lists can be passed from one to the other without conversion.
  std::vector<std::string> Triggers;
  base::Time UpdatedAt;
  std::string URL;
  std::vector<std::string> EmailAddresses;
  Ptr<zne::Workspace> Subscribable;  // the older workspace-only form, filled from the choice when absent
  // Shares the relationship name "subscribable" with the member above, but is tagged polyrelation
  // because the target may be a team or a workspace. Code that handles teams has to look here, as
  // the older member can hold only a workspace.
  Ptr<NotificationConfigurationSubscribableChoice> SubscribableChoice;
  // Tagged as the "users" relationship, so its name in the document differs from the member's.
  // EmailAddresses, by contrast, is a list of plain texts among the attributes.
  PtrList<User> EmailUsers;
  ZN_DECLARE_FIELDS();
};
// Two entries carry the name "subscribable", one as a relation and one as a polyrelation. A change
// to that name has to be made in both, and in the create options as well.
ZN_DEFINE_FIELDS(zne_policy_records, NotificationConfiguration,
                 ZN_FIELD(ID, R"(jsonapi:"primary,notification-configurations")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(DeliveryResponses, R"(jsonapi:"attr,delivery-responses")"),
                 ZN_FIELD(DestinationType, R"(jsonapi:"attr,destination-type")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Token, R"(jsonapi:"attr,token")"), ZN_FIELD(Triggers, R"(jsonapi:"attr,triggers")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"), ZN_FIELD(URL, R"(jsonapi:"attr,url")"),
                 ZN_FIELD(EmailAddresses, R"(jsonapi:"attr,email-addresses")"),
                 ZN_FIELD(Subscribable, R"(jsonapi:"relation,subscribable,omitempty")"),
                 ZN_FIELD(SubscribableChoice, R"(jsonapi:"polyrelation,subscribable")"),
                 ZN_FIELD(EmailUsers, R"(jsonapi:"relation,users")"))
struct NotificationConfigurationList {
  // Page data for the Items below. It is a pointer, so code that walks pages should check it
  // before reading from it.
  Ptr<zne::Pagination> Pagination;
  PtrList<NotificationConfiguration> Items;
  ZN_DECLARE_FIELDS();
};
// Pagination is entered with ZN_EMBED and Items with ZN_FIELD, both without a name: neither is an
// attribute of a resource. The other list records in this header follow the same pattern.
ZN_DEFINE_FIELDS(zne_policy_records, NotificationConfigurationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct NotificationConfigurationListOptions {
  // Held by value, so paging options exist even when the caller sets nothing. ZN_EMBED in the
  // table below gives the group no parameter name of its own.
  zne::ListOptions ListOptions;
  // Chooses the path only; it never goes into the query.
  Ptr<NotificationConfigurationSubscribableChoice> SubscribableChoice;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, NotificationConfigurationListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(SubscribableChoice, R"(url:"-")"))
struct NotificationConfigurationCreateOptions {
  // Sits in the primary slot of the table, where the resource type "notification-configurations"
  // is written in the tag. That text does not come from this member's value, so callers need not
  // put it here. The Type members tagged primary in the other options work the same way.
  std::string Type;
  // Optional, yet tagged without omitempty: the tag does not ask for it to be dropped when unset.
  // The update options have no such member, so the destination type can be given only on creation.
  std::optional<NotificationDestinationType> DestinationType;
  // Enabled and Name have no omitempty here but do have it in the update options. A create request
  // states them, while an update may leave them out.
  OptBool Enabled;
  OptText Name, Token;
  // A plain vector has no unset state of its own. Under omitempty an empty list counts as not
  // given, so {} and a list never touched mean the same.
  std::vector<NotificationTriggerType> Triggers;
  OptText URL;
  std::vector<std::string> EmailAddresses;
  PtrList<User> EmailUsers;
  // Here the choice is part of the body, as the "subscribable" relationship. In the list options
  // above the same type only helps to choose the path.
  Ptr<NotificationConfigurationSubscribableChoice> SubscribableChoice;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, NotificationConfigurationCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,notification-configurations")"),
                 ZN_FIELD(DestinationType, R"(jsonapi:"attr,destination-type")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Token, R"(jsonapi:"attr,token,omitempty")"),
                 ZN_FIELD(Triggers, R"(jsonapi:"attr,triggers,omitempty")"),
                 ZN_FIELD(URL, R"(jsonapi:"attr,url,omitempty")"),
                 ZN_FIELD(EmailAddresses, R"(jsonapi:"attr,email-addresses,omitempty")"),
                 ZN_FIELD(EmailUsers, R"(jsonapi:"relation,users,omitempty")"),
                 ZN_FIELD(SubscribableChoice, R"(jsonapi:"polyrelation,subscribable,omitempty")"))
struct NotificationConfigurationUpdateOptions {
  // Neither the destination type nor the subscribable has a member here, so an update cannot move
  // a configuration to another team or workspace. Every attribute and relationship that is here
  // has omitempty, so a caller sets just what should change.
  std::string Type;
  // Three states matter in an update: unset leaves the setting out of the request, while true and
  // false are both values to send. Testing the optional as a condition tells whether it is set,
  // not whether it is true.
  OptBool Enabled;
  OptText Name, Token;
  std::vector<NotificationTriggerType> Triggers;
  OptText URL;
  std::vector<std::string> EmailAddresses;
  PtrList<User> EmailUsers;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, NotificationConfigurationUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,notification-configurations")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(Token, R"(jsonapi:"attr,token,omitempty")"),
                 ZN_FIELD(Triggers, R"(jsonapi:"attr,triggers,omitempty")"),
                 ZN_FIELD(URL, R"(jsonapi:"attr,url,omitempty")"),
                 ZN_FIELD(EmailAddresses, R"(jsonapi:"attr,email-addresses,omitempty")"),
                 ZN_FIELD(EmailUsers, R"(jsonapi:"relation,users,omitempty")"))

// ---- Policies, policy sets, parameters and versions.

struct Enforcement {
  // Tagged json rather than jsonapi: an enforcement is a plain object nested in a policy's
  // "enforce" attribute, with no resource type or ID of its own.
  std::string Path;
  EnforcementLevel Mode;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, Enforcement, ZN_FIELD(Path, R"(json:"path")"), ZN_FIELD(Mode, R"(json:"mode")"))
struct EnforcementOptions {
  // Both members are optional so that a check can tell a missing path or mode from an empty one.
  // Neither tag has omitempty, so an entry names both keys.
  OptText Path;
  std::optional<EnforcementLevel> Mode;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, EnforcementOptions, ZN_FIELD(Path, R"(json:"path")"),
                 ZN_FIELD(Mode, R"(json:"mode")"))
struct Policy {
  std::string ID, Name;
  PolicyKind Kind;
  // Optional, unlike Description: a policy without a query can be told apart from one whose query
  // is empty.
  OptText Query;
  std::string Description;
  // The policy's enforcement appears in two forms, this list of path and mode pairs and the single
  // level below. They are separate attributes, and nothing in this record keeps them in step.
  PtrList<zne::Enforcement> Enforce;
  zne::EnforcementLevel EnforcementLevel;
  // A number sent by the service as an attribute. The record has no list of policy sets from which
  // it could be counted.
  int PolicySetCount = 0;
  base::Time UpdatedAt;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, Policy, ZN_FIELD(ID, R"(jsonapi:"primary,policies")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Kind, R"(jsonapi:"attr,kind")"),
                 ZN_FIELD(Query, R"(jsonapi:"attr,query")"), ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(Enforce, R"(jsonapi:"attr,enforce")"),
                 ZN_FIELD(EnforcementLevel, R"(jsonapi:"attr,enforcement-level")"),
                 ZN_FIELD(PolicySetCount, R"(jsonapi:"attr,policy-set-count")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct PolicyList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Policy> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct PolicyListOptions {
  zne::ListOptions ListOptions;
  // An empty string means no search, as omitempty leaves the parameter out. With Search set to
  // "net" and Kind left empty, the only parameter besides paging is search[name] with the value
  // net.
  std::string Search;
  PolicyKind Kind;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Search, R"(url:"search[name],omitempty")"), ZN_FIELD(Kind, R"(url:"filter[kind],omitempty")"))
struct PolicyCreateOptions {
  std::string Type;
  OptText Name;
  // Not optional, so the empty string serves as unset and omitempty drops it. A policy's kind can
  // be given only here; the update options have no member for it.
  PolicyKind Kind;
  OptText Query, Description;
  // Absent and empty differ: an empty list still counts as given.
  std::optional<PtrList<EnforcementOptions>> Enforce;
  // May be set alongside Enforce as far as the types go. Any rule about using one or the other has
  // to be kept by the code that checks these options.
  std::optional<zne::EnforcementLevel> EnforcementLevel;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,policies")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Kind, R"(jsonapi:"attr,kind,omitempty")"),
                 ZN_FIELD(Query, R"(jsonapi:"attr,query,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(Enforce, R"(jsonapi:"attr,enforce,omitempty")"),
                 ZN_FIELD(EnforcementLevel, R"(jsonapi:"attr,enforcement-level,omitempty")"))
struct PolicyUpdateOptions {
  // Name and Kind are missing on purpose of use: an update can change only the description, the
  // query and the enforcement.
  std::string Type;
  OptText Description, Query;
  // A plain list, unlike the optional one in the create options. Here an empty list and no list
  // look the same, so code shared by the two operations cannot use has_value() on both.
  PtrList<EnforcementOptions> Enforce;
  std::optional<zne::EnforcementLevel> EnforcementLevel;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,policies")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(Query, R"(jsonapi:"attr,query,omitempty")"),
                 ZN_FIELD(Enforce, R"(jsonapi:"attr,enforce,omitempty")"),
                 ZN_FIELD(EnforcementLevel, R"(jsonapi:"attr,enforcement-level,omitempty")"))
struct PolicySet {
  std::string ID, Name, Description;
  PolicyKind Kind;
  // Optional while Global below is a plain bool: this one can show that the service sent no value,
  // whereas a missing Global reads as false.
  OptBool Overridable;
  bool Global = false;
  std::string PoliciesPath;
  // The counts are attributes of their own, not the sizes of the lists further down. A
  // relationship list may be empty while its count is not, so neither should be derived from the
  // other.
  int PolicyCount = 0;
  // Tagged as an attribute although it is a record behind a pointer: the repository settings are
  // nested in the policy set and are not a separate related resource. A null pointer is how a set
  // without them appears.
  Ptr<zne::VCSRepo> VCSRepo;
  int WorkspaceCount = 0, ProjectCount = 0;
  base::Time CreatedAt, UpdatedAt;
  bool AgentEnabled = false;
  std::string PolicyToolVersion;
  Ptr<zne::Organization> Organization;
  PtrList<Workspace> Workspaces;
  PtrList<Policy> Policies;
  // Two relationships to the same kind of record. They may point to different versions, so code
  // must pick the one it means; either pointer has to be checked before use.
  Ptr<PolicySetVersion> NewestVersion, CurrentVersion;
  // Workspaces again, but under a relationship name of their own. The element type is the same as
  // in Workspaces above, so the compiler will not notice if the two lists are swapped.
  PtrList<Workspace> WorkspaceExclusions;
  PtrList<Project> Projects;
  ZN_DECLARE_FIELDS();
};
// Attributes and relationships are told apart only by the first word of each tag. Moving a member
// from one group to the other changes where its value sits in the document, even if its name stays
// the same.
ZN_DEFINE_FIELDS(zne_policy_records, PolicySet, ZN_FIELD(ID, R"(jsonapi:"primary,policy-sets")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(Kind, R"(jsonapi:"attr,kind")"), ZN_FIELD(Overridable, R"(jsonapi:"attr,overridable")"),
                 ZN_FIELD(Global, R"(jsonapi:"attr,global")"),
                 ZN_FIELD(PoliciesPath, R"(jsonapi:"attr,policies-path")"),
                 ZN_FIELD(PolicyCount, R"(jsonapi:"attr,policy-count")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"),
                 ZN_FIELD(WorkspaceCount, R"(jsonapi:"attr,workspace-count")"),
                 ZN_FIELD(ProjectCount, R"(jsonapi:"attr,project-count")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(AgentEnabled, R"(jsonapi:"attr,agent-enabled")"),
                 ZN_FIELD(PolicyToolVersion, R"(jsonapi:"attr,policy-tool-version")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(Workspaces, R"(jsonapi:"relation,workspaces")"),
                 ZN_FIELD(Policies, R"(jsonapi:"relation,policies")"),
                 ZN_FIELD(NewestVersion, R"(jsonapi:"relation,newest-version")"),
                 ZN_FIELD(CurrentVersion, R"(jsonapi:"relation,current-version")"),
                 ZN_FIELD(WorkspaceExclusions, R"(jsonapi:"relation,workspace-exclusions")"),
                 ZN_FIELD(Projects, R"(jsonapi:"relation,projects")"))
struct PolicySetList {
  Ptr<zne::Pagination> Pagination;
  PtrList<PolicySet> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct PolicySetListOptions {
  zne::ListOptions ListOptions;
  std::string Search;
  PolicyKind Kind;
  // Names the related records to be returned with each policy set. The values are plain strings,
  // so a misspelt one compiles; an empty list leaves the parameter out.
  std::vector<PolicySetIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Search, R"(url:"search[name],omitempty")"), ZN_FIELD(Kind, R"(url:"filter[kind],omitempty")"),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct PolicySetReadOptions {
  // The same include parameter as in the list options, without paging or filters, since a read
  // concerns a single policy set.
  std::vector<PolicySetIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct PolicySetCreateOptions {
  std::string Type;
  OptText Name, Description;
  OptBool Global;
  // Only creation can state the kind. An empty string counts as unset and is dropped by omitempty.
  PolicyKind Kind;
  OptBool Overridable, AgentEnabled;
  OptText PolicyToolVersion, PoliciesPath;
  // These relationships can be given in full on creation. The update options lack them, and later
  // changes go through the separate add and remove options below.
  PtrList<Policy> Policies;
  // Uses VCSRepoOptions, not the VCSRepo of the record that is read back, so a policy set that was
  // read cannot have its repository copied over directly.
  Ptr<VCSRepoOptions> VCSRepo;
  PtrList<Workspace> Workspaces, WorkspaceExclusions;
  PtrList<Project> Projects;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,policy-sets")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(Global, R"(jsonapi:"attr,global,omitempty")"),
                 ZN_FIELD(Kind, R"(jsonapi:"attr,kind,omitempty")"),
                 ZN_FIELD(Overridable, R"(jsonapi:"attr,overridable,omitempty")"),
                 ZN_FIELD(AgentEnabled, R"(jsonapi:"attr,agent-enabled,omitempty")"),
                 ZN_FIELD(PolicyToolVersion, R"(jsonapi:"attr,policy-tool-version,omitempty")"),
                 ZN_FIELD(PoliciesPath, R"(jsonapi:"attr,policies-path,omitempty")"),
                 ZN_FIELD(Policies, R"(jsonapi:"relation,policies,omitempty")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo,omitempty")"),
                 ZN_FIELD(Workspaces, R"(jsonapi:"relation,workspaces,omitempty")"),
                 ZN_FIELD(WorkspaceExclusions, R"(jsonapi:"relation,workspace-exclusions,omitempty")"),
                 ZN_FIELD(Projects, R"(jsonapi:"relation,projects,omitempty")"))
struct PolicySetUpdateOptions {
  // Covers attributes only: no kind, policies, workspaces, exclusions or projects. All attributes
  // have omitempty, so an untouched member leaves the present setting out of the request.
  std::string Type;
  OptText Name, Description;
  // Setting Global to false differs from leaving it unset: the first is a value to send, the
  // second is dropped.
  OptBool Global, Overridable, AgentEnabled;
  OptText PolicyToolVersion, PoliciesPath;
  Ptr<VCSRepoOptions> VCSRepo;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,policy-sets")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(Global, R"(jsonapi:"attr,global,omitempty")"),
                 ZN_FIELD(Overridable, R"(jsonapi:"attr,overridable,omitempty")"),
                 ZN_FIELD(AgentEnabled, R"(jsonapi:"attr,agent-enabled,omitempty")"),
                 ZN_FIELD(PolicyToolVersion, R"(jsonapi:"attr,policy-tool-version,omitempty")"),
                 ZN_FIELD(PoliciesPath, R"(jsonapi:"attr,policies-path,omitempty")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo,omitempty")"))
// The relationship options of a policy set: the list itself is the body;
// an absent list and an empty one are refused with different texts.
struct PolicySetAddPoliciesOptions {
  // A default-constructed object holds nullopt, the absent case; assigning an empty PtrList gives
  // the empty case, for which has_value() is true. A check must therefore test has_value() first
  // and empty() second. There is no field table here, because the body has no named members to
  // describe.
  std::optional<PtrList<Policy>> Policies;
};
// The same shape as the add options but a separate type, so a list meant for removal cannot be
// handed to the add operation by mistake.
struct PolicySetRemovePoliciesOptions {
  std::optional<PtrList<Policy>> Policies;
};
struct PolicySetAddWorkspacesOptions {
  std::optional<PtrList<Workspace>> Workspaces;
};
struct PolicySetRemoveWorkspacesOptions {
  std::optional<PtrList<Workspace>> Workspaces;
};
// Carries ordinary Workspace records; only the member's name and the struct's type mark them as
// exclusions.
struct PolicySetAddWorkspaceExclusionsOptions {
  std::optional<PtrList<Workspace>> WorkspaceExclusions;
};
struct PolicySetRemoveWorkspaceExclusionsOptions {
  std::optional<PtrList<Workspace>> WorkspaceExclusions;
};
// Follows the same absent and empty rule as the policy and workspace options above.
struct PolicySetAddProjectsOptions {
  std::optional<PtrList<Project>> Projects;
};
struct PolicySetRemoveProjectsOptions {
  std::optional<PtrList<Project>> Projects;
};
struct PolicySetParameter {
  // The resource type in the table is "vars", not a name of its own for policy set parameters. The
  // tags of the create and update options have to use the same type.
  std::string ID, Key, Value;
  CategoryType Category;
  // A missing attribute reads as false here, so false does not prove that the service said so.
  bool Sensitive = false;
  // The owning policy set is found under the relationship name "configurable", so a search of a
  // document for "policy-set" will not find it.
  Ptr<zne::PolicySet> PolicySet;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetParameter, ZN_FIELD(ID, R"(jsonapi:"primary,vars")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key")"), ZN_FIELD(Value, R"(jsonapi:"attr,value")"),
                 ZN_FIELD(Category, R"(jsonapi:"attr,category")"), ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"),
                 ZN_FIELD(PolicySet, R"(jsonapi:"relation,configurable")"))
struct PolicySetParameterList {
  Ptr<zne::Pagination> Pagination;
  PtrList<PolicySetParameter> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetParameterList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct PolicySetParameterListOptions {
  // Paging is the only choice for this listing; there is no search, filter or include member.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetParameterListOptions, ZN_EMBED(ListOptions, ""))
struct PolicySetParameterCreateOptions {
  std::string Type;
  // Key has no omitempty and Value does: a request without a value leaves that attribute out,
  // while the key is always named.
  OptText Key, Value;
  // Optional so that a missing category can be noticed, but tagged without omitempty, as it
  // belongs to each create request.
  std::optional<CategoryType> Category;
  OptBool Sensitive;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetParameterCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,vars")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
                 ZN_FIELD(Category, R"(jsonapi:"attr,category")"),
                 ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive,omitempty")"))
struct PolicySetParameterUpdateOptions {
  // There is no Category member, so an update cannot move a parameter to another category.
  std::string Type;
  // An engaged but empty Value is different from an unset one. This is how a caller can express
  // clearing a value as opposed to leaving it alone.
  OptText Key, Value;
  OptBool Sensitive;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetParameterUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,vars")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"), ZN_FIELD(Value, R"(jsonapi:"attr,value,omitempty")"),
                 ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive,omitempty")"))
struct PolicySetVersionStatusTimestamps {
  // One time for each step, with no member telling which step is current; that is in the Status of
  // the version. These times are rfc3339, unlike the iso8601 times of the version itself.
  base::Time PendingAt, IngressingAt, ReadyAt, ErroredAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetVersionStatusTimestamps,
                 ZN_FIELD(PendingAt, R"(jsonapi:"attr,pending-at,rfc3339")"),
                 ZN_FIELD(IngressingAt, R"(jsonapi:"attr,ingressing-at,rfc3339")"),
                 ZN_FIELD(ReadyAt, R"(jsonapi:"attr,ready-at,rfc3339")"),
                 ZN_FIELD(ErroredAt, R"(jsonapi:"attr,errored-at,rfc3339")"))
struct PolicySetIngressAttributes {
  // Describes the commit a version came from. The record has no ID because it is nested in the
  // version's attributes.
  std::string CommitSHA, CommitURL, Identifier;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetIngressAttributes, ZN_FIELD(CommitSHA, R"(jsonapi:"attr,commit-sha")"),
                 ZN_FIELD(CommitURL, R"(jsonapi:"attr,commit-url")"),
                 ZN_FIELD(Identifier, R"(jsonapi:"attr,identifier")"))
struct PolicySetVersion {
  std::string ID;
  PolicySetVersionSource Source;
  PolicySetVersionStatus Status;
  // Held by value, so it is there to read even if the document had no timestamps.
  // IngressAttributes below is a pointer, and there a missing object can be seen as null.
  PolicySetVersionStatusTimestamps StatusTimestamps;
  // Two separate attributes, "error" and "error-message". Code that reports a failure should not
  // assume that one repeats the other.
  std::string Error, ErrorMessage;
  base::Time CreatedAt, UpdatedAt;
  Ptr<PolicySetIngressAttributes> IngressAttributes;
  // Points back to the set, which in turn points to its newest and current versions. Code that
  // walks these records recursively needs a stop, or it may go round in a circle.
  Ptr<zne::PolicySet> PolicySet;
  // Tagged links, so it is read from the resource's links member and not from its attributes. It
  // stays an untyped map: callers have to look up a key and check both its presence and its type.
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetVersion, ZN_FIELD(ID, R"(jsonapi:"primary,policy-set-versions")"),
                 ZN_FIELD(Source, R"(jsonapi:"attr,source")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
                 ZN_FIELD(Error, R"(jsonapi:"attr,error")"), ZN_FIELD(ErrorMessage, R"(jsonapi:"attr,error-message")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(IngressAttributes, R"(jsonapi:"attr,ingress-attributes")"),
                 ZN_FIELD(PolicySet, R"(jsonapi:"relation,policy-set")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))

// ---- Policy checks, evaluations and outcomes.

struct PolicyActions {
  // A plain bool, so a missing attribute reads as not overridable. The Actions record of task
  // stages uses an optional for the same attribute name; the two cannot replace each other.
  bool IsOverridable = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyActions, ZN_FIELD(IsOverridable, R"(jsonapi:"attr,is-overridable")"))
struct PolicyPermissions {
  // Defaults to false, so a record that nothing has filled grants no right to override.
  bool CanOverride = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyPermissions, ZN_FIELD(CanOverride, R"(jsonapi:"attr,can-override")"))
struct PolicyResult {
  // The counts start at zero, so an unfilled result looks like one in which nothing ran. Whether
  // there was a result at all shows in the Ptr that holds this record in a PolicyCheck.
  int AdvisoryFailed = 0, Duration = 0, HardFailed = 0, Passed = 0;
  bool Result = false;
  // TotalFailed is an attribute of its own, not a sum worked out here. Changing one of the other
  // counts does not alter it.
  int SoftFailed = 0, TotalFailed = 0;
  // Kept as a general JSON value because its structure is not fixed here. Code that reads it must
  // check the kind of value at each level.
  base::json::Value Vardix;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyResult, ZN_FIELD(AdvisoryFailed, R"(jsonapi:"attr,advisory-failed")"),
                 ZN_FIELD(Duration, R"(jsonapi:"attr,duration")"),
                 ZN_FIELD(HardFailed, R"(jsonapi:"attr,hard-failed")"), ZN_FIELD(Passed, R"(jsonapi:"attr,passed")"),
                 ZN_FIELD(Result, R"(jsonapi:"attr,result")"), ZN_FIELD(SoftFailed, R"(jsonapi:"attr,soft-failed")"),
                 ZN_FIELD(TotalFailed, R"(jsonapi:"attr,total-failed")"), ZN_FIELD(Vardix, R"(jsonapi:"attr,vardix")"))
struct PolicyStatusTimestamps {
  // Soft and hard failures have separate times here, whereas the evaluation timestamps further
  // down have a single FailedAt. The two types are not interchangeable.
  base::Time ErroredAt, HardFailedAt, PassedAt, QueuedAt, SoftFailedAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyStatusTimestamps,
                 ZN_FIELD(ErroredAt, R"(jsonapi:"attr,errored-at,rfc3339")"),
                 ZN_FIELD(HardFailedAt, R"(jsonapi:"attr,hard-failed-at,rfc3339")"),
                 ZN_FIELD(PassedAt, R"(jsonapi:"attr,passed-at,rfc3339")"),
                 ZN_FIELD(QueuedAt, R"(jsonapi:"attr,queued-at,rfc3339")"),
                 ZN_FIELD(SoftFailedAt, R"(jsonapi:"attr,soft-failed-at,rfc3339")"))
struct PolicyCheck {
  std::string ID;
  // The three nested objects are pointers although they are attributes, so each may be missing by
  // itself. Test for null before reading, for example, Result->Passed.
  Ptr<PolicyActions> Actions;
  Ptr<PolicyPermissions> Permissions;
  Ptr<PolicyResult> Result;
  PolicyScope Scope;
  PolicyStatus Status;
  Ptr<PolicyStatusTimestamps> StatusTimestamps;
  // The run this check belongs to, held as a relationship. Run is only declared in this header, so
  // its members cannot be used with this include alone.
  Ptr<zne::Run> Run;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyCheck, ZN_FIELD(ID, R"(jsonapi:"primary,policy-checks")"),
                 ZN_FIELD(Actions, R"(jsonapi:"attr,actions")"), ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"),
                 ZN_FIELD(Result, R"(jsonapi:"attr,result")"), ZN_FIELD(Scope, R"(jsonapi:"attr,scope")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
                 ZN_FIELD(Run, R"(jsonapi:"relation,run")"))
struct PolicyCheckList {
  Ptr<zne::Pagination> Pagination;
  PtrList<PolicyCheck> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyCheckList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct PolicyCheckListOptions {
  zne::ListOptions ListOptions;
  // Optional related records to return with the checks; left out of the query when empty.
  std::vector<PolicyCheckIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyCheckListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct PolicyEvaluationStatusTimestamps {
  // Unlike a policy check, an evaluation has running and canceled times, and no queued time.
  base::Time ErroredAt, RunningAt, CanceledAt, FailedAt, PassedAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyEvaluationStatusTimestamps,
                 ZN_FIELD(ErroredAt, R"(jsonapi:"attr,errored-at,rfc3339")"),
                 ZN_FIELD(RunningAt, R"(jsonapi:"attr,running-at,rfc3339")"),
                 ZN_FIELD(CanceledAt, R"(jsonapi:"attr,canceled-at,rfc3339")"),
                 ZN_FIELD(FailedAt, R"(jsonapi:"attr,failed-at,rfc3339")"),
                 ZN_FIELD(PassedAt, R"(jsonapi:"attr,passed-at,rfc3339")"))
struct PolicyResultCount {
  // Failures are split into advisory and mandatory, not into advisory, soft and hard as in
  // PolicyResult. Errored is counted apart, so adding up only the failed and passed counts can
  // miss policies.
  int AdvisoryFailed = 0, MandatoryFailed = 0, Passed = 0, Errored = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyResultCount, ZN_FIELD(AdvisoryFailed, R"(jsonapi:"attr,advisory-failed")"),
                 ZN_FIELD(MandatoryFailed, R"(jsonapi:"attr,mandatory-failed")"),
                 ZN_FIELD(Passed, R"(jsonapi:"attr,passed")"), ZN_FIELD(Errored, R"(jsonapi:"attr,errored")"))
// What an evaluation is attached to.
struct PolicyAttachable {
  // ID is tagged as an attribute and not as primary, because a primary tag would fix one resource
  // type. Type holds that type as data instead, so the record can stand for different kinds of
  // target.
  std::string ID, Type;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyAttachable, ZN_FIELD(ID, R"(jsonapi:"attr,id")"),
                 ZN_FIELD(Type, R"(jsonapi:"attr,type")"))
struct PolicyEvaluation {
  std::string ID;
  PolicyEvaluationStatus Status;
  // Qualified because the member hides the alias of the same name inside this struct.
  zne::PolicyKind PolicyKind;
  PolicyEvaluationStatusTimestamps StatusTimestamps;
  // A pointer here but a plain value in PolicySetOutcome. Only this one needs a null check, and
  // code moved between the two records has to allow for that.
  Ptr<PolicyResultCount> ResultCount;
  base::Time CreatedAt, UpdatedAt;
  // Read from the relationship "policy-attachable", and its type is the general PolicyAttachable,
  // not the TaskStage record. It gives an ID and a type, so the stage itself has to be fetched
  // separately.
  Ptr<PolicyAttachable> TaskStage;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyEvaluation, ZN_FIELD(ID, R"(jsonapi:"primary,policy-evaluations")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(PolicyKind, R"(jsonapi:"attr,policy-kind")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
                 ZN_FIELD(ResultCount, R"(jsonapi:"attr,result-count")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(TaskStage, R"(jsonapi:"relation,policy-attachable")"))
struct PolicyEvaluationList {
  Ptr<zne::Pagination> Pagination;
  PtrList<PolicyEvaluation> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyEvaluationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct PolicyEvaluationListOptions {
  // Offers paging only; evaluations cannot be filtered or extended with related records through
  // these options.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicyEvaluationListOptions, ZN_EMBED(ListOptions, ""))
// The result of one policy of a set.
struct Outcome {
  zne::EnforcementLevel EnforcementLevel;
  // Status is an unconstrained string here and has no alias of its own, so it should not be
  // assumed to share values with PolicyStatus.
  std::string Query, Status, PolicyName, Description;
  ZN_DECLARE_FIELDS();
};
// Two names, enforcement_level and policy_name, are spelt with underscores, while most tags in
// this header use hyphens. They must match the document exactly; making them uniform would leave
// those members unfilled.
ZN_DEFINE_FIELDS(zne_policy_records, Outcome, ZN_FIELD(EnforcementLevel, R"(jsonapi:"attr,enforcement_level")"),
                 ZN_FIELD(Query, R"(jsonapi:"attr,query")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(PolicyName, R"(jsonapi:"attr,policy_name")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"))
struct PolicySetOutcome {
  std::string ID;
  // The outcomes are nested among the attributes, so they have no IDs and cannot be fetched one by
  // one.
  PtrList<Outcome> Outcomes;
  std::string Error;
  OptBool Overridable;
  std::string PolicySetName, PolicySetDescription;
  // Held by value, so counts of zero may also mean that none were sent.
  PolicyResultCount ResultCount;
  Ptr<zne::PolicyEvaluation> PolicyEvaluation;
  ZN_DECLARE_FIELDS();
};
// As in Outcome, one name departs from the hyphens: result_count. PolicyEvaluation reads the same
// type of record from "result-count", so the tags cannot be copied from one to the other.
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetOutcome, ZN_FIELD(ID, R"(jsonapi:"primary,policy-set-outcomes")"),
                 ZN_FIELD(Outcomes, R"(jsonapi:"attr,outcomes")"), ZN_FIELD(Error, R"(jsonapi:"attr,error")"),
                 ZN_FIELD(Overridable, R"(jsonapi:"attr,overridable")"),
                 ZN_FIELD(PolicySetName, R"(jsonapi:"attr,policy-set-name")"),
                 ZN_FIELD(PolicySetDescription, R"(jsonapi:"attr,policy-set-description")"),
                 ZN_FIELD(ResultCount, R"(jsonapi:"attr,result_count")"),
                 ZN_FIELD(PolicyEvaluation, R"(jsonapi:"relation,policy-evaluation")"))
struct PolicySetOutcomeList {
  Ptr<zne::Pagination> Pagination;
  PtrList<PolicySetOutcome> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, PolicySetOutcomeList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct PolicySetOutcomeListFilter {
  // Both are plain strings, so an empty one is the only way to express that a criterion is not
  // used.
  std::string Status, EnforcementLevel;
};
// Not encoded from tags: the filters become parameters named after their
// keys.
struct PolicySetOutcomeListOptions {
  // A pointer, unlike the by-value paging of the other list options, so null is possible and has
  // to be handled before the page settings are read.
  Ptr<zne::ListOptions> ListOptions;
  // Each key occurs once, and the map yields its keys in text order, not in order of insertion.
  // With the keys "2" and "10", "10" comes first. The order of the resulting parameters therefore
  // depends on how the keys are spelt.
  std::map<std::string, PolicySetOutcomeListFilter> Filter;
};

// ---- Run tasks, workspace run tasks, task stages and results.

struct GlobalRunTask {
  // Nested in a run task's attributes as "global-configuration", so it has no ID or resource type.
  bool Enabled = false;
  std::vector<Stage> Stages;
  TaskEnforcementLevel EnforcementLevel;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, GlobalRunTask, ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"),
                 ZN_FIELD(Stages, R"(jsonapi:"attr,stages")"),
                 ZN_FIELD(EnforcementLevel, R"(jsonapi:"attr,enforcement-level")"))
struct GlobalRunTaskOptions {
  OptBool Enabled;
  // The optional around the vector keeps two cases apart: nullopt means that stages were not
  // mentioned, and an engaged empty vector means that a list without stages was given.
  std::optional<std::vector<Stage>> Stages;
  std::optional<TaskEnforcementLevel> EnforcementLevel;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, GlobalRunTaskOptions, ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(Stages, R"(jsonapi:"attr,stages,omitempty")"),
                 ZN_FIELD(EnforcementLevel, R"(jsonapi:"attr,enforcement-level,omitempty")"))
struct RunTask {
  std::string ID, Name, URL, Description, Category;
  // Optional, so a key that was not sent differs from an empty one. Code that saves a task it has
  // read should not take a missing key to mean that none is set.
  OptText HMACKey;
  bool Enabled = false;
  // Null when the document has no global configuration. That differs from a configuration that is
  // present with Enabled set to false, so both need testing.
  Ptr<GlobalRunTask> Global;
  Ptr<zne::AgentPool> AgentPool;
  Ptr<zne::Organization> Organization;
  // The relationship is named "workspace-tasks", the same text as the resource type of
  // WorkspaceRunTask. Each element may point back to this task.
  PtrList<WorkspaceRunTask> WorkspaceRunTasks;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, RunTask, ZN_FIELD(ID, R"(jsonapi:"primary,tasks")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(URL, R"(jsonapi:"attr,url")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(Category, R"(jsonapi:"attr,category")"),
                 ZN_FIELD(HMACKey, R"(jsonapi:"attr,hmac-key,omitempty")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"),
                 ZN_FIELD(Global, R"(jsonapi:"attr,global-configuration,omitempty")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(WorkspaceRunTasks, R"(jsonapi:"relation,workspace-tasks")"))
struct RunTaskList {
  Ptr<zne::Pagination> Pagination;
  PtrList<RunTask> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, RunTaskList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct RunTaskListOptions {
  zne::ListOptions ListOptions;
  // Related records to return with each task; the read options below take the same values for a
  // single task.
  std::vector<RunTaskIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, RunTaskListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct RunTaskReadOptions {
  std::vector<RunTaskIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, RunTaskReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct RunTaskCreateOptions {
  // Name, URL and Category are plain strings without omitempty, so they are named in the request
  // even when empty. A check for missing values has to test for the empty string.
  std::string Type, Name, URL;
  // Optional but without omitempty, unlike HMACKey and Enabled, so an unset description is not
  // left out on the strength of its tag.
  OptText Description;
  std::string Category;
  OptText HMACKey;
  OptBool Enabled;
  // Takes the options form, whose members are all optional, so a caller can set, for example, only
  // Enabled and leave stages and level unmentioned.
  Ptr<GlobalRunTaskOptions> Global;
  Ptr<zne::AgentPool> AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, RunTaskCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,tasks")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(URL, R"(jsonapi:"attr,url")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(Category, R"(jsonapi:"attr,category")"),
                 ZN_FIELD(HMACKey, R"(jsonapi:"attr,hmac-key,omitempty")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(Global, R"(jsonapi:"attr,global-configuration,omitempty")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool,omitempty")"))
struct RunTaskUpdateOptions {
  std::string Type;
  // The members that were plain strings on creation are optional here, so an update can leave each
  // alone. An engaged empty string is a value, not a way of skipping the member.
  OptText Name, URL, Description, Category, HMACKey;
  OptBool Enabled;
  Ptr<GlobalRunTaskOptions> Global;
  // Null is dropped by omitempty and so means no change. A null pointer cannot express taking the
  // task away from its pool.
  Ptr<zne::AgentPool> AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, RunTaskUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,tasks")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"), ZN_FIELD(URL, R"(jsonapi:"attr,url,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(Category, R"(jsonapi:"attr,category,omitempty")"),
                 ZN_FIELD(HMACKey, R"(jsonapi:"attr,hmac-key,omitempty")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(Global, R"(jsonapi:"attr,global-configuration,omitempty")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool,omitempty")"))
struct WorkspaceRunTask {
  std::string ID;
  TaskEnforcementLevel EnforcementLevel;
  // Stage holds one value and Stages a list, and both are attributes of the same resource. Code
  // that reads only one of them may miss what the other says.
  zne::Stage Stage;
  std::vector<zne::Stage> Stages;
  // The relationship is called "task", not "run-task", and the same name is used in the create
  // options.
  Ptr<zne::RunTask> RunTask;
  Ptr<zne::Workspace> Workspace;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, WorkspaceRunTask, ZN_FIELD(ID, R"(jsonapi:"primary,workspace-tasks")"),
                 ZN_FIELD(EnforcementLevel, R"(jsonapi:"attr,enforcement-level")"),
                 ZN_FIELD(Stage, R"(jsonapi:"attr,stage")"), ZN_FIELD(Stages, R"(jsonapi:"attr,stages")"),
                 ZN_FIELD(RunTask, R"(jsonapi:"relation,task")"),
                 ZN_FIELD(Workspace, R"(jsonapi:"relation,workspace")"))
struct WorkspaceRunTaskList {
  Ptr<zne::Pagination> Pagination;
  PtrList<WorkspaceRunTask> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, WorkspaceRunTaskList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct WorkspaceRunTaskListOptions {
  // Only paging can be chosen for this listing.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, WorkspaceRunTaskListOptions, ZN_EMBED(ListOptions, ""))
struct WorkspaceRunTaskCreateOptions {
  std::string Type;
  // A plain string that is always named on creation. In the update options the same member has
  // omitempty, so there an empty string means to leave the level as it is.
  TaskEnforcementLevel EnforcementLevel;
  Ptr<zne::RunTask> RunTask;
  // Optional, as is Stages below, so a caller can give the single form, the list form or neither.
  // Nothing in the types rules out giving both.
  std::optional<zne::Stage> Stage;
  std::optional<std::vector<zne::Stage>> Stages;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, WorkspaceRunTaskCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,workspace-tasks")"),
                 ZN_FIELD(EnforcementLevel, R"(jsonapi:"attr,enforcement-level")"),
                 ZN_FIELD(RunTask, R"(jsonapi:"relation,task")"), ZN_FIELD(Stage, R"(jsonapi:"attr,stage,omitempty")"),
                 ZN_FIELD(Stages, R"(jsonapi:"attr,stages,omitempty")"))
struct WorkspaceRunTaskUpdateOptions {
  // No RunTask member: an update changes the level and stages of an attachment but not which task
  // is attached.
  std::string Type;
  TaskEnforcementLevel EnforcementLevel;
  std::optional<zne::Stage> Stage;
  // An engaged empty vector is distinct from nullopt, as in GlobalRunTaskOptions, so wrap a list
  // only when it is meant to be given.
  std::optional<std::vector<zne::Stage>> Stages;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, WorkspaceRunTaskUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,workspace-tasks")"),
                 ZN_FIELD(EnforcementLevel, R"(jsonapi:"attr,enforcement-level,omitempty")"),
                 ZN_FIELD(Stage, R"(jsonapi:"attr,stage,omitempty")"),
                 ZN_FIELD(Stages, R"(jsonapi:"attr,stages,omitempty")"))
// The forms that answers are decoded into before conversion: the global
// configuration is kept as raw JSON and stages as plain texts, so that
// unexpected values do not fail the decoding.
struct internalWorkspaceRunTask {
  std::string ID;
  TaskEnforcementLevel EnforcementLevel;
  zne::Stage Stage;
  // Stage is an alias of std::string, so this vector has the same type as WorkspaceRunTask::Stages
  // and can be assigned to it as it stands.
  std::vector<std::string> Stages;
  Ptr<zne::RunTask> RunTask;
  Ptr<zne::Workspace> Workspace;
  // Gives the public form as a separate record. It is const, so the decoded form is left as it was
  // and can be converted again.
  Ptr<WorkspaceRunTask> ToWorkspaceRunTask() const;
  ZN_DECLARE_FIELDS();
};
// These tags repeat those of WorkspaceRunTask, because both describe the same resource. A renamed
// attribute has to be changed in both tables, or decoding and the public record drift apart.
ZN_DEFINE_FIELDS(zne_policy_records, internalWorkspaceRunTask, ZN_FIELD(ID, R"(jsonapi:"primary,workspace-tasks")"),
                 ZN_FIELD(EnforcementLevel, R"(jsonapi:"attr,enforcement-level")"),
                 ZN_FIELD(Stage, R"(jsonapi:"attr,stage")"), ZN_FIELD(Stages, R"(jsonapi:"attr,stages")"),
                 ZN_FIELD(RunTask, R"(jsonapi:"relation,task")"),
                 ZN_FIELD(Workspace, R"(jsonapi:"relation,workspace")"))
struct internalWorkspaceRunTaskList {
  Ptr<zne::Pagination> Pagination;
  PtrList<internalWorkspaceRunTask> Items;
  // Turns a decoded page into the public list type. The elements are of a different type, so the
  // items cannot simply be assigned across; each needs its own conversion.
  Ptr<WorkspaceRunTaskList> ToWorkspaceRunTaskList() const;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, internalWorkspaceRunTaskList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct internalRunTask {
  std::string ID, Name, URL, Description, Category;
  OptText HMACKey;
  bool Enabled = false;
  // Reads the same "global-configuration" attribute that RunTask describes as a typed record. As a
  // map it accepts any member types, so the work of checking each key falls to the conversion.
  JSONMap RawGlobal;
  Ptr<zne::Organization> Organization;
  // The nested entries are in their internal form too, so converting a task also involves
  // converting each of these.
  PtrList<internalWorkspaceRunTask> WorkspaceRunTasks;
  // The step between decoding and the caller: it has to supply the typed Global from RawGlobal. A
  // member added to RunTask must be added here and carried over by this method, or it stays at its
  // default.
  Ptr<RunTask> ToRunTask() const;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, internalRunTask, ZN_FIELD(ID, R"(jsonapi:"primary,tasks")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(URL, R"(jsonapi:"attr,url")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(Category, R"(jsonapi:"attr,category")"),
                 ZN_FIELD(HMACKey, R"(jsonapi:"attr,hmac-key,omitempty")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"),
                 ZN_FIELD(RawGlobal, R"(jsonapi:"attr,global-configuration,omitempty")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(WorkspaceRunTasks, R"(jsonapi:"relation,workspace-tasks")"))
struct internalRunTaskList {
  Ptr<zne::Pagination> Pagination;
  PtrList<internalRunTask> Items;
  // Does for a page of tasks what ToRunTask does for one, with Pagination belonging to the page as
  // a whole.
  Ptr<RunTaskList> ToRunTaskList() const;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, internalRunTaskList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
// The overriding rights of a task stage.
struct Permissions {
  // Three separate rights, each of which may be missing. Unset is not the same as false, and
  // testing the optional itself only tells whether a value was sent; read the value as well.
  OptBool CanOverridePolicy, CanOverrideTasks, CanOverride;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, Permissions, ZN_FIELD(CanOverridePolicy, R"(jsonapi:"attr,can-override-policy")"),
                 ZN_FIELD(CanOverrideTasks, R"(jsonapi:"attr,can-override-tasks")"),
                 ZN_FIELD(CanOverride, R"(jsonapi:"attr,can-override")"))
struct Actions {
  // Optional, so a caller can tell a stage that cannot be overridden from one for which nothing
  // was said.
  OptBool IsOverridable;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, Actions, ZN_FIELD(IsOverridable, R"(jsonapi:"attr,is-overridable")"))
struct TaskStageStatusTimestamps {
  // Has the same members as PolicyEvaluationStatusTimestamps but is a distinct type, so one cannot
  // be assigned to the other. The alias below makes it serve task results too, so a member added
  // here shows up in both.
  base::Time ErroredAt, RunningAt, CanceledAt, FailedAt, PassedAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, TaskStageStatusTimestamps,
                 ZN_FIELD(ErroredAt, R"(jsonapi:"attr,errored-at,rfc3339")"),
                 ZN_FIELD(RunningAt, R"(jsonapi:"attr,running-at,rfc3339")"),
                 ZN_FIELD(CanceledAt, R"(jsonapi:"attr,canceled-at,rfc3339")"),
                 ZN_FIELD(FailedAt, R"(jsonapi:"attr,failed-at,rfc3339")"),
                 ZN_FIELD(PassedAt, R"(jsonapi:"attr,passed-at,rfc3339")"))
using TaskResultStatusTimestamps = TaskStageStatusTimestamps;
struct TaskStage {
  std::string ID;
  zne::Stage Stage;
  TaskStageStatus Status;
  TaskStageStatusTimestamps StatusTimestamps;
  base::Time CreatedAt, UpdatedAt;
  // A pointer to a set of optionals, so there are two levels to test: whether the object came at
  // all, and whether the wanted right is in it.
  Ptr<zne::Permissions> Permissions;
  Ptr<zne::Actions> Actions;
  Ptr<zne::Run> Run;
  // TaskResult is only declared at this point and is defined further down. Inline code added to
  // this struct could not use its members.
  PtrList<TaskResult> TaskResults;
  // A stage can have both task results and policy evaluations. They are separate relationships, so
  // code judging a stage by its parts has to go through both lists.
  PtrList<PolicyEvaluation> PolicyEvaluations;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, TaskStage, ZN_FIELD(ID, R"(jsonapi:"primary,task-stages")"),
                 ZN_FIELD(Stage, R"(jsonapi:"attr,stage")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"), ZN_FIELD(Actions, R"(jsonapi:"attr,actions")"),
                 ZN_FIELD(Run, R"(jsonapi:"relation,run")"),
                 ZN_FIELD(TaskResults, R"(jsonapi:"relation,task-results")"),
                 ZN_FIELD(PolicyEvaluations, R"(jsonapi:"relation,policy-evaluations")"))
struct TaskStageList {
  Ptr<zne::Pagination> Pagination;
  PtrList<TaskStage> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, TaskStageList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct TaskStageListOptions {
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, TaskStageListOptions, ZN_EMBED(ListOptions, ""))
struct TaskStageReadOptions {
  // Names the related records to return with the stage; without them the query has no include
  // parameter.
  std::vector<TaskStageIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, TaskStageReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct TaskStageOverrideOptions {
  // Tagged json, not jsonapi, so this describes a plain JSON object with a "comment" key and no
  // resource type. An unset comment leaves the key out.
  OptText Comment;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, TaskStageOverrideOptions, ZN_FIELD(Comment, R"(json:"comment,omitempty")"))
struct TaskResult {
  std::string ID;
  TaskResultStatus Status;
  std::string Message;
  // The same type as the timestamps of a stage, through the alias above, though the times here are
  // those of the single result.
  TaskResultStatusTimestamps StatusTimestamps;
  std::string URL;
  base::Time CreatedAt, UpdatedAt;
  // The task is described by plain texts among the attributes, not by a relationship, so no
  // RunTask has to be loaded to show its name. To reach the task itself, use TaskID;
  // WorkspaceTaskID names its attachment to the workspace.
  std::string TaskID, TaskName, TaskURL, WorkspaceTaskID;
  TaskEnforcementLevel WorkspaceTaskEnforcementLevel;
  // Unset differs from an empty ID, so test for a value before using it in a request.
  OptText AgentPoolID;
  // The stage that lists this result. It may in turn hold this result in TaskResults, so a
  // recursive walk needs a stop here as well.
  Ptr<zne::TaskStage> TaskStage;
  ZN_DECLARE_FIELDS();
};
// The last entry is spelt "task_stage" with an underscore, while the other names here have
// hyphens. It has to stay that way to match the document.
ZN_DEFINE_FIELDS(zne_policy_records, TaskResult, ZN_FIELD(ID, R"(jsonapi:"primary,task-results")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(Message, R"(jsonapi:"attr,message")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
                 ZN_FIELD(URL, R"(jsonapi:"attr,url")"), ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(TaskID, R"(jsonapi:"attr,task-id")"), ZN_FIELD(TaskName, R"(jsonapi:"attr,task-name")"),
                 ZN_FIELD(TaskURL, R"(jsonapi:"attr,task-url")"),
                 ZN_FIELD(WorkspaceTaskID, R"(jsonapi:"attr,workspace-task-id")"),
                 ZN_FIELD(WorkspaceTaskEnforcementLevel, R"(jsonapi:"attr,workspace-task-enforcement-level")"),
                 ZN_FIELD(AgentPoolID, R"(jsonapi:"attr,agent-pool-id")"),
                 ZN_FIELD(TaskStage, R"(jsonapi:"relation,task_stage")"))
struct TaskResultTag {
  // Label is always named and Level is left out when empty. The tags are json because a tag is a
  // plain object within an outcome's attributes.
  std::string Label, Level;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, TaskResultTag, ZN_FIELD(Label, R"(json:"label")"),
                 ZN_FIELD(Level, R"(json:"level,omitempty")"))
struct TaskResultOutcome {
  // OutcomeID is an ordinary attribute, separate from the resource's primary slot, which here is
  // taken by Type. Setting Type does not identify an outcome.
  std::string Type, OutcomeID, Description, Body, URL;
  // Maps a tag name to one or more labels, for example "Severity" to a single entry with the label
  // "High" and the level "error". A repeated name must be added to the existing list, since
  // assigning to the key replaces what was there.
  std::map<std::string, std::vector<TaskResultTag>> Tags;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, TaskResultOutcome, ZN_FIELD(Type, R"(jsonapi:"primary,task-result-outcomes")"),
                 ZN_FIELD(OutcomeID, R"(jsonapi:"attr,outcome-id,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(Body, R"(jsonapi:"attr,body,omitempty")"), ZN_FIELD(URL, R"(jsonapi:"attr,url,omitempty")"),
                 ZN_FIELD(Tags, R"(jsonapi:"attr,tags,omitempty")"))
struct TaskResultCallbackRequestOptions {
  // Reuses the resource type "task-results" of the record that is read, but with only the members
  // that a callback reports.
  std::string Type;
  // The only attribute here without omitempty, so it is named in each callback, even when empty.
  // Message and URL are dropped when empty.
  TaskResultStatus Status;
  std::string Message, URL;
  // A relationship and not an attribute, unlike the outcomes of a policy set: each entry is a
  // resource with a type of its own, "task-result-outcomes". With no entries the relationship is
  // left out.
  PtrList<TaskResultOutcome> Outcomes;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_policy_records, TaskResultCallbackRequestOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,task-results")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(Message, R"(jsonapi:"attr,message,omitempty")"),
                 ZN_FIELD(URL, R"(jsonapi:"attr,url,omitempty")"),
                 ZN_FIELD(Outcomes, R"(jsonapi:"relation,outcomes,omitempty")"))

}  // namespace zne
