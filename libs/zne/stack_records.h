// The records of the stack, agent and membership families: stacks, agent
// pools and tokens, organization memberships and tokens, audit trails,
// IP ranges and reserved tag keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/time/time.h"
#include "libs/zne/pagination.h"
#include "libs/zne/record_common.h"

namespace zne {

// Text types whose values are the service's; passed through unchanged.
using StackSortColumn = std::string;

// Declared further down; records before them relate to them.
struct AgentPool;

// Records of other families that these relate to.
struct Project;
// Declarations are enough for these types because the records below hold them through Ptr or
// PtrList. A member held by value would need the full definition included here.
struct Organization;
struct StackConfiguration;
struct HYOKConfiguration;
struct Workspace;
struct User;
struct Team;

// ---- Stacks.

struct StackVCSRepo {
  // Identifier is written even when empty; the other three are left out of a document when they
  // are empty.
  std::string Identifier, Branch, GHAInstallationID, OAuthTokenID;
  ZN_DECLARE_FIELDS();
};
// A field table binds each member to its wire name. In the tags, primary marks the id together
// with the resource type, attr an attribute, relation a linked resource, and omitempty drops an
// empty value when writing. A new member needs an entry here besides its declaration, and changing
// a tag changes what is exchanged with the service.
ZN_DEFINE_FIELDS(zne_stack_records, StackVCSRepo, ZN_FIELD(Identifier, R"(jsonapi:"attr,identifier")"),
                 ZN_FIELD(Branch, R"(jsonapi:"attr,branch,omitempty")"),
                 ZN_FIELD(GHAInstallationID, R"(jsonapi:"attr,github-app-installation-id,omitempty")"),
                 ZN_FIELD(OAuthTokenID, R"(jsonapi:"attr,oauth-token-id,omitempty")"))
struct StackVCSRepoOptions {  // plain JSON
  // Same members and key names as StackVCSRepo, but with json tags. Stack creation and update send
  // this form, while a Stack that is read holds the other, so a new key has to be added to both.
  std::string Identifier, Branch, GHAInstallationID, OAuthTokenID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, StackVCSRepoOptions, ZN_FIELD(Identifier, R"(json:"identifier")"),
                 ZN_FIELD(Branch, R"(json:"branch,omitempty")"),
                 ZN_FIELD(GHAInstallationID, R"(json:"github-app-installation-id,omitempty")"),
                 ZN_FIELD(OAuthTokenID, R"(json:"oauth-token-id,omitempty")"))
struct Stack {
  std::string ID, Name, Description;
  // A pointer, so a stack without a repository can be told from one whose repository fields are
  // empty; test for null before use.
  Ptr<StackVCSRepo> VCSRepo;
  bool SpeculativeEnabled = false;
  base::Time CreatedAt, UpdatedAt;
  // Zero from the start, so a count that the answer leaves out reads as 0 and cannot be told from
  // a real zero.
  int UpstreamCount = 0, DownstreamCount = 0, InputsCount = 0, OutputsCount = 0;
  // The type is written zne::Project because the member has the same name. Unqualified, the name
  // would change its meaning within the class, which C++ does not allow. The same holds for the
  // other zne:: members below whose names repeat their types.
  Ptr<zne::Project> Project;
  Ptr<zne::AgentPool> AgentPool;
  Ptr<StackConfiguration> LatestStackConfiguration;
  ZN_DECLARE_FIELDS();
};
// The iso8601 option on the two times makes them travel as ISO 8601 text. The project, pool and
// latest configuration are relations, so they are linked resources and not part of the attributes.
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
  // Tells which page Items holds. A caller that wants the whole collection must go on asking for
  // pages.
  Ptr<zne::Pagination> Pagination;
  PtrList<Stack> Items;
  ZN_DECLARE_FIELDS();
};
// Neither entry names a key: the page data is embedded and the items have an empty tag, so a list
// is not matched by attribute names the way a single record is.
ZN_DEFINE_FIELDS(zne_stack_records, StackList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct StackListOptions {
  // Embedded in the table below, so the paging parameters stand beside the filters in the query
  // and not under a key of their own.
  zne::ListOptions ListOptions;
  std::string ProjectID;
  StackSortColumn Sort;
  std::string SearchByName;
  ZN_DECLARE_FIELDS();
};
// The url tags give query names, and omitempty drops unset ones. ProjectID "p1" with the rest
// empty adds just filter[project][id]=p1, before escaping.
ZN_DEFINE_FIELDS(zne_stack_records, StackListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(ProjectID, R"(url:"filter[project][id],omitempty")"),
                 ZN_FIELD(Sort, R"(url:"sort,omitempty")"), ZN_FIELD(SearchByName, R"(url:"search[name],omitempty")"))
struct StackCreateOptions {
  // The resource type comes from the primary tag, "stacks", and not from a value stored here. The
  // member exists so that the tag has something to sit on; the other option records with a Type
  // work the same way.
  std::string Type;
  std::string Name;
  OptText Description;
  Ptr<StackVCSRepoOptions> VCSRepo;
  // A relation, so what matters to the service is which project is linked, not the other fields of
  // the record.
  Ptr<zne::Project> Project;
  Ptr<zne::AgentPool> AgentPool;
  ZN_DECLARE_FIELDS();
};
// Description is the one entry with omitempty. The name, repository, project and pool are not
// dropped when they are empty.
ZN_DEFINE_FIELDS(zne_stack_records, StackCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,stacks")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"), ZN_FIELD(Project, R"(jsonapi:"relation,project")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"))
struct StackUpdateOptions {  // no primary member: the document names an empty type
  // Optional, and tagged omitempty below, so an update that leaves them unset does not mention
  // them.
  OptText Name, Description;
  Ptr<StackVCSRepoOptions> VCSRepo;
  Ptr<zne::AgentPool> AgentPool;
  ZN_DECLARE_FIELDS();
};
// VCSRepo and AgentPool lack omitempty, unlike the two texts. Leaving them null therefore does not
// drop them from the document, so a caller that changes only the name should be aware that both
// still take part.
ZN_DEFINE_FIELDS(zne_stack_records, StackUpdateOptions, ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"))

// One report of a status poller.
struct WaitForStatusResult {
  // These reports arrive on the channels returned by AwaitCompleted and AwaitStatus. The record
  // has no field table because it is made inside the program and is not exchanged with the
  // service.
  std::string ID;
  std::string Status;
  int ReadAttempts = 0;
  // A failure travels inside the report, as the channel has no other way to hand over an error;
  // check it before relying on Status.
  base::Error Error;
  bool Quit = false;
};

// ---- Agents, agent pools and agent tokens.

struct Agent {
  // Status is plain text, as the service words it, so compare it as a string and expect values not
  // known here.
  std::string ID, Name, IP, Status;
  std::string LastPingAt;  // the service's text, not parsed
  ZN_DECLARE_FIELDS();
};
// IP is the member whose wire name differs most: it is read from ip-address.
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
  // A plain time and not an optional, so the zero time serves as "no filter".
  base::Time LastPingSince;  // sent in RFC 3339 form; zero is left out
  std::string Sort;
  ZN_DECLARE_FIELDS();
};
// Here the iso8601 option applies to a query parameter; without omitempty the zero time would be
// sent as a real filter.
ZN_DEFINE_FIELDS(zne_stack_records, AgentListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(LastPingSince, R"(url:"filter[last-ping-since],omitempty,iso8601")"),
                 ZN_FIELD(Sort, R"(url:"sort,omitempty")"))

