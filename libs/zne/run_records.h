// The records of the user, team and access families and of the run
// pipeline: runs with their events and comments, plans, applies, cost
// estimates, plan exports, configuration versions, query runs and run
// triggers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libs/zne/pagination.h"
#include "libs/zne/record_common.h"

namespace zne {

// Records of other families that these relate to.
struct Project;
// Naming a type is enough for the Ptr and PtrList members below. A member that held one of these
// records by value would need the full definition in this header.
struct Workspace;
// The two token records use this for their creator, which can be of more than one record type and
// so does not fit a plain pointer to User.
struct CreatedByChoice;
struct OrganizationMembership;
struct HYOKEncryptedDataKey;
struct IngressAttributes;
struct PolicyCheck;
struct TaskStage;
// The form in which variables are sent when a run or query run is created. The answers bring them
// back as RunVariableAttr, so the two types are not interchangeable.
struct RunVariable;

// Run is defined before these records and points at its apply, plan, cost estimate, configuration
// version, events and comments, so their names have to be known by then.
struct Apply;
struct ConfigurationVersion;
struct Plan;
struct CostEstimate;
struct PlanExport;
struct RunEvent;
struct Comment;

// Text types whose values are the service's; passed through unchanged
// unless a check names them.
using TeamIncludeOpt = std::string;
using RunSource = std::string;
using RunIncludeOpt = std::string;
using RunEventIncludeOpt = std::string;
using ApplyStatus = std::string;
using PlanStatus = std::string;
using CostEstimateStatus = std::string;
using PlanExportDataType = std::string;
using PlanExportStatus = std::string;
using ConfigurationSource = std::string;
using ConfigurationStatus = std::string;
using ConfigVerIncludeOpt = std::string;
using QueryRunSource = std::string;
using QueryRunStatus = std::string;
using QueryRunIncludeOpt = std::string;
using RunTriggerFilterOp = std::string;
using RunTriggerIncludeOpt = std::string;
using AccessType = std::string;
using RunsPermissionType = std::string;
using VariablesPermissionType = std::string;
using StateVersionsPermissionType = std::string;
using VardixMocksPermissionType = std::string;
using TeamProjectAccessType = std::string;
using ProjectSettingsPermissionType = std::string;
using ProjectTeamsPermissionType = std::string;
using ProjectVariableSetsPermissionType = std::string;
using WorkspaceRunsPermissionType = std::string;
using WorkspaceVardixMocksPermissionType = std::string;
using WorkspaceStateVersionsPermissionType = std::string;
using WorkspaceVariablesPermissionType = std::string;

// ---- Users, user tokens and SSH keys.

struct TwoFactor {
  // Enabled and Verified are read from separate keys, so one can be true while the other is still
  // false. Both start false, which makes a key that is missing from the answer look the same as a
  // plain no.
  bool Enabled = false, Verified = false;
  ZN_DECLARE_FIELDS();
};
// The table ties each member to its place on the wire and pairs with the declaration inside the
// struct. A member added to the struct but not listed here has no key, so it would keep its
// default after reading and never be written.
ZN_DEFINE_FIELDS(zne_run_records, TwoFactor, ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"),
                 ZN_FIELD(Verified, R"(jsonapi:"attr,verified")"))
struct UserPermissions {
  // The defaults make a right that the answer does not mention count as not granted. Keep false as
  // the starting value for any right added here, or a missing key would read as permission.
  bool CanCreateOrganizations = false, CanChangeEmail = false, CanChangeUsername = false,
       CanManageUserTokens = false, CanView2FaSettings = false, CanManageUlvAccount = false;
  ZN_DECLARE_FIELDS();
};
// The key for CanView2FaSettings joins view and 2fa without a hyphen. Keys cannot be worked out
// from member names by rule, so each has to be copied exactly as the service spells it.
ZN_DEFINE_FIELDS(zne_run_records, UserPermissions,
                 ZN_FIELD(CanCreateOrganizations, R"(jsonapi:"attr,can-create-organizations")"),
                 ZN_FIELD(CanChangeEmail, R"(jsonapi:"attr,can-change-email")"),
                 ZN_FIELD(CanChangeUsername, R"(jsonapi:"attr,can-change-username")"),
                 ZN_FIELD(CanManageUserTokens, R"(jsonapi:"attr,can-manage-user-tokens")"),
                 ZN_FIELD(CanView2FaSettings, R"(jsonapi:"attr,can-view2fa-settings")"),
                 ZN_FIELD(CanManageUlvAccount, R"(jsonapi:"attr,can-manage-ulv-account")"))
struct User {
  // The primary tag covers both halves of a JSON:API identity: the word users in the tag is the
  // record's type, and this member holds the id.
  std::string ID, AvatarURL, Email;
  // A plain flag like this one, or V2Only, cannot tell a missing key from false. The OptBool
  // members further down can, so code that needs the difference must not turn them into plain
  // bools.
  bool IsServiceAccount = false;
  // The type is written with zne:: because the member has the same name. Inside the struct,
  // TwoFactor means the member once it is declared, and an unqualified use of the type would clash
  // with it. The same spelling recurs below wherever a member is named after its type.
  Ptr<zne::TwoFactor> TwoFactor;
  std::string UnconfirmedEmail, Username;
  bool V2Only = false;
  OptBool IsSiteAdmin, IsAdmin, IsSsoLogin;  // absent when the answer lacks them
  // A pointer rather than a value, so an answer without permissions stays distinct from one in
  // which every right is false. Test it for null before reading a flag.
  Ptr<UserPermissions> Permissions;
  ZN_DECLARE_FIELDS();
};
// A tag reads as kind, key and options. For example, attr,avatar-url places the value among the
// document's attributes under avatar-url, while a relation tag places it among the relationships.
ZN_DEFINE_FIELDS(zne_run_records, User, ZN_FIELD(ID, R"(jsonapi:"primary,users")"),
                 ZN_FIELD(AvatarURL, R"(jsonapi:"attr,avatar-url")"), ZN_FIELD(Email, R"(jsonapi:"attr,email")"),
                 ZN_FIELD(IsServiceAccount, R"(jsonapi:"attr,is-service-account")"),
                 ZN_FIELD(TwoFactor, R"(jsonapi:"attr,two-factor")"),
                 ZN_FIELD(UnconfirmedEmail, R"(jsonapi:"attr,unconfirmed-email")"),
                 ZN_FIELD(Username, R"(jsonapi:"attr,username")"), ZN_FIELD(V2Only, R"(jsonapi:"attr,v2-only")"),
                 ZN_FIELD(IsSiteAdmin, R"(jsonapi:"attr,is-site-admin")"),
                 ZN_FIELD(IsAdmin, R"(jsonapi:"attr,is-admin")"),
                 ZN_FIELD(IsSsoLogin, R"(jsonapi:"attr,is-sso-login")"),
                 ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"))
struct UserUpdateOptions {
  // The document's type, users, comes from the tag and not from this member. Leave it empty: the
  // tag is the primary one, so text stored here would go out as the document's id. Type in the
  // other option records works the same way.
  std::string Type;
  // Absent values are left out of the document, so the request names just what the caller set.
  // Leaving Email unset is therefore different from asking for an empty address.
  OptText Username, Email;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, UserUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,users")"),
                 ZN_FIELD(Username, R"(jsonapi:"attr,username,omitempty")"),
                 ZN_FIELD(Email, R"(jsonapi:"attr,email,omitempty")"))

struct UserToken {
  std::string ID;
  // The three times of a token are tagged iso8601, while the status timestamp records further down
  // use rfc3339. The format belongs to the tag, so a member copied from one record to another
  // needs its tag checked as well.
  base::Time CreatedAt;
  std::string Description;
  base::Time LastUsedAt;
  std::string Token;
  base::Time ExpiredAt;
  // The creator arrives as a polymorphic relation, tagged polyrelation: the type of the related
  // record decides how it is read. Code that wants the creator has to look inside the choice.
  Ptr<CreatedByChoice> CreatedBy;
  ZN_DECLARE_FIELDS();
};
// TeamToken carries the same document type, authentication-tokens, so the type text alone does not
// tell a user's token from a team's. The caller has to know which one it asked for.
ZN_DEFINE_FIELDS(zne_run_records, UserToken, ZN_FIELD(ID, R"(jsonapi:"primary,authentication-tokens")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(LastUsedAt, R"(jsonapi:"attr,last-used-at,iso8601")"),
                 ZN_FIELD(Token, R"(jsonapi:"attr,token")"),
                 ZN_FIELD(ExpiredAt, R"(jsonapi:"attr,expired-at,iso8601")"),
                 ZN_FIELD(CreatedBy, R"(jsonapi:"polyrelation,created-by")"))
struct UserTokenList {
  // Paging details are held by pointer, so test for null before using them. The other lists in
  // this header that have a Pagination member follow the same shape.
  Ptr<zne::Pagination> Pagination;
  PtrList<UserToken> Items;
  ZN_DECLARE_FIELDS();
};
// ZN_EMBED gives the paging part no key of its own, and the empty tag on Items does the same for
// the records. The list is a wrapper around an answer and has no document type or id.
ZN_DEFINE_FIELDS(zne_run_records, UserTokenList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
// No primary member: the document's type is empty.
struct UserTokenCreateOptions {
  // Ordinary text with omitempty, so an empty description is left out and cannot be sent on
  // purpose. TeamTokenCreateOptions uses OptText instead, because there the presence of a
  // description carries meaning.
  std::string Description;
  // Optional, so that "no expiry given" is a state of its own and no special time value has to
  // stand for it. When unset, expired-at is left out of the document.
  std::optional<base::Time> ExpiredAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, UserTokenCreateOptions,
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(ExpiredAt, R"(jsonapi:"attr,expired-at,iso8601,omitempty")"))

struct SSHKey {
  // Only the id and name can be read back. The key material is sent through
  // SSHKeyCreateOptions::Value, and this record has no member to receive it.
  std::string ID, Name;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, SSHKey, ZN_FIELD(ID, R"(jsonapi:"primary,ssh-keys")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"))
struct SSHKeyList {
  Ptr<zne::Pagination> Pagination;
  PtrList<SSHKey> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, SSHKeyList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct SSHKeyListOptions {
  // The paging options are embedded, so their query parameters stand at the top level of the query
  // and are not nested under a ListOptions key.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, SSHKeyListOptions, ZN_EMBED(ListOptions, ""))
struct SSHKeyCreateOptions {
  std::string Type;
  OptText Name, Value;  // both required, always written
  ZN_DECLARE_FIELDS();
};
// Neither name nor value has omitempty, so both keys are written even when the members are unset.
// That is why the two have to be filled before the record is sent.
ZN_DEFINE_FIELDS(zne_run_records, SSHKeyCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,ssh-keys")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Value, R"(jsonapi:"attr,value")"))
struct SSHKeyUpdateOptions {
  // The tag is the same as on SSHKeyCreateOptions::Type, but here the member is meant to hold a
  // value: creating sends no id, while updating may send one.
  std::string ID;  // sent as the document's id when not empty
  // There is no Value member beside it, so an update can rename a key but cannot replace its
  // contents.
  OptText Name;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, SSHKeyUpdateOptions, ZN_FIELD(ID, R"(jsonapi:"primary,ssh-keys")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"))

// ---- Teams, members and team tokens.

struct OrganizationAccess {
  // The same fifteen rights appear as optional flags in OrganizationAccessOptions. A new right
  // needs a member and a table entry in both records, or it could be read but not set, or set but
  // not read.
  bool ManagePolicies = false, ManagePolicyOverrides = false, ManageWorkspaces = false, ManageVCSSettings = false,
       ManageProviders = false, ManageModules = false, ManageRunTasks = false, ManageProjects = false,
       ReadWorkspaces = false, ReadProjects = false, ManageMembership = false, ManageTeams = false,
       ManageOrganizationAccess = false, AccessSecretTeams = false, ManageAgentPools = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, OrganizationAccess, ZN_FIELD(ManagePolicies, R"(jsonapi:"attr,manage-policies")"),
                 ZN_FIELD(ManagePolicyOverrides, R"(jsonapi:"attr,manage-policy-overrides")"),
                 ZN_FIELD(ManageWorkspaces, R"(jsonapi:"attr,manage-workspaces")"),
                 ZN_FIELD(ManageVCSSettings, R"(jsonapi:"attr,manage-vcs-settings")"),
                 ZN_FIELD(ManageProviders, R"(jsonapi:"attr,manage-providers")"),
                 ZN_FIELD(ManageModules, R"(jsonapi:"attr,manage-modules")"),
                 ZN_FIELD(ManageRunTasks, R"(jsonapi:"attr,manage-run-tasks")"),
                 ZN_FIELD(ManageProjects, R"(jsonapi:"attr,manage-projects")"),
                 ZN_FIELD(ReadWorkspaces, R"(jsonapi:"attr,read-workspaces")"),
                 ZN_FIELD(ReadProjects, R"(jsonapi:"attr,read-projects")"),
                 ZN_FIELD(ManageMembership, R"(jsonapi:"attr,manage-membership")"),
                 ZN_FIELD(ManageTeams, R"(jsonapi:"attr,manage-teams")"),
                 ZN_FIELD(ManageOrganizationAccess, R"(jsonapi:"attr,manage-organization-access")"),
                 ZN_FIELD(AccessSecretTeams, R"(jsonapi:"attr,access-secret-teams")"),
                 ZN_FIELD(ManageAgentPools, R"(jsonapi:"attr,manage-agent-pools")"))
// Written as a plain JSON object inside the "organization-access" attribute.
struct OrganizationAccessOptions {
  // Each flag has three states: unset, false and true. Unset flags are left out, so setting only
  // ManageTeams to true yields {"manage-teams":true}. Plain bools could not separate "leave this
  // alone" from "turn this off".
  OptBool ManagePolicies, ManagePolicyOverrides, ManageWorkspaces, ManageVCSSettings, ManageProviders, ManageModules,
      ManageRunTasks, ManageProjects, ReadWorkspaces, ReadProjects, ManageMembership, ManageTeams,
      ManageOrganizationAccess, AccessSecretTeams, ManageAgentPools;
  ZN_DECLARE_FIELDS();
};
// These tags belong to the json family and not to jsonapi, because the record is written as an
// object nested in an attribute. The keys must still match those of OrganizationAccess, which
// reads the same object back through attr tags.
ZN_DEFINE_FIELDS(zne_run_records, OrganizationAccessOptions,
                 ZN_FIELD(ManagePolicies, R"(json:"manage-policies,omitempty")"),
                 ZN_FIELD(ManagePolicyOverrides, R"(json:"manage-policy-overrides,omitempty")"),
                 ZN_FIELD(ManageWorkspaces, R"(json:"manage-workspaces,omitempty")"),
                 ZN_FIELD(ManageVCSSettings, R"(json:"manage-vcs-settings,omitempty")"),
                 ZN_FIELD(ManageProviders, R"(json:"manage-providers,omitempty")"),
                 ZN_FIELD(ManageModules, R"(json:"manage-modules,omitempty")"),
                 ZN_FIELD(ManageRunTasks, R"(json:"manage-run-tasks,omitempty")"),
                 ZN_FIELD(ManageProjects, R"(json:"manage-projects,omitempty")"),
                 ZN_FIELD(ReadWorkspaces, R"(json:"read-workspaces,omitempty")"),
                 ZN_FIELD(ReadProjects, R"(json:"read-projects,omitempty")"),
                 ZN_FIELD(ManageMembership, R"(json:"manage-membership,omitempty")"),
                 ZN_FIELD(ManageTeams, R"(json:"manage-teams,omitempty")"),
                 ZN_FIELD(ManageOrganizationAccess, R"(json:"manage-organization-access,omitempty")"),
                 ZN_FIELD(AccessSecretTeams, R"(json:"access-secret-teams,omitempty")"),
                 ZN_FIELD(ManageAgentPools, R"(json:"manage-agent-pools,omitempty")"))
struct TeamPermissions {
  // These flags concern the team record itself, such as deleting it or changing its members. What
  // the team may do in the organization is in OrganizationAccess, so neither can stand in for the
  // other.
  bool CanDestroy = false, CanUpdateMembership = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamPermissions, ZN_FIELD(CanDestroy, R"(jsonapi:"attr,can-destroy")"),
                 ZN_FIELD(CanUpdateMembership, R"(jsonapi:"attr,can-update-membership")"))
struct Team {
  std::string ID;
  bool IsUnified = false;
  std::string Name;
  // Null when the answer carries no organization-access object. That is different from an object
  // whose flags are all false, so check the pointer first.
  Ptr<zne::OrganizationAccess> OrganizationAccess;
  std::string Visibility;
  Ptr<TeamPermissions> Permissions;
  // The key is users-count, although the member is singular. The number is its own attribute and
  // does not come from the size of Users, so the two need not agree when the related users were
  // not part of the answer.
  int UserCount = 0;
  std::string SSOTeamID;
  bool AllowMemberTokenManagement = false;
  // Members can appear in two relations, as users and as organization memberships.
  // TeamMemberOptions offers the same two ways of naming members when they are added or removed.
  PtrList<User> Users;
  PtrList<OrganizationMembership> OrganizationMemberships;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, Team, ZN_FIELD(ID, R"(jsonapi:"primary,teams")"),
                 ZN_FIELD(IsUnified, R"(jsonapi:"attr,is-unified")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(OrganizationAccess, R"(jsonapi:"attr,organization-access")"),
                 ZN_FIELD(Visibility, R"(jsonapi:"attr,visibility")"),
                 ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"),
                 ZN_FIELD(UserCount, R"(jsonapi:"attr,users-count")"),
                 ZN_FIELD(SSOTeamID, R"(jsonapi:"attr,sso-team-id")"),
                 ZN_FIELD(AllowMemberTokenManagement, R"(jsonapi:"attr,allow-member-token-management")"),
                 ZN_FIELD(Users, R"(jsonapi:"relation,users")"),
                 ZN_FIELD(OrganizationMemberships, R"(jsonapi:"relation,organization-memberships")"))
struct TeamList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Team> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct TeamListOptions {
  zne::ListOptions ListOptions;
  // With omitempty, an empty list puts no include parameter into the query at all, so a
  // default-made options record asks for no related records.
  std::vector<TeamIncludeOpt> Include;
  std::vector<std::string> Names;
  std::string Query;
  ZN_DECLARE_FIELDS();
};
// Two keys differ from their members: Names goes out as filter[names] and Query as q. The brackets
// are part of the parameter's name, not an index.
ZN_DEFINE_FIELDS(zne_run_records, TeamListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"), ZN_FIELD(Names, R"(url:"filter[names],omitempty")"),
                 ZN_FIELD(Query, R"(url:"q,omitempty")"))
struct TeamCreateOptions {
  std::string Type;
  OptText Name;  // always written
  OptText SSOTeamID;
  // Absence has two levels here. A null pointer leaves out organization-access as a whole, while a
  // record with nothing set stands for the object but names no right in it.
  Ptr<OrganizationAccessOptions> OrganizationAccess;
  OptText Visibility;
  OptBool AllowMemberTokenManagement;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,teams")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(SSOTeamID, R"(jsonapi:"attr,sso-team-id,omitempty")"),
                 ZN_FIELD(OrganizationAccess, R"(jsonapi:"attr,organization-access,omitempty")"),
                 ZN_FIELD(Visibility, R"(jsonapi:"attr,visibility,omitempty")"),
                 ZN_FIELD(AllowMemberTokenManagement, R"(jsonapi:"attr,allow-member-token-management,omitempty")"))
struct TeamUpdateOptions {
  // Apart from the name, this offers the same settings as TeamCreateOptions under the same keys,
  // so a setting added to one usually belongs in the other too.
  std::string Type;
  OptText Name, SSOTeamID;
  Ptr<OrganizationAccessOptions> OrganizationAccess;
  OptText Visibility;
  OptBool AllowMemberTokenManagement;
  ZN_DECLARE_FIELDS();
};
// Here name has omitempty, unlike in TeamCreateOptions. An update that leaves the name unset
// therefore does not mention it, where a create would still write the key.
ZN_DEFINE_FIELDS(zne_run_records, TeamUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,teams")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(SSOTeamID, R"(jsonapi:"attr,sso-team-id,omitempty")"),
                 ZN_FIELD(OrganizationAccess, R"(jsonapi:"attr,organization-access,omitempty")"),
                 ZN_FIELD(Visibility, R"(jsonapi:"attr,visibility,omitempty")"),
                 ZN_FIELD(AllowMemberTokenManagement, R"(jsonapi:"attr,allow-member-token-management,omitempty")"))
// The members to add or remove, by user name or by organization
// membership: exactly one list present and not empty. Never sent as it is.
struct TeamMemberOptions {
  // The optional around each vector keeps "not given" apart from "given but empty", which the rule
  // above needs in order to refuse an empty list. Usernames with one entry and no membership ids
  // is valid; both lists filled is not. The record has no field table, so its lists must be turned
  // into another form before a request is made.
  std::optional<std::vector<std::string>> Usernames;
  std::optional<std::vector<std::string>> OrganizationMembershipIDs;
};
using TeamMemberAddOptions = TeamMemberOptions;
using TeamMemberRemoveOptions = TeamMemberOptions;

// A token that belongs to a team. It resembles UserToken with the owning team added as a relation,
// but Description is optional here, so a token without a description can be told from one whose
// description is empty text.
struct TeamToken {
  std::string ID;
  base::Time CreatedAt;
  OptText Description;
  base::Time LastUsedAt;
  std::string Token;
  base::Time ExpiredAt;
  // Read in the same way as UserToken::CreatedBy, through the polymorphic created-by relation,
  // while Team below is an ordinary relation to one record type.
  Ptr<CreatedByChoice> CreatedBy;
  Ptr<zne::Team> Team;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamToken, ZN_FIELD(ID, R"(jsonapi:"primary,authentication-tokens")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(LastUsedAt, R"(jsonapi:"attr,last-used-at,iso8601")"),
                 ZN_FIELD(Token, R"(jsonapi:"attr,token")"),
                 ZN_FIELD(ExpiredAt, R"(jsonapi:"attr,expired-at,iso8601")"),
                 ZN_FIELD(CreatedBy, R"(jsonapi:"polyrelation,created-by")"),
                 ZN_FIELD(Team, R"(jsonapi:"relation,team")"))
struct TeamTokenList {
  Ptr<zne::Pagination> Pagination;
  PtrList<TeamToken> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamTokenList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct TeamTokenListOptions {
  zne::ListOptions ListOptions;
  // Both texts go into the query as given, Query under the key q. An empty one is dropped, so
  // there is no way to send an empty sort order.
  std::string Query, Sort;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamTokenListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Query, R"(url:"q,omitempty")"), ZN_FIELD(Sort, R"(url:"sort,omitempty")"))
// No primary member: the document's type is empty.
struct TeamTokenCreateOptions {
  // Both members may be unset, and the document then carries no attributes from this record.
  std::optional<base::Time> ExpiredAt;
  // What counts is whether the value is present, not whether the text has length: a description of
  // "" still selects the path of several tokens. A test on the text being empty would pick the
  // other path for that input.
  OptText Description;  // given, even empty, selects the path of several tokens
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamTokenCreateOptions,
                 ZN_FIELD(ExpiredAt, R"(jsonapi:"attr,expired-at,iso8601,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"))

// ---- Team access to workspaces and projects.

struct TeamAccess {
  // One team's access to one workspace, sent under the document type team-workspaces. The id is
  // that of the access record, not of the team or the workspace, which are reached through the two
  // relations.
  std::string ID;
  // The permission types from here to VardixMocks are all names for std::string. The compiler will
  // not object when a value meant for Runs is assigned to Variables, so check the member names
  // with care.
  AccessType Access;
  RunsPermissionType Runs;
  VariablesPermissionType Variables;
  StateVersionsPermissionType StateVersions;
  VardixMocksPermissionType VardixMocks;
  bool WorkspaceLocking = false, RunTasks = false;
  Ptr<zne::Team> Team;
  Ptr<zne::Workspace> Workspace;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamAccess, ZN_FIELD(ID, R"(jsonapi:"primary,team-workspaces")"),
                 ZN_FIELD(Access, R"(jsonapi:"attr,access")"), ZN_FIELD(Runs, R"(jsonapi:"attr,runs")"),
                 ZN_FIELD(Variables, R"(jsonapi:"attr,variables")"),
                 ZN_FIELD(StateVersions, R"(jsonapi:"attr,state-versions")"),
                 ZN_FIELD(VardixMocks, R"(jsonapi:"attr,vardix-mocks")"),
                 ZN_FIELD(WorkspaceLocking, R"(jsonapi:"attr,workspace-locking")"),
                 ZN_FIELD(RunTasks, R"(jsonapi:"attr,run-tasks")"), ZN_FIELD(Team, R"(jsonapi:"relation,team")"),
                 ZN_FIELD(Workspace, R"(jsonapi:"relation,workspace")"))
struct TeamAccessList {
  Ptr<zne::Pagination> Pagination;
  PtrList<TeamAccess> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamAccessList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct TeamAccessListOptions {
  zne::ListOptions ListOptions;
  // Held as plain text and tagged without omitempty, so the filter is part of the query even when
  // no id was set. Fill it before listing.
  std::string WorkspaceID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamAccessListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(WorkspaceID, R"(url:"filter[workspace][id]")"))
struct TeamAccessAddOptions {
  std::string Type;
  // Optional in C++ yet written in any case, so an unset value does not drop the key.
  // TeamAccessUpdateOptions differs in exactly this: there an unset access is left out.
  std::optional<AccessType> Access;  // always written
  std::optional<RunsPermissionType> Runs;
  std::optional<VariablesPermissionType> Variables;
  std::optional<StateVersionsPermissionType> StateVersions;
  std::optional<VardixMocksPermissionType> VardixMocks;
  OptBool WorkspaceLocking, RunTasks;
  // The team and the workspace are sent as relations, so what matters in the pointed-to records is
  // their identity. Neither tag has omitempty, which means that a null pointer does not make the
  // relation disappear from the document.
  Ptr<zne::Team> Team;
  Ptr<zne::Workspace> Workspace;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamAccessAddOptions, ZN_FIELD(Type, R"(jsonapi:"primary,team-workspaces")"),
                 ZN_FIELD(Access, R"(jsonapi:"attr,access")"), ZN_FIELD(Runs, R"(jsonapi:"attr,runs,omitempty")"),
                 ZN_FIELD(Variables, R"(jsonapi:"attr,variables,omitempty")"),
                 ZN_FIELD(StateVersions, R"(jsonapi:"attr,state-versions,omitempty")"),
                 ZN_FIELD(VardixMocks, R"(jsonapi:"attr,vardix-mocks,omitempty")"),
                 ZN_FIELD(WorkspaceLocking, R"(jsonapi:"attr,workspace-locking,omitempty")"),
                 ZN_FIELD(RunTasks, R"(jsonapi:"attr,run-tasks,omitempty")"),
                 ZN_FIELD(Team, R"(jsonapi:"relation,team")"), ZN_FIELD(Workspace, R"(jsonapi:"relation,workspace")"))
struct TeamAccessUpdateOptions {
  // There are no Team or Workspace members, so an update can change the permissions of an access
  // record but cannot move it to another team or workspace.
  std::string Type;
  std::optional<AccessType> Access;
  std::optional<RunsPermissionType> Runs;
  std::optional<VariablesPermissionType> Variables;
  std::optional<StateVersionsPermissionType> StateVersions;
  std::optional<VardixMocksPermissionType> VardixMocks;
  OptBool WorkspaceLocking, RunTasks;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamAccessUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,team-workspaces")"),
                 ZN_FIELD(Access, R"(jsonapi:"attr,access,omitempty")"),
                 ZN_FIELD(Runs, R"(jsonapi:"attr,runs,omitempty")"),
                 ZN_FIELD(Variables, R"(jsonapi:"attr,variables,omitempty")"),
                 ZN_FIELD(StateVersions, R"(jsonapi:"attr,state-versions,omitempty")"),
                 ZN_FIELD(VardixMocks, R"(jsonapi:"attr,vardix-mocks,omitempty")"),
                 ZN_FIELD(WorkspaceLocking, R"(jsonapi:"attr,workspace-locking,omitempty")"),
                 ZN_FIELD(RunTasks, R"(jsonapi:"attr,run-tasks,omitempty")"))

struct TeamProjectAccessProjectPermissions {
  // Each of the three permissions is text and not a flag, since it names a level of access. Empty
  // text is what remains when the answer does not give a level.
  ProjectSettingsPermissionType ProjectSettingsPermission;
  ProjectTeamsPermissionType ProjectTeamsPermission;
  ProjectVariableSetsPermissionType ProjectVariableSetsPermission;
  ZN_DECLARE_FIELDS();
};
// The keys are shorter than the members: ProjectSettingsPermission is simply settings. They need
// no prefix because they sit inside the project-access object.
ZN_DEFINE_FIELDS(zne_run_records, TeamProjectAccessProjectPermissions,
                 ZN_FIELD(ProjectSettingsPermission, R"(jsonapi:"attr,settings")"),
                 ZN_FIELD(ProjectTeamsPermission, R"(jsonapi:"attr,teams")"),
                 ZN_FIELD(ProjectVariableSetsPermission, R"(jsonapi:"attr,variable-sets")"))
struct TeamProjectAccessWorkspacePermissions {
  // The first four permissions are levels held as text, and the rest are yes-or-no flags. A
  // missing level thus reads as empty text, while a missing flag reads as false.
  WorkspaceRunsPermissionType WorkspaceRunsPermission;
  WorkspaceVardixMocksPermissionType WorkspaceVardixMocksPermission;
  WorkspaceStateVersionsPermissionType WorkspaceStateVersionsPermission;
  WorkspaceVariablesPermissionType WorkspaceVariablesPermission;
  bool WorkspaceCreatePermission = false, WorkspaceLockingPermission = false, WorkspaceMovePermission = false,
       WorkspaceDeletePermission = false, WorkspaceRunTasksPermission = false;
  ZN_DECLARE_FIELDS();
};
// Some of these keys, such as runs and variables, also occur in TeamAccess. There they are
// attributes of the record itself; here they lie one level deeper, inside workspace-access.
ZN_DEFINE_FIELDS(zne_run_records, TeamProjectAccessWorkspacePermissions,
                 ZN_FIELD(WorkspaceRunsPermission, R"(jsonapi:"attr,runs")"),
                 ZN_FIELD(WorkspaceVardixMocksPermission, R"(jsonapi:"attr,vardix-mocks")"),
                 ZN_FIELD(WorkspaceStateVersionsPermission, R"(jsonapi:"attr,state-versions")"),
                 ZN_FIELD(WorkspaceVariablesPermission, R"(jsonapi:"attr,variables")"),
                 ZN_FIELD(WorkspaceCreatePermission, R"(jsonapi:"attr,create")"),
                 ZN_FIELD(WorkspaceLockingPermission, R"(jsonapi:"attr,locking")"),
                 ZN_FIELD(WorkspaceMovePermission, R"(jsonapi:"attr,move")"),
                 ZN_FIELD(WorkspaceDeletePermission, R"(jsonapi:"attr,delete")"),
                 ZN_FIELD(WorkspaceRunTasksPermission, R"(jsonapi:"attr,run-tasks")"))
struct TeamProjectAccess {
  // One team's access to one project. Access holds the overall level, while the two pointers below
  // carry the finer permissions, split into those on the project and those on its workspaces.
  std::string ID;
  TeamProjectAccessType Access;
  // Either detail record can be null when the answer lacks its object, so check each pointer on
  // its own before reading a permission.
  Ptr<TeamProjectAccessProjectPermissions> ProjectAccess;
  Ptr<TeamProjectAccessWorkspacePermissions> WorkspaceAccess;
  Ptr<zne::Team> Team;
  Ptr<zne::Project> Project;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamProjectAccess, ZN_FIELD(ID, R"(jsonapi:"primary,team-projects")"),
                 ZN_FIELD(Access, R"(jsonapi:"attr,access")"),
                 ZN_FIELD(ProjectAccess, R"(jsonapi:"attr,project-access")"),
                 ZN_FIELD(WorkspaceAccess, R"(jsonapi:"attr,workspace-access")"),
                 ZN_FIELD(Team, R"(jsonapi:"relation,team")"), ZN_FIELD(Project, R"(jsonapi:"relation,project")"))
struct TeamProjectAccessList {
  Ptr<zne::Pagination> Pagination;
  PtrList<TeamProjectAccess> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamProjectAccessList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct TeamProjectAccessListOptions {
  zne::ListOptions ListOptions;
  // As with the workspace filter of TeamAccessListOptions, the tag has no omitempty. An unset id
  // still puts filter[project][id] into the query, with nothing to match.
  std::string ProjectID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamProjectAccessListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(ProjectID, R"(url:"filter[project][id]")"))
// Written as plain JSON objects inside "project-access" and
// "workspace-access".
struct TeamProjectAccessProjectPermissionsOptions {
  // The members have shorter names than in the record that is read, but the keys agree: Settings
  // here and ProjectSettingsPermission there both use settings. Change a key in both tables or in
  // neither.
  std::optional<ProjectSettingsPermissionType> Settings;
  std::optional<ProjectTeamsPermissionType> Teams;
  std::optional<ProjectVariableSetsPermissionType> VariableSets;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamProjectAccessProjectPermissionsOptions,
                 ZN_FIELD(Settings, R"(json:"settings,omitempty")"), ZN_FIELD(Teams, R"(json:"teams,omitempty")"),
                 ZN_FIELD(VariableSets, R"(json:"variable-sets,omitempty")"))
struct TeamProjectAccessWorkspacePermissionsOptions {
  // Levels are optional text and flags are OptBool, so each can be left unset on its own. Setting
  // only Runs yields an object with the single key runs.
  std::optional<WorkspaceRunsPermissionType> Runs;
  std::optional<WorkspaceVardixMocksPermissionType> VardixMocks;
  std::optional<WorkspaceStateVersionsPermissionType> StateVersions;
  std::optional<WorkspaceVariablesPermissionType> Variables;
  OptBool Create, Locking, Move, Delete, RunTasks;
  ZN_DECLARE_FIELDS();
};
// The json tags fit a plain nested object. Adding a member with a jsonapi tag, as in the matching
// read record, would mix two tag families inside one object.
ZN_DEFINE_FIELDS(zne_run_records, TeamProjectAccessWorkspacePermissionsOptions,
                 ZN_FIELD(Runs, R"(json:"runs,omitempty")"), ZN_FIELD(VardixMocks, R"(json:"vardix-mocks,omitempty")"),
                 ZN_FIELD(StateVersions, R"(json:"state-versions,omitempty")"),
                 ZN_FIELD(Variables, R"(json:"variables,omitempty")"), ZN_FIELD(Create, R"(json:"create,omitempty")"),
                 ZN_FIELD(Locking, R"(json:"locking,omitempty")"), ZN_FIELD(Move, R"(json:"move,omitempty")"),
                 ZN_FIELD(Delete, R"(json:"delete,omitempty")"), ZN_FIELD(RunTasks, R"(json:"run-tasks,omitempty")"))
struct TeamProjectAccessAddOptions {
  std::string Type;
  // Not optional, unlike TeamAccessAddOptions::Access, so there is no unset state to detect. A
  // forgotten level goes out as empty text.
  TeamProjectAccessType Access;  // always written
  // Null leaves the whole object out of the document. This applies to WorkspaceAccess as well, so
  // a request can carry the overall level alone, or add details for just one side.
  Ptr<TeamProjectAccessProjectPermissionsOptions> ProjectAccess;
  Ptr<TeamProjectAccessWorkspacePermissionsOptions> WorkspaceAccess;
  Ptr<zne::Team> Team;
  Ptr<zne::Project> Project;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamProjectAccessAddOptions, ZN_FIELD(Type, R"(jsonapi:"primary,team-projects")"),
                 ZN_FIELD(Access, R"(jsonapi:"attr,access")"),
                 ZN_FIELD(ProjectAccess, R"(jsonapi:"attr,project-access,omitempty")"),
                 ZN_FIELD(WorkspaceAccess, R"(jsonapi:"attr,workspace-access,omitempty")"),
                 ZN_FIELD(Team, R"(jsonapi:"relation,team")"), ZN_FIELD(Project, R"(jsonapi:"relation,project")"))
struct TeamProjectAccessUpdateOptions {
  std::string Type;
  // Optional here, while the add record takes plain text: an update may change only the detailed
  // permissions and say nothing about the overall level.
  std::optional<TeamProjectAccessType> Access;
  Ptr<TeamProjectAccessProjectPermissionsOptions> ProjectAccess;
  Ptr<TeamProjectAccessWorkspacePermissionsOptions> WorkspaceAccess;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, TeamProjectAccessUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,team-projects")"),
                 ZN_FIELD(Access, R"(jsonapi:"attr,access,omitempty")"),
                 ZN_FIELD(ProjectAccess, R"(jsonapi:"attr,project-access,omitempty")"),
                 ZN_FIELD(WorkspaceAccess, R"(jsonapi:"attr,workspace-access,omitempty")"))

// ---- Runs, run events and comments.

struct RunActions {
  // These flags describe the run, whereas RunPermissions describes rights. The two are independent
  // values, so IsCancelable can be true while CanCancel is false, and code that offers an action
  // should look at both.
  bool IsCancelable = false, IsConfirmable = false, IsDiscardable = false, IsForceCancelable = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunActions, ZN_FIELD(IsCancelable, R"(jsonapi:"attr,is-cancelable")"),
                 ZN_FIELD(IsConfirmable, R"(jsonapi:"attr,is-confirmable")"),
                 ZN_FIELD(IsDiscardable, R"(jsonapi:"attr,is-discardable")"),
                 ZN_FIELD(IsForceCancelable, R"(jsonapi:"attr,is-force-cancelable")"))
struct RunPermissions {
  // CanApply and CanForceExecute have no flag of the same name in RunActions. The other three each
  // have a counterpart there: cancel, discard and force-cancel.
  bool CanApply = false, CanCancel = false, CanDiscard = false, CanForceCancel = false, CanForceExecute = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunPermissions, ZN_FIELD(CanApply, R"(jsonapi:"attr,can-apply")"),
                 ZN_FIELD(CanCancel, R"(jsonapi:"attr,can-cancel")"),
                 ZN_FIELD(CanDiscard, R"(jsonapi:"attr,can-discard")"),
                 ZN_FIELD(CanForceCancel, R"(jsonapi:"attr,can-force-cancel")"),
                 ZN_FIELD(CanForceExecute, R"(jsonapi:"attr,can-force-execute")"))
// How a run reports a variable.
struct RunVariableAttr {
  // Both parts are plain text, so a value that stands for a number or a list still reaches the
  // caller as text. QueryRun reports its variables in the same form.
  std::string Key, Value;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunVariableAttr, ZN_FIELD(Key, R"(jsonapi:"attr,key")"),
                 ZN_FIELD(Value, R"(jsonapi:"attr,value")"))
struct RunStatusTimestamps {
  // The times do not match kRunStatuses one for one. There is a ForceCanceledAt without a status
  // of that name, while statuses such as pending and pre_apply_running have no time here. Do not
  // work out a member or key from a status text.
  base::Time AppliedAt, ApplyingAt, ApplyQueuedAt, CanceledAt, ConfirmedAt, CostEstimatedAt, CostEstimatingAt,
      DiscardedAt, ErroredAt, FetchedAt, FetchingAt, ForceCanceledAt, PlannedAndFinishedAt, PlannedAndSavedAt,
      PlannedAt, PlanningAt, PlanQueueableAt, PlanQueuedAt, PolicyCheckedAt, PolicySoftFailedAt,
      PostPlanCompletedAt, PostPlanRunningAt, PrePlanCompletedAt, PrePlanRunningAt, QueuingAt;
  ZN_DECLARE_FIELDS();
};
// The times are tagged rfc3339, unlike the iso8601 times that sit directly on Run. The key
// canceled-at exists in both places, once on the run and once inside status-timestamps, each with
// its own format.
ZN_DEFINE_FIELDS(zne_run_records, RunStatusTimestamps, ZN_FIELD(AppliedAt, R"(jsonapi:"attr,applied-at,rfc3339")"),
                 ZN_FIELD(ApplyingAt, R"(jsonapi:"attr,applying-at,rfc3339")"),
                 ZN_FIELD(ApplyQueuedAt, R"(jsonapi:"attr,apply-queued-at,rfc3339")"),
                 ZN_FIELD(CanceledAt, R"(jsonapi:"attr,canceled-at,rfc3339")"),
                 ZN_FIELD(ConfirmedAt, R"(jsonapi:"attr,confirmed-at,rfc3339")"),
                 ZN_FIELD(CostEstimatedAt, R"(jsonapi:"attr,cost-estimated-at,rfc3339")"),
                 ZN_FIELD(CostEstimatingAt, R"(jsonapi:"attr,cost-estimating-at,rfc3339")"),
                 ZN_FIELD(DiscardedAt, R"(jsonapi:"attr,discarded-at,rfc3339")"),
                 ZN_FIELD(ErroredAt, R"(jsonapi:"attr,errored-at,rfc3339")"),
                 ZN_FIELD(FetchedAt, R"(jsonapi:"attr,fetched-at,rfc3339")"),
                 ZN_FIELD(FetchingAt, R"(jsonapi:"attr,fetching-at,rfc3339")"),
                 ZN_FIELD(ForceCanceledAt, R"(jsonapi:"attr,force-canceled-at,rfc3339")"),
                 ZN_FIELD(PlannedAndFinishedAt, R"(jsonapi:"attr,planned-and-finished-at,rfc3339")"),
                 ZN_FIELD(PlannedAndSavedAt, R"(jsonapi:"attr,planned-and-saved-at,rfc3339")"),
                 ZN_FIELD(PlannedAt, R"(jsonapi:"attr,planned-at,rfc3339")"),
                 ZN_FIELD(PlanningAt, R"(jsonapi:"attr,planning-at,rfc3339")"),
                 ZN_FIELD(PlanQueueableAt, R"(jsonapi:"attr,plan-queueable-at,rfc3339")"),
                 ZN_FIELD(PlanQueuedAt, R"(jsonapi:"attr,plan-queued-at,rfc3339")"),
                 ZN_FIELD(PolicyCheckedAt, R"(jsonapi:"attr,policy-checked-at,rfc3339")"),
                 ZN_FIELD(PolicySoftFailedAt, R"(jsonapi:"attr,policy-soft-failed-at,rfc3339")"),
                 ZN_FIELD(PostPlanCompletedAt, R"(jsonapi:"attr,post-plan-completed-at,rfc3339")"),
                 ZN_FIELD(PostPlanRunningAt, R"(jsonapi:"attr,post-plan-running-at,rfc3339")"),
                 ZN_FIELD(PrePlanCompletedAt, R"(jsonapi:"attr,pre-plan-completed-at,rfc3339")"),
                 ZN_FIELD(PrePlanRunningAt, R"(jsonapi:"attr,pre-plan-running-at,rfc3339")"),
                 ZN_FIELD(QueuingAt, R"(jsonapi:"attr,queuing-at,rfc3339")"))

// The run statuses the client knows, in byte order.
inline constexpr std::string_view kRunStatuses[] = {
    "applied", "apply_queued", "applying", "canceled", "confirmed", "cost_estimated", "cost_estimating",
    "discarded", "errored", "fetching", "fetching_completed", "pending", "plan_queued", "planned",
    "planned_and_finished", "planned_and_saved", "planning", "policy_checked", "policy_checking", "policy_override",
    "policy_soft_failed", "post_plan_awaiting_decision", "post_plan_completed", "post_plan_running",
    "pre_apply_completed", "pre_apply_running", "pre_plan_completed", "pre_plan_running", "queuing", "queuing_apply"};

// One run as the service reports it: its settings and state as attributes, and the records it
// produced or belongs to as relations. Nested records are held by pointer and may be null, while
// flags, counts and texts fall back to their defaults when a key is missing. Requests for new runs
// use RunCreateOptions instead, where settings can be left unset.
struct Run {
  std::string ID;
  Ptr<RunActions> Actions;
  bool AutoApply = false;
  // The only flag here that keeps "not reported" apart from false. Its neighbours AutoApply and
  // AllowEmptyApply are plain and read false in both cases.
  OptBool AllowConfigGeneration;
  bool AllowEmptyApply = false;
  // CanceledAt is a member of the run itself and separate from StatusTimestamps->CanceledAt.
  // Nothing in this record copies one into the other.
  base::Time CanceledAt, CreatedAt, ForceCancelAvailableAt;
  bool HasChanges = false, IsDestroy = false;
  std::vector<std::string> InvokeActionAddrs;
  std::string Message;
  Ptr<RunPermissions> Permissions;
  std::vector<std::string> PolicyPaths;
  // Zero is also the starting value, so on its own it does not prove that the service reported a
  // position.
  int PositionInQueue = 0;
  bool PlanOnly = false, Refresh = false, RefreshOnly = false;
  std::vector<std::string> ReplaceAddrs;
  bool SavePlan = false;
  RunSource Source;
  // Plain text, so a status missing from kRunStatuses can still be held here, and comparing code
  // needs a branch for unknown values. The order of that list follows byte values: apply_queued
  // comes before applying because the underscore is 0x5F and the letter i is 0x69. A search that
  // relies on the order breaks if a new status is simply appended.
  RunStatus Status;
  Ptr<RunStatusTimestamps> StatusTimestamps;
  std::vector<std::string> TargetAddrs;
  std::string ZarnithVersion, TriggerReason;
  // Although this is a list of records, the tag is attr: the variables are nested in the run's
  // attributes. They have no id of their own and are not relations.
  PtrList<RunVariableAttr> Variables;
  // In JSON:API a relation need carry only the type and id of the other record, with the full
  // record present just when it is included. A pointer that is not null may therefore lead to a
  // record with little more than its ID set. RunReadOptions::Include is the way to ask for more.
  Ptr<zne::Apply> Apply;
  Ptr<zne::ConfigurationVersion> ConfigurationVersion;
  Ptr<zne::CostEstimate> CostEstimate;
  // Both are plain relations to User, unlike the creator of a token, which may be of several
  // types. ConfirmedBy is null when the answer names nobody.
  Ptr<User> CreatedBy, ConfirmedBy;
  Ptr<zne::Plan> Plan;
  PtrList<PolicyCheck> PolicyChecks;
  PtrList<RunEvent> RunEvents;
  PtrList<TaskStage> TaskStages;
  Ptr<zne::Workspace> Workspace;
  PtrList<Comment> Comments;
  ZN_DECLARE_FIELDS();
};
// The omitempty on some of these entries matters when a run is written and not when it is read: a
// missing key leaves the member at its default either way. Keep that in mind before reading a
// difference in meaning into the tags.
ZN_DEFINE_FIELDS(
    zne_run_records, Run, ZN_FIELD(ID, R"(jsonapi:"primary,runs")"), ZN_FIELD(Actions, R"(jsonapi:"attr,actions")"),
    ZN_FIELD(AutoApply, R"(jsonapi:"attr,auto-apply,omitempty")"),
    ZN_FIELD(AllowConfigGeneration, R"(jsonapi:"attr,allow-config-generation,omitempty")"),
    ZN_FIELD(AllowEmptyApply, R"(jsonapi:"attr,allow-empty-apply")"),
    ZN_FIELD(CanceledAt, R"(jsonapi:"attr,canceled-at,iso8601")"),
    ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
    ZN_FIELD(ForceCancelAvailableAt, R"(jsonapi:"attr,force-cancel-available-at,iso8601")"),
    ZN_FIELD(HasChanges, R"(jsonapi:"attr,has-changes")"), ZN_FIELD(IsDestroy, R"(jsonapi:"attr,is-destroy")"),
    ZN_FIELD(InvokeActionAddrs, R"(jsonapi:"attr,invoke-action-addrs,omitempty")"),
    ZN_FIELD(Message, R"(jsonapi:"attr,message")"), ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"),
    ZN_FIELD(PolicyPaths, R"(jsonapi:"attr,policy-paths,omitempty")"),
    ZN_FIELD(PositionInQueue, R"(jsonapi:"attr,position-in-queue")"), ZN_FIELD(PlanOnly, R"(jsonapi:"attr,plan-only")"),
    ZN_FIELD(Refresh, R"(jsonapi:"attr,refresh")"), ZN_FIELD(RefreshOnly, R"(jsonapi:"attr,refresh-only")"),
    ZN_FIELD(ReplaceAddrs, R"(jsonapi:"attr,replace-addrs,omitempty")"),
    ZN_FIELD(SavePlan, R"(jsonapi:"attr,save-plan,omitempty")"), ZN_FIELD(Source, R"(jsonapi:"attr,source")"),
    ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
    ZN_FIELD(TargetAddrs, R"(jsonapi:"attr,target-addrs,omitempty")"),
    ZN_FIELD(ZarnithVersion, R"(jsonapi:"attr,zarnith-version")"),
    ZN_FIELD(TriggerReason, R"(jsonapi:"attr,trigger-reason")"), ZN_FIELD(Variables, R"(jsonapi:"attr,variables")"),
    ZN_FIELD(Apply, R"(jsonapi:"relation,apply")"),
    ZN_FIELD(ConfigurationVersion, R"(jsonapi:"relation,configuration-version")"),
    ZN_FIELD(CostEstimate, R"(jsonapi:"relation,cost-estimate")"),
    ZN_FIELD(CreatedBy, R"(jsonapi:"relation,created-by")"),
    ZN_FIELD(ConfirmedBy, R"(jsonapi:"relation,confirmed-by")"), ZN_FIELD(Plan, R"(jsonapi:"relation,plan")"),
    ZN_FIELD(PolicyChecks, R"(jsonapi:"relation,policy-checks")"),
    ZN_FIELD(RunEvents, R"(jsonapi:"relation,run-events")"),
    ZN_FIELD(TaskStages, R"(jsonapi:"relation,task-stages,omitempty")"),
    ZN_FIELD(Workspace, R"(jsonapi:"relation,workspace")"), ZN_FIELD(Comments, R"(jsonapi:"relation,comments")"))
struct RunList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Run> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct OrganizationRunList {
  // Paging comes from PaginationNextPrev and not from the Pagination used by RunList. Code written
  // for one list cannot simply be handed the other, although Items has the same type.
  Ptr<zne::PaginationNextPrev> PaginationNextPrev;
  PtrList<Run> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, OrganizationRunList, ZN_EMBED(PaginationNextPrev, ""), ZN_FIELD(Items, ""))
struct RunListOptions {
  zne::ListOptions ListOptions;
  // All of these are single texts, and empty ones are dropped from the query, so an unset filter
  // does not narrow the list to empty values.
  std::string User, Commit, Search, Status, Source, Operation;
  std::vector<RunIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
// User, Commit and Search become search[...] parameters, while Status, Source and Operation become
// filter[...] ones. Search goes out as search[basic], which RunListForOrganizationOptions calls
// Basic.
ZN_DEFINE_FIELDS(
    zne_run_records, RunListOptions, ZN_EMBED(ListOptions, ""), ZN_FIELD(User, R"(url:"search[user],omitempty")"),
    ZN_FIELD(Commit, R"(url:"search[commit],omitempty")"), ZN_FIELD(Search, R"(url:"search[basic],omitempty")"),
    ZN_FIELD(Status, R"(url:"filter[status],omitempty")"), ZN_FIELD(Source, R"(url:"filter[source],omitempty")"),
    ZN_FIELD(Operation, R"(url:"filter[operation],omitempty")"), ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct RunListForOrganizationOptions {
  zne::ListOptions ListOptions;
  // Each filter is a single text, including those with plural names such as WorkspaceNames. A
  // caller with several names has to join them into one text beforehand, since this record does
  // not do so.
  std::string User, Commit, Basic, Status, Source, Operation, AgentPoolNames, StatusGroup, Timeframe, WorkspaceNames;
  std::vector<RunIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
// The keys inside the brackets use underscores, as in filter[agent_pool_names], while attribute
// keys elsewhere use hyphens. Converting one style to the other would name a different parameter.
ZN_DEFINE_FIELDS(zne_run_records, RunListForOrganizationOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(User, R"(url:"search[user],omitempty")"),
                 ZN_FIELD(Commit, R"(url:"search[commit],omitempty")"),
                 ZN_FIELD(Basic, R"(url:"search[basic],omitempty")"),
                 ZN_FIELD(Status, R"(url:"filter[status],omitempty")"),
                 ZN_FIELD(Source, R"(url:"filter[source],omitempty")"),
                 ZN_FIELD(Operation, R"(url:"filter[operation],omitempty")"),
                 ZN_FIELD(AgentPoolNames, R"(url:"filter[agent_pool_names],omitempty")"),
                 ZN_FIELD(StatusGroup, R"(url:"filter[status_group],omitempty")"),
                 ZN_FIELD(Timeframe, R"(url:"filter[timeframe],omitempty")"),
                 ZN_FIELD(WorkspaceNames, R"(url:"filter[workspace_names],omitempty")"),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct RunReadOptions {
  // Reading one run needs no paging, so the record holds only the list of related records wanted.
  // When it is empty, the query has no include parameter.
  std::vector<RunIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct RunCreateOptions {
  std::string Type;
  // Optional flags leave the choice to the service when unset. For Refresh the difference is easy
  // to miss: unset sends nothing, while the plain bool in Run has already become false if the key
  // was missing there.
  OptBool AllowConfigGeneration, AllowEmptyApply;
  OptText ZarnithVersion;
  OptBool PlanOnly, IsDestroy, Refresh, RefreshOnly, SavePlan;
  OptText Message;
  // The tag lacks omitempty, and so does that of Workspace, so the relation keeps its place in the
  // document even when the pointer is null. Attributes of this record, in contrast, vanish when
  // unset.
  Ptr<zne::ConfigurationVersion> ConfigurationVersion;
  Ptr<zne::Workspace> Workspace;
  // Plain vectors with omitempty have no separate unset state. An empty list is left out, so it
  // cannot be sent to mean "explicitly none".
  std::vector<std::string> TargetAddrs, ReplaceAddrs, PolicyPaths;
  OptBool AutoApply;
  // Tagged as an attribute, so the variables travel inside the run's document and not as separate
  // linked records. The element type differs from Run::Variables.
  PtrList<RunVariable> Variables;
  std::vector<std::string> InvokeActionAddrs;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,runs")"),
                 ZN_FIELD(AllowConfigGeneration, R"(jsonapi:"attr,allow-config-generation,omitempty")"),
                 ZN_FIELD(AllowEmptyApply, R"(jsonapi:"attr,allow-empty-apply,omitempty")"),
                 ZN_FIELD(ZarnithVersion, R"(jsonapi:"attr,zarnith-version,omitempty")"),
                 ZN_FIELD(PlanOnly, R"(jsonapi:"attr,plan-only,omitempty")"),
                 ZN_FIELD(IsDestroy, R"(jsonapi:"attr,is-destroy,omitempty")"),
                 ZN_FIELD(Refresh, R"(jsonapi:"attr,refresh,omitempty")"),
                 ZN_FIELD(RefreshOnly, R"(jsonapi:"attr,refresh-only,omitempty")"),
                 ZN_FIELD(SavePlan, R"(jsonapi:"attr,save-plan,omitempty")"),
                 ZN_FIELD(Message, R"(jsonapi:"attr,message,omitempty")"),
                 ZN_FIELD(ConfigurationVersion, R"(jsonapi:"relation,configuration-version")"),
                 ZN_FIELD(Workspace, R"(jsonapi:"relation,workspace")"),
                 ZN_FIELD(TargetAddrs, R"(jsonapi:"attr,target-addrs,omitempty")"),
                 ZN_FIELD(ReplaceAddrs, R"(jsonapi:"attr,replace-addrs,omitempty")"),
                 ZN_FIELD(PolicyPaths, R"(jsonapi:"attr,policy-paths,omitempty")"),
                 ZN_FIELD(AutoApply, R"(jsonapi:"attr,auto-apply,omitempty")"),
                 ZN_FIELD(Variables, R"(jsonapi:"attr,variables,omitempty")"),
                 ZN_FIELD(InvokeActionAddrs, R"(jsonapi:"attr,invoke-action-addrs,omitempty")"))
// The body of a run action: plain JSON, {"comment": ...} or {}.
struct RunActionOptions {
  // The apply, cancel, force-cancel and discard options are all names for this one type. A member
  // added for one action appears in all four bodies, and functions cannot be overloaded on these
  // names because the compiler sees identical parameters.
  OptText Comment;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunActionOptions, ZN_FIELD(Comment, R"(json:"comment,omitempty")"))
using RunApplyOptions = RunActionOptions;
using RunCancelOptions = RunActionOptions;
using RunForceCancelOptions = RunActionOptions;
using RunDiscardOptions = RunActionOptions;

// A remark attached to a run. It has no author or time of its own; RunEvent carries an actor and a
// time and can point to a comment, so that is where such details are found.
struct Comment {
  std::string ID, Body;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, Comment, ZN_FIELD(ID, R"(jsonapi:"primary,comments")"),
                 ZN_FIELD(Body, R"(jsonapi:"attr,body")"))
struct CommentList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Comment> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, CommentList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct CommentCreateOptions {
  // Body has no omitempty and no unset state, so an empty text is still written under body. Type
  // stays empty, as its tag already supplies comments.
  std::string Type, Body;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, CommentCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,comments")"),
                 ZN_FIELD(Body, R"(jsonapi:"attr,body")"))

struct RunEvent {
  // One entry in a run's history. Action and Description are free text to this client, as neither
  // has a list of known values here.
  std::string ID, Action;
  base::Time CreatedAt;
  std::string Description;
  // Actor and Comment can each be null. Both are relations, so request them through the include
  // list if more than their identity is needed.
  Ptr<User> Actor;
  Ptr<zne::Comment> Comment;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunEvent, ZN_FIELD(ID, R"(jsonapi:"primary,run-events")"),
                 ZN_FIELD(Action, R"(jsonapi:"attr,action")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"), ZN_FIELD(Actor, R"(jsonapi:"relation,actor")"),
                 ZN_FIELD(Comment, R"(jsonapi:"relation,comment")"))
struct RunEventList {
  Ptr<zne::Pagination> Pagination;
  PtrList<RunEvent> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunEventList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct RunEventListOptions {
  // There are no paging options, although the answer record has a Pagination member. The read
  // options are a second name for this type, so a paging member added here would also turn up in
  // reads of a single event.
  std::vector<RunEventIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunEventListOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
using RunEventReadOptions = RunEventListOptions;

// ---- Plans, applies, cost estimates and plan exports.

// The six phase times of plans and applies.
struct PhaseStatusTimestamps {
  // Plans and applies share this type under two names. A time that only one of them has would show
  // up in both, so such a member calls for splitting the type first.
  base::Time CanceledAt, ErroredAt, FinishedAt, ForceCanceledAt, QueuedAt, StartedAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, PhaseStatusTimestamps, ZN_FIELD(CanceledAt, R"(jsonapi:"attr,canceled-at,rfc3339")"),
                 ZN_FIELD(ErroredAt, R"(jsonapi:"attr,errored-at,rfc3339")"),
                 ZN_FIELD(FinishedAt, R"(jsonapi:"attr,finished-at,rfc3339")"),
                 ZN_FIELD(ForceCanceledAt, R"(jsonapi:"attr,force-canceled-at,rfc3339")"),
                 ZN_FIELD(QueuedAt, R"(jsonapi:"attr,queued-at,rfc3339")"),
                 ZN_FIELD(StartedAt, R"(jsonapi:"attr,started-at,rfc3339")"))
using ApplyStatusTimestamps = PhaseStatusTimestamps;
using PlanStatusTimestamps = PhaseStatusTimestamps;

// The apply step of a run. Its four counts use the same names and keys as those in Plan but are
// read from this record's own attributes, so the two sets can differ and neither is derived from
// the other.
struct Apply {
  std::string ID, LogReadURL;
  // Zero is both a possible count and the starting value. Look at Status before treating zeros as
  // the outcome of the step.
  int ResourceAdditions = 0, ResourceChanges = 0, ResourceDestructions = 0, ResourceImports = 0;
  ApplyStatus Status;
  Ptr<ApplyStatusTimestamps> StatusTimestamps;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, Apply, ZN_FIELD(ID, R"(jsonapi:"primary,applies")"),
                 ZN_FIELD(LogReadURL, R"(jsonapi:"attr,log-read-url")"),
                 ZN_FIELD(ResourceAdditions, R"(jsonapi:"attr,resource-additions")"),
                 ZN_FIELD(ResourceChanges, R"(jsonapi:"attr,resource-changes")"),
                 ZN_FIELD(ResourceDestructions, R"(jsonapi:"attr,resource-destructions")"),
                 ZN_FIELD(ResourceImports, R"(jsonapi:"attr,resource-imports")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"))

struct PlanExportStatusTimestamps {
  // Exports have an ExpiredAt but neither a start time nor a forced cancellation, which is why
  // they do not use PhaseStatusTimestamps.
  base::Time CanceledAt, ErroredAt, ExpiredAt, FinishedAt, QueuedAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, PlanExportStatusTimestamps,
                 ZN_FIELD(CanceledAt, R"(jsonapi:"attr,canceled-at,rfc3339")"),
                 ZN_FIELD(ErroredAt, R"(jsonapi:"attr,errored-at,rfc3339")"),
                 ZN_FIELD(ExpiredAt, R"(jsonapi:"attr,expired-at,rfc3339")"),
                 ZN_FIELD(FinishedAt, R"(jsonapi:"attr,finished-at,rfc3339")"),
                 ZN_FIELD(QueuedAt, R"(jsonapi:"attr,queued-at,rfc3339")"))
struct PlanExport {
  // Describes an export without holding its contents: there is a data type and a status, but no
  // member for the data or for an address to fetch it from.
  std::string ID;
  PlanExportDataType DataType;
  PlanExportStatus Status;
  Ptr<PlanExportStatusTimestamps> StatusTimestamps;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, PlanExport, ZN_FIELD(ID, R"(jsonapi:"primary,plan-exports")"),
                 ZN_FIELD(DataType, R"(jsonapi:"attr,data-type")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"))

struct Plan {
  std::string ID;
  // HasChanges is read from its own attribute and not worked out from the resource counts below.
  // Run has a flag of the same name, which is read separately as well.
  bool HasChanges = false, GeneratedConfiguration = false;
  std::string LogReadURL;
  int ResourceAdditions = 0, ResourceChanges = 0, ResourceDestructions = 0, ResourceImports = 0;
  PlanStatus Status;
  // Null when the answer has no status-timestamps object, so check it before reading a phase time.
  Ptr<PlanStatusTimestamps> StatusTimestamps;
  // The exports are relations, and PlanExport is defined above this record. The reverse link
  // exists only in PlanExportCreateOptions, so an export that was read does not lead back to its
  // plan.
  PtrList<PlanExport> Exports;
  Ptr<zne::HYOKEncryptedDataKey> HYOKEncryptedDataKey;
  // Tagged links, which in JSON:API is a part of the record beside attributes and relationships.
  // The map is open, so look for a name before using it instead of assuming that it is present.
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, Plan, ZN_FIELD(ID, R"(jsonapi:"primary,plans")"),
                 ZN_FIELD(HasChanges, R"(jsonapi:"attr,has-changes")"),
                 ZN_FIELD(GeneratedConfiguration, R"(jsonapi:"attr,generated-configuration")"),
                 ZN_FIELD(LogReadURL, R"(jsonapi:"attr,log-read-url")"),
                 ZN_FIELD(ResourceAdditions, R"(jsonapi:"attr,resource-additions")"),
                 ZN_FIELD(ResourceChanges, R"(jsonapi:"attr,resource-changes")"),
                 ZN_FIELD(ResourceDestructions, R"(jsonapi:"attr,resource-destructions")"),
                 ZN_FIELD(ResourceImports, R"(jsonapi:"attr,resource-imports")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
                 ZN_FIELD(Exports, R"(jsonapi:"relation,exports")"),
                 ZN_FIELD(HYOKEncryptedDataKey, R"(jsonapi:"relation,hyok-encrypted-data-key")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
struct PlanExportCreateOptions {
  // The tag supplies plan-exports, and the plan to export is named by the relation below, not by
  // this member.
  std::string Type;
  Ptr<zne::Plan> Plan;
  // Optional but tagged without omitempty, like the Plan relation, so an unset value still puts
  // data-type into the document. Both need to be set for the request to say what to export and
  // from which plan.
  std::optional<PlanExportDataType> DataType;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, PlanExportCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,plan-exports")"),
                 ZN_FIELD(Plan, R"(jsonapi:"relation,plan")"), ZN_FIELD(DataType, R"(jsonapi:"attr,data-type")"))

struct CostEstimateStatusTimestamps {
  // Differs from the phase times of plans and applies: it has PendingAt and a time for estimates
  // skipped because of targeting, but no start time and no forced cancellation.
  base::Time CanceledAt, ErroredAt, FinishedAt, PendingAt, QueuedAt, SkippedDueToTargetingAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, CostEstimateStatusTimestamps,
                 ZN_FIELD(CanceledAt, R"(jsonapi:"attr,canceled-at,rfc3339")"),
                 ZN_FIELD(ErroredAt, R"(jsonapi:"attr,errored-at,rfc3339")"),
                 ZN_FIELD(FinishedAt, R"(jsonapi:"attr,finished-at,rfc3339")"),
                 ZN_FIELD(PendingAt, R"(jsonapi:"attr,pending-at,rfc3339")"),
                 ZN_FIELD(QueuedAt, R"(jsonapi:"attr,queued-at,rfc3339")"),
                 ZN_FIELD(SkippedDueToTargetingAt, R"(jsonapi:"attr,skipped-due-to-targeting-at,rfc3339")"))
struct CostEstimate {
  // The monthly costs are text, which keeps the digits exactly as the service wrote them. Convert
  // them before doing arithmetic, and expect empty text when no amount was given. The difference
  // is an attribute of its own and is not calculated here.
  std::string ID, DeltaMonthlyCost, ErrorMessage;
  // The matched, unmatched and total counts are three separate attributes. Nothing in this record
  // makes the first two add up to ResourcesCount.
  int MatchedResourcesCount = 0;
  std::string PriorMonthlyCost, ProposedMonthlyCost;
  int ResourcesCount = 0;
  CostEstimateStatus Status;
  Ptr<CostEstimateStatusTimestamps> StatusTimestamps;
  int UnmatchedResourcesCount = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, CostEstimate, ZN_FIELD(ID, R"(jsonapi:"primary,cost-estimates")"),
                 ZN_FIELD(DeltaMonthlyCost, R"(jsonapi:"attr,delta-monthly-cost")"),
                 ZN_FIELD(ErrorMessage, R"(jsonapi:"attr,error-message")"),
                 ZN_FIELD(MatchedResourcesCount, R"(jsonapi:"attr,matched-resources-count")"),
                 ZN_FIELD(PriorMonthlyCost, R"(jsonapi:"attr,prior-monthly-cost")"),
                 ZN_FIELD(ProposedMonthlyCost, R"(jsonapi:"attr,proposed-monthly-cost")"),
                 ZN_FIELD(ResourcesCount, R"(jsonapi:"attr,resources-count")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
                 ZN_FIELD(UnmatchedResourcesCount, R"(jsonapi:"attr,unmatched-resources-count")"))

// ---- Configuration versions and query runs.

struct CVStatusTimestamps {
  // There is an ArchivedAt here but no time for an error. A failed version is recognised by its
  // status and error texts and not by a timestamp.
  base::Time ArchivedAt, FetchingAt, FinishedAt, QueuedAt, StartedAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, CVStatusTimestamps, ZN_FIELD(ArchivedAt, R"(jsonapi:"attr,archived-at,rfc3339")"),
                 ZN_FIELD(FetchingAt, R"(jsonapi:"attr,fetching-at,rfc3339")"),
                 ZN_FIELD(FinishedAt, R"(jsonapi:"attr,finished-at,rfc3339")"),
                 ZN_FIELD(QueuedAt, R"(jsonapi:"attr,queued-at,rfc3339")"),
                 ZN_FIELD(StartedAt, R"(jsonapi:"attr,started-at,rfc3339")"))
struct ConfigurationVersion {
  std::string ID;
  bool AutoQueueRuns = false;
  // Two different attributes, error and error-message, either of which can be filled without the
  // other. Show or test both, since an empty ErrorMessage alone does not mean that there was no
  // error.
  std::string Error, ErrorMessage;
  ConfigurationSource Source;
  bool Speculative = false, Provisional = false;
  ConfigurationStatus Status;
  Ptr<CVStatusTimestamps> StatusTimestamps;
  // Empty text when the answer gives no upload address, so test it before starting an upload. It
  // is an ordinary attribute and comes only with an answer, as the create options have no such
  // member.
  std::string UploadURL;
  // Held as a relation and therefore possibly null, or present with little more than its id unless
  // the answer included the full record.
  Ptr<zne::IngressAttributes> IngressAttributes;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, ConfigurationVersion, ZN_FIELD(ID, R"(jsonapi:"primary,configuration-versions")"),
                 ZN_FIELD(AutoQueueRuns, R"(jsonapi:"attr,auto-queue-runs")"),
                 ZN_FIELD(Error, R"(jsonapi:"attr,error")"), ZN_FIELD(ErrorMessage, R"(jsonapi:"attr,error-message")"),
                 ZN_FIELD(Source, R"(jsonapi:"attr,source")"), ZN_FIELD(Speculative, R"(jsonapi:"attr,speculative")"),
                 ZN_FIELD(Provisional, R"(jsonapi:"attr,provisional")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
                 ZN_FIELD(UploadURL, R"(jsonapi:"attr,upload-url")"),
                 ZN_FIELD(IngressAttributes, R"(jsonapi:"relation,ingress-attributes")"))
struct ConfigurationVersionList {
  Ptr<zne::Pagination> Pagination;
  PtrList<ConfigurationVersion> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, ConfigurationVersionList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct ConfigurationVersionListOptions {
  zne::ListOptions ListOptions;
  // Listing and reading offer the same include values through separate records. The list form adds
  // paging, which has no use when a single version is read.
  std::vector<ConfigVerIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, ConfigurationVersionListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct ConfigurationVersionReadOptions {
  std::vector<ConfigVerIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, ConfigurationVersionReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct ConfigurationVersionCreateOptions {
  std::string Type;
  // Unset flags are left out, so the service's own defaults apply. In the record read back these
  // are plain bools, where unset and false can no longer be told apart.
  OptBool AutoQueueRuns, Speculative, Provisional;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, ConfigurationVersionCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,configuration-versions")"),
                 ZN_FIELD(AutoQueueRuns, R"(jsonapi:"attr,auto-queue-runs,omitempty")"),
                 ZN_FIELD(Speculative, R"(jsonapi:"attr,speculative,omitempty")"),
                 ZN_FIELD(Provisional, R"(jsonapi:"attr,provisional,omitempty")"))

struct QueryRunStatusTimestamps {
  // Uses QueuingAt and RunningAt where plans and applies have QueuedAt and StartedAt. The keys
  // differ in the same way, so PhaseStatusTimestamps cannot replace this type.
  base::Time CanceledAt, ErroredAt, ForceCanceledAt, QueuingAt, FinishedAt, RunningAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, QueryRunStatusTimestamps,
                 ZN_FIELD(CanceledAt, R"(jsonapi:"attr,canceled-at,rfc3339")"),
                 ZN_FIELD(ErroredAt, R"(jsonapi:"attr,errored-at,rfc3339")"),
                 ZN_FIELD(ForceCanceledAt, R"(jsonapi:"attr,force-canceled-at,rfc3339")"),
                 ZN_FIELD(QueuingAt, R"(jsonapi:"attr,queuing-at,rfc3339")"),
                 ZN_FIELD(FinishedAt, R"(jsonapi:"attr,finished-at,rfc3339")"),
                 ZN_FIELD(RunningAt, R"(jsonapi:"attr,running-at,rfc3339")"))
struct QueryRun {
  // A query run resembles a run but has its own document type, queries, and its own status and
  // source texts. It has no plan, apply or cost estimate, so code that follows those links from a
  // Run does not carry over.
  std::string ID;
  base::Time CreatedAt;
  QueryRunSource Source;
  QueryRunStatus Status;
  Ptr<QueryRunStatusTimestamps> StatusTimestamps;
  std::string ZarnithVersion;
  // Same nested form as in Run: attributes with a key and a value, not relations. RunVariable is
  // used only when creating.
  PtrList<RunVariableAttr> Variables;
  std::string LogReadURL;
  Ptr<zne::ConfigurationVersion> ConfigurationVersion;
  // CanceledBy names who canceled the query run and is null when the answer names nobody. The
  // matching time is in StatusTimestamps, which can be null on its own.
  Ptr<User> CreatedBy, CanceledBy;
  Ptr<zne::Workspace> Workspace;
  ZN_DECLARE_FIELDS();
};
// The type is queries although the C++ name is QueryRun. The create options must use the same
// word, since the type in the document says what is being sent.
ZN_DEFINE_FIELDS(zne_run_records, QueryRun, ZN_FIELD(ID, R"(jsonapi:"primary,queries")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(Source, R"(jsonapi:"attr,source")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
                 ZN_FIELD(ZarnithVersion, R"(jsonapi:"attr,zarnith-version")"),
                 ZN_FIELD(Variables, R"(jsonapi:"attr,variables")"),
                 ZN_FIELD(LogReadURL, R"(jsonapi:"attr,log-read-url")"),
                 ZN_FIELD(ConfigurationVersion, R"(jsonapi:"relation,configuration-version")"),
                 ZN_FIELD(CreatedBy, R"(jsonapi:"relation,created-by")"),
                 ZN_FIELD(CanceledBy, R"(jsonapi:"relation,canceled-by")"),
                 ZN_FIELD(Workspace, R"(jsonapi:"relation,workspace")"))
struct QueryRunList {
  Ptr<zne::Pagination> Pagination;
  PtrList<QueryRun> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, QueryRunList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct QueryRunListOptions {
  zne::ListOptions ListOptions;
  // As in the other list options, an empty list adds nothing to the query. QueryRunReadOptions
  // takes the same values for a single query run.
  std::vector<QueryRunIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, QueryRunListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct QueryRunReadOptions {
  std::vector<QueryRunIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, QueryRunReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct QueryRunCreateOptions {
  std::string Type;
  OptText ZarnithVersion;
  // Plain text without an unset state, so the caller must give a source: the default would be sent
  // as empty text. RunCreateOptions has no such member.
  QueryRunSource Source;  // always written
  // As in RunCreateOptions, this relation and the workspace lack omitempty and keep their place in
  // the document when null.
  Ptr<zne::ConfigurationVersion> ConfigurationVersion;
  Ptr<zne::Workspace> Workspace;
  PtrList<RunVariable> Variables;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, QueryRunCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,queries")"),
                 ZN_FIELD(ZarnithVersion, R"(jsonapi:"attr,zarnith-version,omitempty")"),
                 ZN_FIELD(Source, R"(jsonapi:"attr,source")"),
                 ZN_FIELD(ConfigurationVersion, R"(jsonapi:"relation,configuration-version")"),
                 ZN_FIELD(Workspace, R"(jsonapi:"relation,workspace")"),
                 ZN_FIELD(Variables, R"(jsonapi:"attr,variables,omitempty")"))

// ---- Run triggers.

// The kinds of record a trigger's source may be.
struct SourceableChoice {
  // Holds one pointer per possible type, at present just the workspace. Support for another kind
  // of source means a further pointer here and an entry in the table; readers should therefore
  // test for null and not assume a workspace.
  Ptr<zne::Workspace> Workspace;
  ZN_DECLARE_FIELDS();
};
// The empty tag gives the member no key. In a polymorphic relation, the type of the related record
// selects the member, so there is no name to look up.
ZN_DEFINE_FIELDS(zne_run_records, SourceableChoice, ZN_FIELD(Workspace, ""))
struct RunTrigger {
  std::string ID;
  base::Time CreatedAt;
  // Both names are attributes of the trigger itself, so they can be shown without loading the
  // source or the workspace.
  std::string SourceableName, WorkspaceName;
  Ptr<zne::Workspace> Sourceable;  // the older single-kind form, filled from the choice when absent
  // Read from the same relation as Sourceable, but able to stand for other kinds once they are
  // added to the choice. New code should start from this member and test the pointer inside it.
  Ptr<zne::SourceableChoice> SourceableChoice;
  // The workspace this trigger belongs to, as opposed to the source above. Both are of the same
  // type, so swapping them compiles without complaint.
  Ptr<zne::Workspace> Workspace;
  ZN_DECLARE_FIELDS();
};
// Sourceable and SourceableChoice share the key sourceable, one through relation and the other
// through polyrelation. Changing one key without the other would make the two views of the source
// drift apart.
ZN_DEFINE_FIELDS(zne_run_records, RunTrigger, ZN_FIELD(ID, R"(jsonapi:"primary,run-triggers")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(SourceableName, R"(jsonapi:"attr,sourceable-name")"),
                 ZN_FIELD(WorkspaceName, R"(jsonapi:"attr,workspace-name")"),
                 ZN_FIELD(Sourceable, R"(jsonapi:"relation,sourceable")"),
                 ZN_FIELD(SourceableChoice, R"(jsonapi:"polyrelation,sourceable")"),
                 ZN_FIELD(Workspace, R"(jsonapi:"relation,workspace")"))
struct RunTriggerList {
  Ptr<zne::Pagination> Pagination;
  PtrList<RunTrigger> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunTriggerList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct RunTriggerListOptions {
  zne::ListOptions ListOptions;
  // Tagged without omitempty, so filter[run-trigger][type] is part of the query even when no value
  // was set. Being plain text, it has to be filled with a value the service accepts before the
  // list is requested.
  RunTriggerFilterOp RunTriggerType;
  std::vector<RunTriggerIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_run_records, RunTriggerListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(RunTriggerType, R"(url:"filter[run-trigger][type]")"),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct RunTriggerCreateOptions {
  std::string Type;
  // A plain pointer to a workspace, so only a workspace can be named as the source when a trigger
  // is created. The choice form exists only on the record that is read.
  Ptr<zne::Workspace> Sourceable;  // always written
  ZN_DECLARE_FIELDS();
};
// Only the source is part of the document. The workspace that receives the trigger has no member
// here, so it has to be given outside this record.
ZN_DEFINE_FIELDS(zne_run_records, RunTriggerCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,run-triggers")"),
                 ZN_FIELD(Sourceable, R"(jsonapi:"relation,sourceable")"))

}  // namespace zne
