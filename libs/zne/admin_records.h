// The records of the site-administration families: the installation's
// organizations, workspaces, runs and users, its tool-version catalogues
// and its settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libs/zne/pagination.h"
#include "libs/zne/record_common.h"

namespace zne {

// Records of other families that these relate to.
struct Organization;
// Forward declarations suffice because these types appear in the records only inside Ptr and
// PtrList. Code that looks into a Run or a TwoFactor needs the header that defines it.
struct Run;
struct RunStatusTimestamps;
struct TwoFactor;
struct User;

// Include values of the listings; the service's own, passed through.
using AdminOrgIncludeOpt = std::string;
using AdminWorkspaceIncludeOpt = std::string;
using AdminRunIncludeOpt = std::string;
using AdminUserIncludeOpt = std::string;
// "none", "login" or "plain".
using SMTPAuthType = std::string;

// One organization as replies describe it: from Read, Update and the listings, and as a relation
// of AdminRun. Requests use AdminOrganizationUpdateOptions instead, which has only the members
// that this client can change.
struct AdminOrganization {
  // Doubles as the identifier. It is the primary field, so a reply with id "acme" yields Name
  // "acme", and this is the text that Read, Update and Delete expect.
  std::string Name;
  bool AccessBetaTools = false;
  std::string ExternalID;
  // Three-state, unlike the plain flags beside them: test for a value before reading true or
  // false.
  OptBool GlobalModuleSharing, GlobalProviderSharing;
  bool IsDisabled = false;
  std::string NotificationEmail;
  bool SsoEnabled = false;
  // Two independent pairs. The longer and the shorter names map to different attributes, so a
  // value in one says nothing about the other. All four are texts, not numbers.
  std::string ZarnithBuildWorkerApplyTimeout, ZarnithBuildWorkerPlanTimeout, ApplyTimeout, PlanTimeout;
  bool ZarnithWorkerSudoEnabled = false;
  // Can be absent, which must not be read as a limit of zero.
  OptInt WorkspaceLimit;
  // Filled from a relationship and not from an attribute, so the entries are resources of another
  // family, held by pointer.
  PtrList<User> Owners;
  ZN_DECLARE_FIELDS();
};
// The field list connects members to the wire. In a tag, primary takes the resource's id and names
// its type, attr names an entry under attributes, and relation names one under relationships.
// Change the struct and this list together, since a member gets its wire name only here.
ZN_DEFINE_FIELDS(zne_admin_records, AdminOrganization, ZN_FIELD(Name, R"(jsonapi:"primary,organizations")"),
                 ZN_FIELD(AccessBetaTools, R"(jsonapi:"attr,access-beta-tools")"),
                 ZN_FIELD(ExternalID, R"(jsonapi:"attr,external-id")"),
                 ZN_FIELD(GlobalModuleSharing, R"(jsonapi:"attr,global-module-sharing")"),
                 ZN_FIELD(GlobalProviderSharing, R"(jsonapi:"attr,global-provider-sharing")"),
                 ZN_FIELD(IsDisabled, R"(jsonapi:"attr,is-disabled")"),
                 ZN_FIELD(NotificationEmail, R"(jsonapi:"attr,notification-email")"),
                 ZN_FIELD(SsoEnabled, R"(jsonapi:"attr,sso-enabled")"),
                 ZN_FIELD(ZarnithBuildWorkerApplyTimeout, R"(jsonapi:"attr,zarnith-build-worker-apply-timeout")"),
                 ZN_FIELD(ZarnithBuildWorkerPlanTimeout, R"(jsonapi:"attr,zarnith-build-worker-plan-timeout")"),
                 ZN_FIELD(ApplyTimeout, R"(jsonapi:"attr,apply-timeout")"),
                 ZN_FIELD(PlanTimeout, R"(jsonapi:"attr,plan-timeout")"),
                 ZN_FIELD(ZarnithWorkerSudoEnabled, R"(jsonapi:"attr,zarnith-worker-sudo-enabled")"),
                 ZN_FIELD(WorkspaceLimit, R"(jsonapi:"attr,workspace-limit")"),
                 ZN_FIELD(Owners, R"(jsonapi:"relation,owners")"))
// One consumer organization of the module-consumer update.
struct AdminOrganizationID {
  // Carries an identity and nothing else; with ID "a" the element reads
  // {"type":"organizations","id":"a"}.
  std::string ID;
  ZN_DECLARE_FIELDS();
};
// The type has to equal that of AdminOrganization, as both stand for the same kind of resource.
// With no attr entry, the output consists of just type and id.
ZN_DEFINE_FIELDS(zne_admin_records, AdminOrganizationID, ZN_FIELD(ID, R"(jsonapi:"primary,organizations")"))
struct AdminOrganizationList {
  // The zne:: prefix is needed because the member takes the name of its type; inside the struct
  // the plain name would come to mean the member. The same holds for the other lists and for the
  // ListOptions members below.
  Ptr<zne::Pagination> Pagination;
  // Holds the organizations of one reply, which need not be all there are; Pagination belongs to
  // the same reply.
  PtrList<AdminOrganization> Items;
  ZN_DECLARE_FIELDS();
};
// Neither entry has a wire name. Pagination is embedded, and Items takes the array that a listing
// returns as data, so both tags stay empty.
ZN_DEFINE_FIELDS(zne_admin_records, AdminOrganizationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct AdminOrganizationListOptions {
  // Paging choices common to the listings here; embedded in the field list instead of being given
  // a parameter name.
  zne::ListOptions ListOptions;
  // Goes out as q, not as query.
  std::string Query;
  std::vector<AdminOrgIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
// These tags start with url and not jsonapi, because the options of a listing travel in the query
// string and have no body. With omitempty, an untouched member adds no parameter.
ZN_DEFINE_FIELDS(zne_admin_records, AdminOrganizationListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Query, R"(url:"q,omitempty")"), ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct AdminOrganizationListModuleConsumersOptions {
  // Paging is all that this listing offers; it has no search and no include.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_admin_records, AdminOrganizationListModuleConsumersOptions, ZN_EMBED(ListOptions, ""))
struct AdminOrganizationUpdateOptions {
  // Optionals let an update tell "leave alone" from "set to false": an absent one does not appear
  // in the document.
  OptBool AccessBetaTools, GlobalModuleSharing, GlobalProviderSharing, IsDisabled;
  // Texts, like their counterparts in AdminOrganization. Some members of that record, such as
  // NotificationEmail and SsoEnabled, have no counterpart here and cannot be changed through these
  // options.
  OptText ZarnithBuildWorkerApplyTimeout, ZarnithBuildWorkerPlanTimeout, ApplyTimeout, PlanTimeout;
  // Left out when false: an update can switch it on but never off.
  bool ZarnithWorkerSudoEnabled = false;
  // Left out when absent, so an update of other members does not mention the limit.
  OptInt WorkspaceLimit;
  ZN_DECLARE_FIELDS();
};
// Has no primary entry: the organization is given by the request path, and the document goes out
// with an empty type. With no member set, the data shrinks to {"type":""}, without even an
// attributes object.
ZN_DEFINE_FIELDS(zne_admin_records, AdminOrganizationUpdateOptions,
                 ZN_FIELD(AccessBetaTools, R"(jsonapi:"attr,access-beta-tools,omitempty")"),
                 ZN_FIELD(GlobalModuleSharing, R"(jsonapi:"attr,global-module-sharing,omitempty")"),
                 ZN_FIELD(GlobalProviderSharing, R"(jsonapi:"attr,global-provider-sharing,omitempty")"),
                 ZN_FIELD(IsDisabled, R"(jsonapi:"attr,is-disabled,omitempty")"),
                 ZN_FIELD(ZarnithBuildWorkerApplyTimeout,
                          R"(jsonapi:"attr,zarnith-build-worker-apply-timeout,omitempty")"),
                 ZN_FIELD(ZarnithBuildWorkerPlanTimeout,
                          R"(jsonapi:"attr,zarnith-build-worker-plan-timeout,omitempty")"),
                 ZN_FIELD(ApplyTimeout, R"(jsonapi:"attr,apply-timeout,omitempty")"),
                 ZN_FIELD(PlanTimeout, R"(jsonapi:"attr,plan-timeout,omitempty")"),
                 ZN_FIELD(ZarnithWorkerSudoEnabled, R"(jsonapi:"attr,zarnith-worker-sudo-enabled,omitempty")"),
                 ZN_FIELD(WorkspaceLimit, R"(jsonapi:"attr,workspace-limit,omitempty")"))
struct AdminVCSRepo {
  std::string Identifier;
  ZN_DECLARE_FIELDS();
};
// Tagged attr although this is a nested value and not a resource of its own. It has no primary
// entry and reaches callers through AdminWorkspace's VCSRepo.
ZN_DEFINE_FIELDS(zne_admin_records, AdminVCSRepo, ZN_FIELD(Identifier, R"(jsonapi:"attr,identifier")"))
struct AdminWorkspace {
  // Identifier and name are separate here, unlike in AdminOrganization. The calls on a single
  // workspace take the ID.
  std::string ID, Name;
  bool Locked = false;
  // A pointer that can be null, so test it before reading Identifier.
  Ptr<AdminVCSRepo> VCSRepo;
  // The general Organization record, not the AdminOrganization that AdminRun uses for its own
  // relation. The two types are not interchangeable, although both members are called
  // Organization.
  Ptr<zne::Organization> Organization;
  // Points to the general Run record, not to AdminRun, and Run is only declared in this header.
  Ptr<zne::Run> CurrentRun;
  ZN_DECLARE_FIELDS();
};
// VCSRepo is an attr while Organization and CurrentRun are relations: the repository is written
// inline in the workspace, the other two are resources with their own type and id.
ZN_DEFINE_FIELDS(zne_admin_records, AdminWorkspace, ZN_FIELD(ID, R"(jsonapi:"primary,workspaces")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Locked, R"(jsonapi:"attr,locked")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(CurrentRun, R"(jsonapi:"relation,current-run")"))
struct AdminWorkspaceList {
  Ptr<zne::Pagination> Pagination;
  PtrList<AdminWorkspace> Items;
  ZN_DECLARE_FIELDS();
};
// Same shape as the organization listing; the element type of Items decides which resource is
// expected in data.
ZN_DEFINE_FIELDS(zne_admin_records, AdminWorkspaceList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct AdminWorkspaceListOptions {
  zne::ListOptions ListOptions;
  std::string Query;
  std::vector<AdminWorkspaceIncludeOpt> Include;
  // Filter stands for one particular filter, the status of the current run, and is a single text.
  // Sort goes out under its own name.
  std::string Filter, Sort;
  ZN_DECLARE_FIELDS();
};
// The brackets are part of the parameter name and are percent-encoded when sent, as the tests show
// for filter[status] of the run listing. A Filter of "applied" asks for workspaces whose current
// run has that status.
ZN_DEFINE_FIELDS(zne_admin_records, AdminWorkspaceListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Query, R"(url:"q,omitempty")"), ZN_FIELD(Include, R"(url:"include,omitempty")"),
                 ZN_FIELD(Filter, R"(url:"filter[current_run][status],omitempty")"),
                 ZN_FIELD(Sort, R"(url:"sort,omitempty")"))
struct AdminRun {
  // The value that ForceCancel takes as its runID.
  std::string ID;
  // The iso8601 word in its tag states that the attribute is date text in that format, not a
  // number.
  base::Time CreatedAt;
  bool HasChanges = false;
  RunStatus Status;
  // Points to a type that is only declared in this header; include its definition and check for
  // null before reading a time.
  Ptr<RunStatusTimestamps> StatusTimestamps;
  // Reuses the record of the workspace family, so a workspace has the same members here as in its
  // own listing.
  Ptr<AdminWorkspace> Workspace;
  // A relation of the run itself, named workspace.organization. It is separate from the
  // Organization inside Workspace, which has another type, so filling one does not fill the other.
  Ptr<AdminOrganization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_admin_records, AdminRun, ZN_FIELD(ID, R"(jsonapi:"primary,runs")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(HasChanges, R"(jsonapi:"attr,has-changes")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
                 ZN_FIELD(Workspace, R"(jsonapi:"relation,workspace")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,workspace.organization")"))
struct AdminRunsList {
  Ptr<zne::Pagination> Pagination;
  PtrList<AdminRun> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_admin_records, AdminRunsList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct AdminRunsListOptions {
  zne::ListOptions ListOptions;
  // Inside this struct the name hides the RunStatus type that AdminRun uses. The check accepts "
  // planned,,applied " but refuses "planned, applied", because it trims the whole list and not its
  // entries.
  std::string RunStatus;  // statuses separated by commas
  // Checked before the statuses, CreatedBefore first. A plain 2024-05-01 is refused;
  // 2024-05-01T00:00:00Z has the full form.
  std::string CreatedBefore, CreatedAfter;  // RFC 3339 dates and times
  std::string Query;
  std::vector<AdminRunIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
// Member and wire names use different words: CreatedBefore is the upper end and goes out as
// filter[to], CreatedAfter is the lower end and goes out as filter[from]. Swapping the two tags
// would turn the range round, and a check of the date format would not notice.
ZN_DEFINE_FIELDS(zne_admin_records, AdminRunsListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(RunStatus, R"(url:"filter[status],omitempty")"),
                 ZN_FIELD(CreatedBefore, R"(url:"filter[to],omitempty")"),
                 ZN_FIELD(CreatedAfter, R"(url:"filter[from],omitempty")"), ZN_FIELD(Query, R"(url:"q,omitempty")"),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct AdminRunForceCancelOptions {
  // Optional, and the body is {} without it.
  OptText Comment;
  ZN_DECLARE_FIELDS();
};
// A json tag, not jsonapi: the member is written straight into a plain object,
// {"comment":"stuck"}, with no data, type or attributes around it.
ZN_DEFINE_FIELDS(zne_admin_records, AdminRunForceCancelOptions, ZN_FIELD(Comment, R"(json:"comment,omitempty")"))
struct AdminUser {
  // ID is what the calls on one user take, not Email or Username.
  std::string ID, Email, Username, AvatarURL;
  // Can be null, and its type is only declared here. The zne:: prefix keeps the type apart from
  // the member of the same name.
  Ptr<zne::TwoFactor> TwoFactor;
  // The grant, revoke, suspend and unsuspend calls return this record, so IsAdmin and IsSuspended
  // can be read straight from their result.
  bool IsAdmin = false, IsSuspended = false, IsServiceAccount = false;
  // General organization records, not AdminOrganization ones.
  PtrList<Organization> Organizations;
  ZN_DECLARE_FIELDS();
};
// Two-factor data is inline under attributes, while the organizations are references under
// relationships.
ZN_DEFINE_FIELDS(zne_admin_records, AdminUser, ZN_FIELD(ID, R"(jsonapi:"primary,users")"),
                 ZN_FIELD(Email, R"(jsonapi:"attr,email")"), ZN_FIELD(Username, R"(jsonapi:"attr,username")"),
                 ZN_FIELD(AvatarURL, R"(jsonapi:"attr,avatar-url")"),
                 ZN_FIELD(TwoFactor, R"(jsonapi:"attr,two-factor")"), ZN_FIELD(IsAdmin, R"(jsonapi:"attr,is-admin")"),
                 ZN_FIELD(IsSuspended, R"(jsonapi:"attr,is-suspended")"),
                 ZN_FIELD(IsServiceAccount, R"(jsonapi:"attr,is-service-account")"),
                 ZN_FIELD(Organizations, R"(jsonapi:"relation,organizations")"))
struct AdminUserList {
  Ptr<zne::Pagination> Pagination;
  PtrList<AdminUser> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_admin_records, AdminUserList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct AdminUserListOptions {
  zne::ListOptions ListOptions;
  // Administrators and SuspendedUsers are texts, not booleans. Since empty text is dropped from
  // the query, "no filter" stays distinct from "false", which a plain bool with omitempty could
  // not express.
  std::string Query, Administrators, SuspendedUsers;
  std::vector<AdminUserIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
// Parameter names are shorter than the members: filter[admin] and filter[suspended]. Each set
// member adds its own parameter, so the filters can be combined with q.
ZN_DEFINE_FIELDS(zne_admin_records, AdminUserListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Query, R"(url:"q,omitempty")"), ZN_FIELD(Administrators, R"(url:"filter[admin],omitempty")"),
                 ZN_FIELD(SuspendedUsers, R"(url:"filter[suspended],omitempty")"),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))

// ---- Tool-version catalogues.

// One downloadable archive of a tool version for one platform.
struct ToolVersionArchitecture {
  // Checked when a version is created: an entry with an empty Sha, with OS "Linux" or with Arch
  // "x86_64" is refused, while linux with arm64 passes. Each archive needs its own Sha, even if
  // the version has one too.
  std::string URL, Sha, OS, Arch;
  ZN_DECLARE_FIELDS();
};
// Tagged json and without omitempty, since an archive is a plain object within the archs
// attribute. The order of this list is also the order on the wire, which the tests compare as
// text.
ZN_DEFINE_FIELDS(zne_admin_records, ToolVersionArchitecture, ZN_FIELD(URL, R"(json:"url")"),
                 ZN_FIELD(Sha, R"(json:"sha")"), ZN_FIELD(OS, R"(json:"os")"), ZN_FIELD(Arch, R"(json:"arch")"))

// The OPA and vardix catalogues share one shape; only the document type
// differs.
#define ZNE_TOOL_VERSION_RECORDS(Name, DocType)                                                                      \
  struct Admin##Name##Version {                                                                                      \
    std::string ID, Version, URL, SHA;                                                                               \
    bool Deprecated = false;                                                                                         \
    OptText DeprecatedReason;                                                                                        \
    bool Official = false, Enabled = false, Beta = false;                                                            \
    int Usage = 0;                                                                                                   \
    base::Time CreatedAt;                                                                                            \
    std::vector<ToolVersionArchitecture> Archs;                                                                      \
    ZN_DECLARE_FIELDS();                                                                                             \
  };                                                                                                                 \
  ZN_DEFINE_FIELDS(zne_admin_records, Admin##Name##Version, ZN_FIELD(ID, "jsonapi:\"primary," DocType "\""),         \
                   ZN_FIELD(Version, R"(jsonapi:"attr,version")"), ZN_FIELD(URL, R"(jsonapi:"attr,url")"),           \
                   ZN_FIELD(SHA, R"(jsonapi:"attr,sha")"), ZN_FIELD(Deprecated, R"(jsonapi:"attr,deprecated")"),     \
                   ZN_FIELD(DeprecatedReason, R"(jsonapi:"attr,deprecated-reason")"),                                \
                   ZN_FIELD(Official, R"(jsonapi:"attr,official")"), ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"), \
                   ZN_FIELD(Beta, R"(jsonapi:"attr,beta")"), ZN_FIELD(Usage, R"(jsonapi:"attr,usage")"),             \
                   ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),                                      \
                   ZN_FIELD(Archs, R"(jsonapi:"attr,archs")"))                                                       \
  struct Admin##Name##VersionCreateOptions {                                                                         \
    std::string Type, Version, URL, SHA;                                                                             \
    OptBool Official, Deprecated;                                                                                    \
    OptText DeprecatedReason;                                                                                        \
    OptBool Enabled, Beta;                                                                                           \
    std::vector<ToolVersionArchitecture> Archs;                                                                      \
    ZN_DECLARE_FIELDS();                                                                                             \
  };                                                                                                                 \
  ZN_DEFINE_FIELDS(                                                                                                  \
      zne_admin_records, Admin##Name##VersionCreateOptions, ZN_FIELD(Type, "jsonapi:\"primary," DocType "\""),       \
      ZN_FIELD(Version, R"(jsonapi:"attr,version")"), ZN_FIELD(URL, R"(jsonapi:"attr,url,omitempty")"),              \
      ZN_FIELD(SHA, R"(jsonapi:"attr,sha,omitempty")"), ZN_FIELD(Official, R"(jsonapi:"attr,official,omitempty")"),  \
      ZN_FIELD(Deprecated, R"(jsonapi:"attr,deprecated,omitempty")"),                                                \
      ZN_FIELD(DeprecatedReason, R"(jsonapi:"attr,deprecated-reason,omitempty")"),                                   \
      ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"), ZN_FIELD(Beta, R"(jsonapi:"attr,beta,omitempty")"),  \
      ZN_FIELD(Archs, R"(jsonapi:"attr,archs,omitempty")"))                                                          \
  struct Admin##Name##VersionUpdateOptions {                                                                         \
    std::string Type;                                                                                                \
    OptText Version, URL, SHA;                                                                                       \
    OptBool Official, Deprecated;                                                                                    \
    OptText DeprecatedReason;                                                                                        \
    OptBool Enabled, Beta;                                                                                           \
    std::vector<ToolVersionArchitecture> Archs;                                                                      \
    ZN_DECLARE_FIELDS();                                                                                             \
  };                                                                                                                 \
  ZN_DEFINE_FIELDS(                                                                                                  \
      zne_admin_records, Admin##Name##VersionUpdateOptions, ZN_FIELD(Type, "jsonapi:\"primary," DocType "\""),       \
      ZN_FIELD(Version, R"(jsonapi:"attr,version,omitempty")"), ZN_FIELD(URL, R"(jsonapi:"attr,url,omitempty")"),    \
      ZN_FIELD(SHA, R"(jsonapi:"attr,sha,omitempty")"), ZN_FIELD(Official, R"(jsonapi:"attr,official,omitempty")"),  \
      ZN_FIELD(Deprecated, R"(jsonapi:"attr,deprecated,omitempty")"),                                                \
      ZN_FIELD(DeprecatedReason, R"(jsonapi:"attr,deprecated-reason,omitempty")"),                                   \
      ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"), ZN_FIELD(Beta, R"(jsonapi:"attr,beta,omitempty")"),  \
      ZN_FIELD(Archs, R"(jsonapi:"attr,archs,omitempty")"))                                                          \
  struct Admin##Name##VersionsList {                                                                                 \
    Ptr<zne::Pagination> Pagination;                                                                                 \
    PtrList<Admin##Name##Version> Items;                                                                             \
    ZN_DECLARE_FIELDS();                                                                                             \
  };                                                                                                                 \
  ZN_DEFINE_FIELDS(zne_admin_records, Admin##Name##VersionsList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))      \
  struct Admin##Name##VersionsListOptions {                                                                          \
    zne::ListOptions ListOptions;                                                                                    \
    std::string Filter, Search;                                                                                      \
    ZN_DECLARE_FIELDS();                                                                                             \
  };                                                                                                                 \
  ZN_DEFINE_FIELDS(zne_admin_records, Admin##Name##VersionsListOptions, ZN_EMBED(ListOptions, ""),                   \
                   ZN_FIELD(Filter, R"(url:"filter[version],omitempty")"),                                           \
                   ZN_FIELD(Search, R"(url:"search[version],omitempty")"))
ZNE_TOOL_VERSION_RECORDS(OPA, "opa-versions")
ZNE_TOOL_VERSION_RECORDS(Vardix, "vardix-versions")
#undef ZNE_TOOL_VERSION_RECORDS

// The Zarnith tool's catalogue: its texts are optional, and its checksum
// field is named Sha.
struct AdminZarnithVersion {
  // Behind this Sha and the SHA of the other catalogues lies the same wire name, sha, so only C++
  // code meets the difference. Code written generically over the three catalogues has to allow for
  // it.
  std::string ID, Version, URL, Sha;
  bool Deprecated = false;
  // Optional even in the record, so a missing reason can be told from an empty one.
  OptText DeprecatedReason;
  // Independent flags: the record does not rule out a version that is both deprecated and enabled.
  bool Official = false, Enabled = false, Beta = false;
  // Can only be read, like CreatedAt below: the create and update options have no such member.
  int Usage = 0;
  base::Time CreatedAt;
  // Each archive has its own URL and Sha, apart from the single pair that the version itself
  // carries.
  std::vector<ToolVersionArchitecture> Archs;
  ZN_DECLARE_FIELDS();
};
// The type zarnith-versions is repeated in the create and update lists below; the three have to
// agree.
ZN_DEFINE_FIELDS(zne_admin_records, AdminZarnithVersion, ZN_FIELD(ID, R"(jsonapi:"primary,zarnith-versions")"),
                 ZN_FIELD(Version, R"(jsonapi:"attr,version")"), ZN_FIELD(URL, R"(jsonapi:"attr,url")"),
                 ZN_FIELD(Sha, R"(jsonapi:"attr,sha")"), ZN_FIELD(Deprecated, R"(jsonapi:"attr,deprecated")"),
                 ZN_FIELD(DeprecatedReason, R"(jsonapi:"attr,deprecated-reason")"),
                 ZN_FIELD(Official, R"(jsonapi:"attr,official")"), ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"),
                 ZN_FIELD(Beta, R"(jsonapi:"attr,beta")"), ZN_FIELD(Usage, R"(jsonapi:"attr,usage")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(Archs, R"(jsonapi:"attr,archs")"))
struct AdminZarnithVersionCreateOptions {
  // Leave it empty. The primary tag, not this text, supplies the document's type, and the tests
  // show for the OPA create that an empty Type sends the type without an id.
  std::string Type;
  // Optionals, where the OPA and Vardix create options have plain strings. Version is required
  // nonetheless: absent or empty, it is refused before anything is sent.
  OptText Version, URL, Sha;
  OptBool Official, Deprecated;
  OptText DeprecatedReason;
  // When absent, these are not mentioned in the request, which leaves the choice to the service.
  OptBool Enabled, Beta;
  // Needed unless URL and Sha are given. In the OPA tests a bad entry fails the create even beside
  // a complete URL and checksum, so do not add half-filled entries.
  std::vector<ToolVersionArchitecture> Archs;
  ZN_DECLARE_FIELDS();
};
// Among the attributes, version alone lacks omitempty and would be written even without a value;
// the check in Create makes sure that it has one.
ZN_DEFINE_FIELDS(zne_admin_records, AdminZarnithVersionCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,zarnith-versions")"),
                 ZN_FIELD(Version, R"(jsonapi:"attr,version")"), ZN_FIELD(URL, R"(jsonapi:"attr,url,omitempty")"),
                 ZN_FIELD(Sha, R"(jsonapi:"attr,sha,omitempty")"),
                 ZN_FIELD(Official, R"(jsonapi:"attr,official,omitempty")"),
                 ZN_FIELD(Deprecated, R"(jsonapi:"attr,deprecated,omitempty")"),
                 ZN_FIELD(DeprecatedReason, R"(jsonapi:"attr,deprecated-reason,omitempty")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(Beta, R"(jsonapi:"attr,beta,omitempty")"),
                 ZN_FIELD(Archs, R"(jsonapi:"attr,archs,omitempty")"))
struct AdminZarnithVersionUpdateOptions {
  // Plays the same part as in the create options. The version to change is named by the id
  // argument of Update, not by this member.
  std::string Type;
  // All three may be absent here, as an update mentions only what changes. Empty options are not
  // an error either: the Vardix case in the tests passes {} and still sends its request.
  OptText Version, URL, Sha;
  OptBool Official, Deprecated;
  OptText DeprecatedReason;
  OptBool Enabled, Beta;
  // An empty list is left out just like an absent option, so it does not ask for the archives to
  // be removed.
  std::vector<ToolVersionArchitecture> Archs;
  ZN_DECLARE_FIELDS();
};
// Differs from the create list in one place: version has omitempty here, because an update may
// leave the version text alone.
ZN_DEFINE_FIELDS(zne_admin_records, AdminZarnithVersionUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,zarnith-versions")"),
                 ZN_FIELD(Version, R"(jsonapi:"attr,version,omitempty")"),
                 ZN_FIELD(URL, R"(jsonapi:"attr,url,omitempty")"), ZN_FIELD(Sha, R"(jsonapi:"attr,sha,omitempty")"),
                 ZN_FIELD(Official, R"(jsonapi:"attr,official,omitempty")"),
                 ZN_FIELD(Deprecated, R"(jsonapi:"attr,deprecated,omitempty")"),
                 ZN_FIELD(DeprecatedReason, R"(jsonapi:"attr,deprecated-reason,omitempty")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(Beta, R"(jsonapi:"attr,beta,omitempty")"),
                 ZN_FIELD(Archs, R"(jsonapi:"attr,archs,omitempty")"))
struct AdminZarnithVersionsList {
  Ptr<zne::Pagination> Pagination;
  // Elements are full version records, the same type that Read returns for one of them.
  PtrList<AdminZarnithVersion> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_admin_records, AdminZarnithVersionsList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct AdminZarnithVersionsListOptions {
  zne::ListOptions ListOptions;
  std::string Filter, Search;
  ZN_DECLARE_FIELDS();
};
// Both members concern the version text but go out as distinct parameters, filter[version] and
// search[version], so setting both sends both.
ZN_DEFINE_FIELDS(zne_admin_records, AdminZarnithVersionsListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Filter, R"(url:"filter[version],omitempty")"),
                 ZN_FIELD(Search, R"(url:"search[version],omitempty")"))

// ---- Settings. Their documents carry no id and an empty type.

struct AdminGeneralSetting {
  // Replies do have an id, "general" in the tests, but no call asks for it: Read and Update take
  // no identifier because the installation has one set of these settings.
  std::string ID;
  // Whether the limit applies and how high it is arrive separately. APIRateLimit can hold a number
  // while APIRateLimitingEnabled is false, so look at both.
  bool LimitUserOrganizationCreation = false, APIRateLimitingEnabled = false;
  int APIRateLimit = 0;
  // SendPassingStatusesEnabled shortens a much longer attribute name, which confines it to
  // untriggered speculative plans.
  bool SendPassingStatusesEnabled = false, AllowSpeculativePlansOnPR = false, RequireTwoFactorForAdmin = false,
       FairRunQueuingEnabled = false, LimitOrgsPerUser = false;
  // Goes with LimitOrgsPerUser, as DefaultWorkspacesPerOrgCeiling goes with LimitWorkspacesPerOrg.
  // Read the flag before heeding the number.
  int DefaultOrgsPerUserCeiling = 0;
  bool LimitWorkspacesPerOrg = false;
  int DefaultWorkspacesPerOrgCeiling = 0;
  // Same attribute names as in AdminOrganization, here for the installation, and again texts in
  // two separate pairs.
  std::string ZarnithBuildWorkerApplyTimeout, ZarnithBuildWorkerPlanTimeout, ApplyTimeout, PlanTimeout;
  bool DefaultRemoteStateAccess = false;
  ZN_DECLARE_FIELDS();
};
// Several members abbreviate their attribute: Orgs stands for organizations, Org for organization,
// PR for pull-requests-from-forks. Take the name from the tag, not from the member, when comparing
// with a raw reply.
ZN_DEFINE_FIELDS(
    zne_admin_records, AdminGeneralSetting, ZN_FIELD(ID, R"(jsonapi:"primary,general-settings")"),
    ZN_FIELD(LimitUserOrganizationCreation, R"(jsonapi:"attr,limit-user-organization-creation")"),
    ZN_FIELD(APIRateLimitingEnabled, R"(jsonapi:"attr,api-rate-limiting-enabled")"),
    ZN_FIELD(APIRateLimit, R"(jsonapi:"attr,api-rate-limit")"),
    ZN_FIELD(SendPassingStatusesEnabled, R"(jsonapi:"attr,send-passing-statuses-for-untriggered-speculative-plans")"),
    ZN_FIELD(AllowSpeculativePlansOnPR, R"(jsonapi:"attr,allow-speculative-plans-on-pull-requests-from-forks")"),
    ZN_FIELD(RequireTwoFactorForAdmin, R"(jsonapi:"attr,require-two-factor-for-admins")"),
    ZN_FIELD(FairRunQueuingEnabled, R"(jsonapi:"attr,fair-run-queuing-enabled")"),
    ZN_FIELD(LimitOrgsPerUser, R"(jsonapi:"attr,limit-organizations-per-user")"),
    ZN_FIELD(DefaultOrgsPerUserCeiling, R"(jsonapi:"attr,default-organizations-per-user-ceiling")"),
    ZN_FIELD(LimitWorkspacesPerOrg, R"(jsonapi:"attr,limit-workspaces-per-organization")"),
    ZN_FIELD(DefaultWorkspacesPerOrgCeiling, R"(jsonapi:"attr,default-workspaces-per-organization-ceiling")"),
    ZN_FIELD(ZarnithBuildWorkerApplyTimeout, R"(jsonapi:"attr,zarnith-build-worker-apply-timeout")"),
    ZN_FIELD(ZarnithBuildWorkerPlanTimeout, R"(jsonapi:"attr,zarnith-build-worker-plan-timeout")"),
    ZN_FIELD(ApplyTimeout, R"(jsonapi:"attr,apply-timeout")"), ZN_FIELD(PlanTimeout, R"(jsonapi:"attr,plan-timeout")"),
    ZN_FIELD(DefaultRemoteStateAccess, R"(jsonapi:"attr,default-remote-state-access")"))
struct AdminGeneralSettingsUpdateOptions {
  // LimitUserOrgCreation writes the attribute that the record reads as
  // LimitUserOrganizationCreation; the names differ only in C++.
  OptBool LimitUserOrgCreation, APIRateLimitingEnabled;
  OptInt APIRateLimit;
  // SendPassingStatusUntriggeredPlans is the counterpart of SendPassingStatusesEnabled in the
  // record, with the same wire name.
  OptBool SendPassingStatusUntriggeredPlans, AllowSpeculativePlansOnPR, DefaultRemoteStateAccess;
  OptText ApplyTimeout, PlanTimeout;  // always written, null when absent
  ZN_DECLARE_FIELDS();
};
// Covers part of the record: the two-factor, queuing and ceiling members have no entry and can
// only be read. The last two tags lack omitempty, so with nothing but APIRateLimit set to 30 the
// attributes are api-rate-limit 30, apply-timeout null and plan-timeout null. Adding omitempty
// there would change what such an update sends.
ZN_DEFINE_FIELDS(zne_admin_records, AdminGeneralSettingsUpdateOptions,
                 ZN_FIELD(LimitUserOrgCreation, R"(jsonapi:"attr,limit-user-organization-creation,omitempty")"),
                 ZN_FIELD(APIRateLimitingEnabled, R"(jsonapi:"attr,api-rate-limiting-enabled,omitempty")"),
                 ZN_FIELD(APIRateLimit, R"(jsonapi:"attr,api-rate-limit,omitempty")"),
                 ZN_FIELD(SendPassingStatusUntriggeredPlans,
                          R"(jsonapi:"attr,send-passing-statuses-for-untriggered-speculative-plans,omitempty")"),
                 ZN_FIELD(AllowSpeculativePlansOnPR,
                          R"(jsonapi:"attr,allow-speculative-plans-on-pull-requests-from-forks,omitempty")"),
                 ZN_FIELD(DefaultRemoteStateAccess, R"(jsonapi:"attr,default-remote-state-access,omitempty")"),
                 ZN_FIELD(ApplyTimeout, R"(jsonapi:"attr,apply-timeout")"),
                 ZN_FIELD(PlanTimeout, R"(jsonapi:"attr,plan-timeout")"))
struct AdminSAMLSetting {
  std::string ID;
  // Plain flags that start as false, so false can also mean that nothing was filled in.
  bool Enabled = false, Debug = false, AuthnRequestsSigned = false, WantAssertionsSigned = false,
       TeamManagementEnabled = false;
  // OldIDPCert exists in the record alone; the update options can set IDPCert but not the old one.
  std::string OldIDPCert, IDPCert, SLOEndpointURL, SSOEndpointURL, AttrUsername, AttrGroups, AttrSiteAdmin,
      SiteAdminRole;
  int SSOAPITokenSessionTimeout = 0;
  // ACSConsumerURL and MetadataURL can only be read as well. PrivateKey is an ordinary text of the
  // record, so code that prints or stores a whole record handles the key too.
  std::string ACSConsumerURL, MetadataURL, Certificate, PrivateKey, SignatureSigningMethod, SignatureDigestMethod;
  ZN_DECLARE_FIELDS();
};
// In a tag such as attr,attr-username the first attr is the kind of field and the second is part
// of the attribute's name.
ZN_DEFINE_FIELDS(zne_admin_records, AdminSAMLSetting, ZN_FIELD(ID, R"(jsonapi:"primary,saml-settings")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"), ZN_FIELD(Debug, R"(jsonapi:"attr,debug")"),
                 ZN_FIELD(AuthnRequestsSigned, R"(jsonapi:"attr,authn-requests-signed")"),
                 ZN_FIELD(WantAssertionsSigned, R"(jsonapi:"attr,want-assertions-signed")"),
                 ZN_FIELD(TeamManagementEnabled, R"(jsonapi:"attr,team-management-enabled")"),
                 ZN_FIELD(OldIDPCert, R"(jsonapi:"attr,old-idp-cert")"),
                 ZN_FIELD(IDPCert, R"(jsonapi:"attr,idp-cert")"),
                 ZN_FIELD(SLOEndpointURL, R"(jsonapi:"attr,slo-endpoint-url")"),
                 ZN_FIELD(SSOEndpointURL, R"(jsonapi:"attr,sso-endpoint-url")"),
                 ZN_FIELD(AttrUsername, R"(jsonapi:"attr,attr-username")"),
                 ZN_FIELD(AttrGroups, R"(jsonapi:"attr,attr-groups")"),
                 ZN_FIELD(AttrSiteAdmin, R"(jsonapi:"attr,attr-site-admin")"),
                 ZN_FIELD(SiteAdminRole, R"(jsonapi:"attr,site-admin-role")"),
                 ZN_FIELD(SSOAPITokenSessionTimeout, R"(jsonapi:"attr,sso-api-token-session-timeout")"),
                 ZN_FIELD(ACSConsumerURL, R"(jsonapi:"attr,acs-consumer-url")"),
                 ZN_FIELD(MetadataURL, R"(jsonapi:"attr,metadata-url")"),
                 ZN_FIELD(Certificate, R"(jsonapi:"attr,certificate")"),
                 ZN_FIELD(PrivateKey, R"(jsonapi:"attr,private-key")"),
                 ZN_FIELD(SignatureSigningMethod, R"(jsonapi:"attr,signature-signing-method")"),
                 ZN_FIELD(SignatureDigestMethod, R"(jsonapi:"attr,signature-digest-method")"))
struct AdminSAMLSettingsUpdateOptions {
  OptBool Enabled, Debug;
  // Absent certificates and keys are left out, so switching Enabled or Debug does not require
  // sending them again.
  OptText IDPCert, Certificate, PrivateKey, SLOEndpointURL, SSOEndpointURL, AttrUsername, AttrGroups, AttrSiteAdmin,
      SiteAdminRole;
  // A whole number as in the record, absent unless the caller means to change it.
  OptInt SSOAPITokenSessionTimeout;
  OptBool TeamManagementEnabled, AuthnRequestsSigned, WantAssertionsSigned;
  OptText SignatureSigningMethod, SignatureDigestMethod;
  ZN_DECLARE_FIELDS();
};
// With omitempty on each entry, untouched options mention no setting at all, in contrast to the
// general settings with their two timeouts.
ZN_DEFINE_FIELDS(zne_admin_records, AdminSAMLSettingsUpdateOptions,
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(Debug, R"(jsonapi:"attr,debug,omitempty")"),
                 ZN_FIELD(IDPCert, R"(jsonapi:"attr,idp-cert,omitempty")"),
                 ZN_FIELD(Certificate, R"(jsonapi:"attr,certificate,omitempty")"),
                 ZN_FIELD(PrivateKey, R"(jsonapi:"attr,private-key,omitempty")"),
                 ZN_FIELD(SLOEndpointURL, R"(jsonapi:"attr,slo-endpoint-url,omitempty")"),
                 ZN_FIELD(SSOEndpointURL, R"(jsonapi:"attr,sso-endpoint-url,omitempty")"),
                 ZN_FIELD(AttrUsername, R"(jsonapi:"attr,attr-username,omitempty")"),
                 ZN_FIELD(AttrGroups, R"(jsonapi:"attr,attr-groups,omitempty")"),
                 ZN_FIELD(AttrSiteAdmin, R"(jsonapi:"attr,attr-site-admin,omitempty")"),
                 ZN_FIELD(SiteAdminRole, R"(jsonapi:"attr,site-admin-role,omitempty")"),
                 ZN_FIELD(SSOAPITokenSessionTimeout, R"(jsonapi:"attr,sso-api-token-session-timeout,omitempty")"),
                 ZN_FIELD(TeamManagementEnabled, R"(jsonapi:"attr,team-management-enabled,omitempty")"),
                 ZN_FIELD(AuthnRequestsSigned, R"(jsonapi:"attr,authn-requests-signed,omitempty")"),
                 ZN_FIELD(WantAssertionsSigned, R"(jsonapi:"attr,want-assertions-signed,omitempty")"),
                 ZN_FIELD(SignatureSigningMethod, R"(jsonapi:"attr,signature-signing-method,omitempty")"),
                 ZN_FIELD(SignatureDigestMethod, R"(jsonapi:"attr,signature-digest-method,omitempty")"))
struct AdminCostEstimationSetting {
  std::string ID;
  // The overall switch. AWSEnabled, GCPEnabled and AzureEnabled below are per provider, and of
  // these four only this one has a counterpart in the options.
  bool Enabled = false;
  // AWSAccessKey is the secret half of the pair: it maps to aws-secret-key, while AWSAccessKeyID
  // maps to aws-access-key-id.
  std::string AWSAccessKeyID, AWSAccessKey;
  bool AWSEnabled = false, AWSInstanceProfileEnabled = false;
  std::string GCPCredentials;
  bool GCPEnabled = false, AzureEnabled = false;
  // Four separate texts, whereas GCPCredentials is a single one.
  std::string AzureClientID, AzureClientSecret, AzureSubscriptionID, AzureTenantID;
  ZN_DECLARE_FIELDS();
};
// The providers share one flat list of attributes and are told apart by the prefixes aws, gcp and
// azure alone.
ZN_DEFINE_FIELDS(
    zne_admin_records, AdminCostEstimationSetting, ZN_FIELD(ID, R"(jsonapi:"primary,cost-estimation-settings")"),
    ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"), ZN_FIELD(AWSAccessKeyID, R"(jsonapi:"attr,aws-access-key-id")"),
    ZN_FIELD(AWSAccessKey, R"(jsonapi:"attr,aws-secret-key")"), ZN_FIELD(AWSEnabled, R"(jsonapi:"attr,aws-enabled")"),
    ZN_FIELD(AWSInstanceProfileEnabled, R"(jsonapi:"attr,aws-instance-profile-enabled")"),
    ZN_FIELD(GCPCredentials, R"(jsonapi:"attr,gcp-credentials")"),
    ZN_FIELD(GCPEnabled, R"(jsonapi:"attr,gcp-enabled")"), ZN_FIELD(AzureEnabled, R"(jsonapi:"attr,azure-enabled")"),
    ZN_FIELD(AzureClientID, R"(jsonapi:"attr,azure-client-id")"),
    ZN_FIELD(AzureClientSecret, R"(jsonapi:"attr,azure-client-secret")"),
    ZN_FIELD(AzureSubscriptionID, R"(jsonapi:"attr,azure-subscription-id")"),
    ZN_FIELD(AzureTenantID, R"(jsonapi:"attr,azure-tenant-id")"))
struct AdminCostEstimationSettingOptions {
  OptBool Enabled;
  // Each provider's credentials can be updated by themselves, as absent ones are left out. The AWS
  // pair is two members, so replacing the pair means setting both.
  OptText AWSAccessKeyID, AWSAccessKey, GCPCredentials, AzureClientID, AzureClientSecret, AzureSubscriptionID,
      AzureTenantID;
  ZN_DECLARE_FIELDS();
};
// Attribute names repeat those of the record, including aws-secret-key for AWSAccessKey; the two
// lists have to stay in step.
ZN_DEFINE_FIELDS(zne_admin_records, AdminCostEstimationSettingOptions,
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(AWSAccessKeyID, R"(jsonapi:"attr,aws-access-key-id,omitempty")"),
                 ZN_FIELD(AWSAccessKey, R"(jsonapi:"attr,aws-secret-key,omitempty")"),
                 ZN_FIELD(GCPCredentials, R"(jsonapi:"attr,gcp-credentials,omitempty")"),
                 ZN_FIELD(AzureClientID, R"(jsonapi:"attr,azure-client-id,omitempty")"),
                 ZN_FIELD(AzureClientSecret, R"(jsonapi:"attr,azure-client-secret,omitempty")"),
                 ZN_FIELD(AzureSubscriptionID, R"(jsonapi:"attr,azure-subscription-id,omitempty")"),
                 ZN_FIELD(AzureTenantID, R"(jsonapi:"attr,azure-tenant-id,omitempty")"))
struct AdminSMTPSetting {
  std::string ID;
  bool Enabled = false;
  std::string Host;
  // Zero until a reply sets it, and so not a usable port by itself.
  int Port = 0;
  std::string Sender;
  // An alias of std::string, so the compiler accepts any text here; it is Update that holds the
  // values to the known words when sending.
  SMTPAuthType Auth;
  // No password stands beside it, so this record is not enough to rebuild a full set of update
  // options.
  std::string Username;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_admin_records, AdminSMTPSetting, ZN_FIELD(ID, R"(jsonapi:"primary,smtp-settings")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"), ZN_FIELD(Host, R"(jsonapi:"attr,host")"),
                 ZN_FIELD(Port, R"(jsonapi:"attr,port")"), ZN_FIELD(Sender, R"(jsonapi:"attr,sender")"),
                 ZN_FIELD(Auth, R"(jsonapi:"attr,auth")"), ZN_FIELD(Username, R"(jsonapi:"attr,username")"))
struct AdminSMTPSettingsUpdateOptions {
  OptBool Enabled;
  OptText Host;
  OptInt Port;
  OptText Sender;
  // Keeps "no change" apart from a chosen method. A value in the wrong case, for instance "LOGIN",
  // ends the update with ErrInvalidSMTPAuth.
  std::optional<SMTPAuthType> Auth;
  // Password and TestEmailAddress exist only for sending; the record has neither.
  OptText Username, Password, TestEmailAddress;
  ZN_DECLARE_FIELDS();
};
// Setting only Password gives the attributes {"password":"pw"}, so host, port and the rest need
// not be repeated to change it.
ZN_DEFINE_FIELDS(zne_admin_records, AdminSMTPSettingsUpdateOptions,
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(Host, R"(jsonapi:"attr,host,omitempty")"), ZN_FIELD(Port, R"(jsonapi:"attr,port,omitempty")"),
                 ZN_FIELD(Sender, R"(jsonapi:"attr,sender,omitempty")"),
                 ZN_FIELD(Auth, R"(jsonapi:"attr,auth,omitempty")"),
                 ZN_FIELD(Username, R"(jsonapi:"attr,username,omitempty")"),
                 ZN_FIELD(Password, R"(jsonapi:"attr,password,omitempty")"),
                 ZN_FIELD(TestEmailAddress, R"(jsonapi:"attr,test-email-address,omitempty")"))
struct AdminTwilioSetting {
  std::string ID;
  bool Enabled = false;
  // The AuthToken that belongs to the account is not part of this record; it appears in the update
  // options alone.
  std::string AccountSid, FromNumber;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_admin_records, AdminTwilioSetting, ZN_FIELD(ID, R"(jsonapi:"primary,twilio-settings")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"), ZN_FIELD(AccountSid, R"(jsonapi:"attr,account-sid")"),
                 ZN_FIELD(FromNumber, R"(jsonapi:"attr,from-number")"))
struct AdminTwilioSettingsUpdateOptions {
  OptBool Enabled;
  // AuthToken can be written but not read back through AdminTwilioSetting, so a caller cannot
  // compare it with the stored one.
  OptText AccountSid, AuthToken, FromNumber;
  ZN_DECLARE_FIELDS();
};
// Absent members are left out, so FromNumber can change without repeating the token.
ZN_DEFINE_FIELDS(zne_admin_records, AdminTwilioSettingsUpdateOptions,
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(AccountSid, R"(jsonapi:"attr,account-sid,omitempty")"),
                 ZN_FIELD(AuthToken, R"(jsonapi:"attr,auth-token,omitempty")"),
                 ZN_FIELD(FromNumber, R"(jsonapi:"attr,from-number,omitempty")"))
struct AdminTwilioSettingsVerifyOptions {
  // An optional although Verify insists on it: without a number the call ends in
  // ErrRequiredTestNumber, so the null that the tag would allow is not sent.
  OptText TestNumber;  // always written
  ZN_DECLARE_FIELDS();
};
// With the number "+15550100" the attributes are {"test-number":"+15550100"}.
ZN_DEFINE_FIELDS(zne_admin_records, AdminTwilioSettingsVerifyOptions,
                 ZN_FIELD(TestNumber, R"(jsonapi:"attr,test-number")"))
struct AdminCustomizationSetting {
  // All plain texts. Error is one of the customized texts and has nothing to do with a failed
  // call, which is reported by the Result around the record.
  std::string ID, SupportEmail, LoginHelp, Footer, Error, NewUser;
  ZN_DECLARE_FIELDS();
};
// SupportEmail has the longer wire name support-email-address; the other attributes match their
// members.
ZN_DEFINE_FIELDS(zne_admin_records, AdminCustomizationSetting,
                 ZN_FIELD(ID, R"(jsonapi:"primary,customization-settings")"),
                 ZN_FIELD(SupportEmail, R"(jsonapi:"attr,support-email-address")"),
                 ZN_FIELD(LoginHelp, R"(jsonapi:"attr,login-help")"), ZN_FIELD(Footer, R"(jsonapi:"attr,footer")"),
                 ZN_FIELD(Error, R"(jsonapi:"attr,error")"), ZN_FIELD(NewUser, R"(jsonapi:"attr,new-user")"))
struct AdminCustomizationSettingsUpdateOptions {
  // Optionals, so one text can be replaced without resending the others. Every member of the
  // record except ID has its counterpart here.
  OptText SupportEmail, LoginHelp, Footer, Error, NewUser;
  ZN_DECLARE_FIELDS();
};
// No primary entry, as in the other settings updates, hence the empty type in what is sent. The
// attribute names have to stay equal to those of AdminCustomizationSetting, or an update would
// write one attribute and Read would look at another.
ZN_DEFINE_FIELDS(zne_admin_records, AdminCustomizationSettingsUpdateOptions,
                 ZN_FIELD(SupportEmail, R"(jsonapi:"attr,support-email-address,omitempty")"),
                 ZN_FIELD(LoginHelp, R"(jsonapi:"attr,login-help,omitempty")"),
                 ZN_FIELD(Footer, R"(jsonapi:"attr,footer,omitempty")"),
                 ZN_FIELD(Error, R"(jsonapi:"attr,error,omitempty")"),
                 ZN_FIELD(NewUser, R"(jsonapi:"attr,new-user,omitempty")"))

}  // namespace zne