using AgentPoolIncludeOpt = std::string;
// The record of a pool as the service returns it. Changes go through the separate option records
// below, which differ in what they leave out when empty.
struct AgentPool {
  std::string ID, Name;
  int AgentCount = 0;
  bool OrganizationScoped = false;
  base::Time CreatedAt;
  Ptr<zne::Organization> Organization;
  // Held by pointer like the other relations, so HYOKConfiguration can stay a mere declaration in
  // this header.
  PtrList<zne::HYOKConfiguration> HYOKConfigurations;
  // Workspaces, AllowedWorkspaces and ExcludedWorkspaces share one element type and are told apart
  // only by their relation names. A mix-up of the tags would compile and fill the wrong list.
  PtrList<Workspace> Workspaces;
  PtrList<Workspace> AllowedWorkspaces;
  PtrList<Project> AllowedProjects;
  PtrList<Workspace> ExcludedWorkspaces;
  ZN_DECLARE_FIELDS();
};
// The singular relation yields one pointer, the plural ones yield lists; the type of the member
// decides which, as the tag word is the same.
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
  // Paging by value, so default options are present without a null check.
  zne::ListOptions ListOptions;
  std::vector<AgentPoolIncludeOpt> Include;
  // Four independent texts; each one left empty drops out of the query.
  std::string Query, AllowedWorkspacesName, AllowedProjectsName, Sort;
  ZN_DECLARE_FIELDS();
};
// The filter names are spelled with underscores (allowed_workspaces), while the relations of the
// record use hyphens (allowed-workspaces). Query is sent under the short name q.
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"), ZN_FIELD(Query, R"(url:"q,omitempty")"),
                 ZN_FIELD(AllowedWorkspacesName, R"(url:"filter[allowed_workspaces][name],omitempty")"),
                 ZN_FIELD(AllowedProjectsName, R"(url:"filter[allowed_projects][name],omitempty")"),
                 ZN_FIELD(Sort, R"(url:"sort,omitempty")"))
struct AgentPoolReadOptions {
  // The same parameter as in the list options, without paging or filters, since a read concerns
  // one pool.
  std::vector<AgentPoolIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct AgentPoolCreateOptions {
  std::string Type;
  OptText Name;  // always sent
  // An optional and not a bool: together with omitempty, a plain false could not be told from a
  // value that was never set.
  OptBool OrganizationScoped;
  PtrList<Workspace> AllowedWorkspaces;
  PtrList<Project> AllowedProjects;
  PtrList<Workspace> ExcludedWorkspaces;
  ZN_DECLARE_FIELDS();
};
// Name has no omitempty here but has it in the update record, because creation needs a name and an
// update may leave it alone. Empty relation lists are dropped.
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
  // These three lists are dropped when empty, so this record cannot be used to clear one of them.
  // The single-list records further down send an empty relation and serve that purpose.
  PtrList<Workspace> AllowedWorkspaces;
  PtrList<Project> AllowedProjects;
  PtrList<Workspace> ExcludedWorkspaces;
  ZN_DECLARE_FIELDS();
};
// Same keys as for creation; the difference is that the name is optional. With only Name set, the
// document carries the name and leaves the scope and the lists out.
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,agent-pools")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(OrganizationScoped, R"(jsonapi:"attr,organization-scoped,omitempty")"),
                 ZN_FIELD(AllowedWorkspaces, R"(jsonapi:"relation,allowed-workspaces,omitempty")"),
                 ZN_FIELD(AllowedProjects, R"(jsonapi:"relation,allowed-projects,omitempty")"),
                 ZN_FIELD(ExcludedWorkspaces, R"(jsonapi:"relation,excluded-workspaces,omitempty")"))
// The three list updates send their relation even when empty.
struct AgentPoolAllowedWorkspacesUpdateOptions {
  // Holds one relation alone, so changing the allowed workspaces says nothing about projects or
  // exclusions.
  std::string Type;
  PtrList<Workspace> AllowedWorkspaces;
  ZN_DECLARE_FIELDS();
};
// Leaving out omitempty matters here: with it, an empty list would vanish from the document, and
// the request to have no allowed workspaces could not be expressed.
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolAllowedWorkspacesUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,agent-pools")"),
                 ZN_FIELD(AllowedWorkspaces, R"(jsonapi:"relation,allowed-workspaces")"))
struct AgentPoolAllowedProjectsUpdateOptions {
  // The counterpart for projects. The list given is the whole new value of the relation, so
  // include the projects that should stay.
  std::string Type;
  PtrList<Project> AllowedProjects;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AgentPoolAllowedProjectsUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,agent-pools")"),
                 ZN_FIELD(AllowedProjects, R"(jsonapi:"relation,allowed-projects")"))
struct AgentPoolExcludedWorkspacesUpdateOptions {
  std::string Type;
  // As with the allowed lists, null the list by sending it empty; leaving the call out keeps the
  // present exclusions.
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
  // Not an optional, so a token without a last use has no separate mark beyond the default time.
  base::Time LastUsedAt;
  // Holds the credential in clear text when the answer includes it and is empty otherwise, so keep
  // the record out of logs and messages.
  std::string Token;
  Ptr<zne::User> CreatedBy;
  ZN_DECLARE_FIELDS();
};
// The resource type is authentication-tokens, the same as for OrganizationToken, so the type in a
// document does not tell the two kinds apart.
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
// No omitempty on the description, so the attribute is not dropped even when the text is unset.
ZN_DEFINE_FIELDS(zne_stack_records, AgentTokenCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,agent-tokens")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"))

// ---- Organization memberships, tags, tokens and audit configuration.

using OrganizationMembershipStatus = std::string;
using OrgMembershipIncludeOpt = std::string;
using TokenType = std::string;

// Ties a user to an organization, with teams as a list of relations. Email is an attribute of the
// membership itself and can be read without looking at User.
struct OrganizationMembership {
  std::string ID;
  OrganizationMembershipStatus Status;
  std::string Email;
  Ptr<zne::Organization> Organization;
  // A related record; test for null before reading it.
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
  // Several addresses may be given although the query name, filter[email], is in the singular.
  std::vector<std::string> Emails;
  OrganizationMembershipStatus Status;
  std::string Query;
  ZN_DECLARE_FIELDS();
};
// Status and Emails go out as filters, while Query is sent as q; with nothing set, only the
// embedded paging options remain.
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationMembershipListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"), ZN_FIELD(Emails, R"(url:"filter[email],omitempty")"),
                 ZN_FIELD(Status, R"(url:"filter[status],omitempty")"), ZN_FIELD(Query, R"(url:"q,omitempty")"))
struct OrganizationMembershipReadOptions {
  // The include list is the one choice when reading a single membership; an empty list adds
  // nothing to the query.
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
// Teams has omitempty, so a membership created without teams leaves the relation out instead of
// sending an empty one.
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationMembershipCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,organization-memberships")"),
                 ZN_FIELD(Email, R"(jsonapi:"attr,email")"), ZN_FIELD(Teams, R"(jsonapi:"relation,teams,omitempty")"))

struct OrganizationTag {
  std::string ID, Name;
  // Starts at 0 and is tagged omitempty, so a count of zero is not written if the record is ever
  // encoded.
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
  // Filter takes an id and not a search text: it is sent as filter[exclude][taggable][id]. The
  // text search is Query.
  std::string Filter, Query;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationTagsListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Filter, R"(url:"filter[exclude][taggable][id],omitempty")"),
                 ZN_FIELD(Query, R"(url:"q,omitempty")"))
struct OrganizationTagsDeleteOptions {
  // This record has no field table, so it cannot be encoded by its members; the code that sends it
  // has to build the body from the ids.
  std::vector<std::string> IDs;
};
struct AddWorkspacesToTagOptions {
  // Also without a field table, for the same reason: the ids are raw material for a body and not
  // attributes with names.
  std::vector<std::string> WorkspaceIDs;
};

// Who made an organization token: one of three kinds.
struct CreatedByChoice {
  // Test the three pointers for null to find out which kind it is.
  Ptr<zne::Organization> Organization;
  Ptr<zne::Team> Team;
  Ptr<zne::User> User;
  ZN_DECLARE_FIELDS();
};
// Empty tags, as the members have no keys of their own: the kind of the related resource decides
// which one is filled.
ZN_DEFINE_FIELDS(zne_stack_records, CreatedByChoice, ZN_FIELD(Organization, ""), ZN_FIELD(Team, ""), ZN_FIELD(User, ""))
struct OrganizationToken {
  std::string ID;
  base::Time CreatedAt;
  std::string Description;
  base::Time LastUsedAt;
  std::string Token;
  // A plain time here but an optional in the create options, where unset has to mean that no
  // expiry is sent.
  base::Time ExpiredAt;
  Ptr<CreatedByChoice> CreatedBy;
  ZN_DECLARE_FIELDS();
};
// CreatedBy uses polyrelation where the other records use relation, since the linked resource may
// be of more than one type. This is what makes CreatedByChoice necessary.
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
  // Optional, so an unset expiry is left out of the body and not sent as the zero time.
  std::optional<base::Time> ExpiredAt;
  std::optional<zne::TokenType> TokenType;
  ZN_DECLARE_FIELDS();
};
// One record is encoded twice. The url tag "-" keeps ExpiredAt out of the query, and TokenType
// stays out of the body because it has no jsonapi tag. TokenType "x" thus adds token=x to the
// query and nothing to the document.
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationTokenCreateOptions,
                 ZN_FIELD(ExpiredAt, R"(jsonapi:"attr,expired-at,iso8601,omitempty" url:"-")"),
                 ZN_FIELD(TokenType, R"(url:"token,omitempty")"))
struct OrganizationTokenReadOptions {
  // Unset means that no token parameter is sent. Deletion uses this same type through the alias
  // below, so a member added here also reaches the delete call.
  std::optional<zne::TokenType> TokenType;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationTokenReadOptions, ZN_FIELD(TokenType, R"(url:"token,omitempty")"))
using OrganizationTokenDeleteOptions = OrganizationTokenReadOptions;

// Nested under audit-trails in the configuration. It is a record and not a bare bool, so a null
// pointer can stand for "not mentioned".
struct OrganizationAuditConfigAuditTrails {
  bool Enabled = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigAuditTrails, ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"))
struct OrganizationAuditConfigAuditStreaming {
  // Enabled has no omitempty, so false is written as false and can be used to switch streaming
  // off.
  bool Enabled = false;
  std::string OrganizationID;
  bool UseDefaultOrganization = false;
  ZN_DECLARE_FIELDS();
};
// None of the three entries is dropped when empty. Setting only OrganizationID therefore also
// sends enabled and use-default-organization as false.
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigAuditStreaming,
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"),
                 ZN_FIELD(OrganizationID, R"(jsonapi:"attr,organization-id")"),
                 ZN_FIELD(UseDefaultOrganization, R"(jsonapi:"attr,use-default-organization")"))
struct OrganizationAuditConfigPermissions {
  // Default to false, so a permission that the answer does not mention counts as not granted.
  bool CanEnableULVAuditLogStreaming = false, CanSetULVAuditLogStreamingOrganization = false,
       CanUseDefaultAuditLogStreamingOrganization = false;
  ZN_DECLARE_FIELDS();
};
// CanSetULVAuditLogStreamingOrganization is read from a name ending in organization-id, so the
// wire name cannot be derived from the member's name by rule.
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigPermissions,
                 ZN_FIELD(CanEnableULVAuditLogStreaming, R"(jsonapi:"attr,can-enable-ulv-audit-log-streaming")"),
                 ZN_FIELD(CanSetULVAuditLogStreamingOrganization,
                          R"(jsonapi:"attr,can-set-ulv-audit-log-streaming-organization-id")"),
                 ZN_FIELD(CanUseDefaultAuditLogStreamingOrganization,
                          R"(jsonapi:"attr,can-use-default-audit-log-streaming-organization")"))
struct OrganizationAuditConfigTimestamps {
  // Optionals, unlike the times of most records here, so an event that has not been reported stays
  // unset and is not confused with the zero time.
  std::optional<base::Time> AuditTrailsDisabledAt, AuditTrailsEnabledAt, AuditTrailsLastFailure, AuditTrailsLastSuccess,
      ULVAuditLogStreamingDisabledAt, ULVAuditLogStreamingEnabledAt, ULVAuditLogStreamingLastFailure,
      ULVAuditLogStreamingLastSuccess;
  ZN_DECLARE_FIELDS();
};
// Two parallel sets of four, one for audit-trails and one for ulv-audit-log-streaming. When adding
// a time, check the prefix, since a wrong one would still compile.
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
  // The parts are pointers and may be null, so test them before reading their members.
  Ptr<OrganizationAuditConfigAuditTrails> AuditTrails;
  Ptr<OrganizationAuditConfigAuditStreaming> ULVAuditLogStreaming;
  // Its place among the members does not matter; the primary tag is what marks it as the id.
  std::string ID;
  Ptr<OrganizationAuditConfigPermissions> Permissions;
  Ptr<OrganizationAuditConfigTimestamps> Timestamps;
  base::Time UpdatedAt;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
// Permissions and timestamps occur here but not in the options record below, so they can be read
// and not set.
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfiguration,
                 ZN_FIELD(AuditTrails, R"(jsonapi:"attr,audit-trails,omitempty")"),
                 ZN_FIELD(ULVAuditLogStreaming, R"(jsonapi:"attr,ulv-audit-log-streaming,omitempty")"),
                 ZN_FIELD(ID, R"(jsonapi:"primary,audit-configurations")"),
                 ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions,omitempty")"),
                 ZN_FIELD(Timestamps, R"(jsonapi:"attr,timestamps,omitempty")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct OrganizationAuditConfigurationOptions {  // no primary member: an empty type
  // Leave a part null to keep it out of the update: with only AuditTrails set, the document does
  // not mention streaming. A part that is given is written with its full set of members.
  Ptr<OrganizationAuditConfigAuditTrails> AuditTrails;
  Ptr<OrganizationAuditConfigAuditStreaming> ULVAuditLogStreaming;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigurationOptions,
                 ZN_FIELD(AuditTrails, R"(jsonapi:"attr,audit-trails,omitempty")"),
                 ZN_FIELD(ULVAuditLogStreaming, R"(jsonapi:"attr,ulv-audit-log-streaming,omitempty")"))
struct OrganizationAuditConfigurationTest {  // plain JSON
  // Carries the request's id under request-id, with a hyphen, unlike the underscored keys of the
  // audit trails below.
  OptText RequestID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, OrganizationAuditConfigurationTest,
                 ZN_FIELD(RequestID, R"(json:"request-id,omitempty")"))

// ---- Audit trails, IP ranges and reserved tag keys.

// Audit trails are plain JSON with underscored keys.
struct AuditTrailPagination {
  // A type of its own because its keys have underscores and are matched directly as JSON members.
  // PreviousPage is read from prev_page, not previous_page.
  int CurrentPage = 0, PreviousPage = 0, NextPage = 0, TotalPages = 0, TotalCount = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrailPagination, ZN_FIELD(CurrentPage, R"(json:"current_page")"),
                 ZN_FIELD(PreviousPage, R"(json:"prev_page")"), ZN_FIELD(NextPage, R"(json:"next_page")"),
                 ZN_FIELD(TotalPages, R"(json:"total_pages")"), ZN_FIELD(TotalCount, R"(json:"total_count")"))
struct AuditTrailAuth {
  std::string AccessorID, Description, Type;
  // Optional, so an entry without an impersonator can be told from one with an empty id.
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
  // A free-form object: its keys are not fixed by a field table, so look up a key before using its
  // value.
  JSONMap Meta;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrailResource, ZN_FIELD(ID, R"(json:"id")"), ZN_FIELD(Type, R"(json:"type")"),
                 ZN_FIELD(Action, R"(json:"action")"), ZN_FIELD(Meta, R"(json:"meta")"))
struct AuditTrail {
  std::string ID, Version, Type;
  base::Time Timestamp;
  // Auth, Request and Resource are held by value, so they can be read without a null check; an
  // object that is missing from the entry shows up as empty texts.
  AuditTrailAuth Auth;
  AuditTrailRequest Request;
  AuditTrailResource Resource;
  ZN_DECLARE_FIELDS();
};
// A plain JSON record, so ID is an ordinary key here and there is no primary tag or resource type.
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrail, ZN_FIELD(ID, R"(json:"id")"), ZN_FIELD(Version, R"(json:"version")"),
                 ZN_FIELD(Type, R"(json:"type")"), ZN_FIELD(Timestamp, R"(json:"timestamp")"),
                 ZN_FIELD(Auth, R"(json:"auth")"), ZN_FIELD(Request, R"(json:"request")"),
                 ZN_FIELD(Resource, R"(json:"resource")"))
struct AuditTrailList {
  Ptr<zne::AuditTrailPagination> AuditTrailPagination;
  PtrList<AuditTrail> Items;
  ZN_DECLARE_FIELDS();
};
// Unlike the other lists, both members have real keys: the page data stands under pagination and
// the entries under data.
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrailList, ZN_FIELD(AuditTrailPagination, R"(json:"pagination")"),
                 ZN_FIELD(Items, R"(json:"data")"))
struct AuditTrailListOptions {
  base::Time Since;  // RFC 3339; zero is left out
  // A pointer, where the other list options hold their paging by value; it may be null, so check
  // before reading through it.
  Ptr<zne::ListOptions> ListOptions;
  ZN_DECLARE_FIELDS();
};
// Since has no iso8601 option, in contrast to LastPingSince of the agent list. The embedded paging
// options share the query with it.
ZN_DEFINE_FIELDS(zne_stack_records, AuditTrailListOptions, ZN_FIELD(Since, R"(url:"since,omitempty")"),
                 ZN_EMBED(ListOptions, ""))

struct IPRange {  // plain JSON
  // Lists of text as the service sends them; the ranges are not parsed or checked here.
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
// The names created_at and updated_at must keep their underscores. Spelled with hyphens as in the
// other records, they would no longer match and the times would stay at their defaults.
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
  // Paging is the only choice for this list; a later filter would need its own member and a url
  // tag below.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_stack_records, ReservedTagKeyListOptions, ZN_EMBED(ListOptions, ""))
struct ReservedTagKeyCreateOptions {
  std::string Type, Key;
  OptBool DisableOverrides;
  ZN_DECLARE_FIELDS();
};
// Key is written even when empty, as it is what defines the reserved key, while an unset
// DisableOverrides is dropped.
ZN_DEFINE_FIELDS(zne_stack_records, ReservedTagKeyCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,reserved-tag-keys")"), ZN_FIELD(Key, R"(jsonapi:"attr,key")"),
                 ZN_FIELD(DisableOverrides, R"(jsonapi:"attr,disable-overrides,omitempty")"))
struct ReservedTagKeyUpdateOptions {
  std::string Type;
  // Optional here though a plain string for creation, so an update can change DisableOverrides
  // without repeating the key.
  OptText Key;
  OptBool DisableOverrides;
  ZN_DECLARE_FIELDS();
};
// With DisableOverrides set and Key unset, the document holds the one attribute disable-overrides.
ZN_DEFINE_FIELDS(zne_stack_records, ReservedTagKeyUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,reserved-tag-keys")"),
                 ZN_FIELD(Key, R"(jsonapi:"attr,key,omitempty")"),
                 ZN_FIELD(DisableOverrides, R"(jsonapi:"attr,disable-overrides,omitempty")"))

}  // namespace zne
