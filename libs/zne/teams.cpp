/*
 * Implements the team interfaces on top of the shared Service base, which the classes extend
 * without adding fields. Each remote operation is a constant Op that holds an HTTP method, a path
 * template and the errors for identifiers placed in that path. Methods pass their Op, path
 * arguments and options to fetch when they return a record, or to send when they report only an
 * error. Where a method checks its arguments itself, a failed check returns before either call.
 * The factories at the end build the services from a Requester and hand them out as interfaces.
 */
#include "libs/zne/teams.h"

#include <algorithm>

#include "libs/zne/errors.h"
#include "libs/zne/org_records.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"
#include "libs/zne/workspace_records.h"

namespace zne {
namespace {

// The operations below refer to these errors by address, one for each kind of identifier a path
// can carry. Some methods also return the same errors directly, so a changed pointer here must be
// matched there: kOrg and the check in TeamsService::Create both stand for ErrInvalidOrg.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kTeam = &ErrInvalidTeamID;
const base::Error* const kToken = &ErrInvalidTokenID;
const base::Error* const kAccess = &ErrInvalidTeamAccessID;
const base::Error* const kProjectAccess = &ErrInvalidTeamProjectAccessID;

// Creating and listing address the organization and share one path, told apart by the HTTP method
// alone. The operations on an existing team need only the team's own ID.
constexpr Op kTeamCreate{"POST", "organizations/%s/teams", {kOrg}};
constexpr Op kTeamList{"GET", "organizations/%s/teams", {kOrg}};
constexpr Op kTeamRead{"GET", "teams/%s", {kTeam}};
constexpr Op kTeamUpdate{"PATCH", "teams/%s", {kTeam}};
constexpr Op kTeamDelete{"DELETE", "teams/%s", {kTeam}};

// The member kind ("users" or "organization-memberships") is the second
// segment; it comes from the options, never from the caller's text.
constexpr Op kMembersAdd{"POST", "teams/%s/relationships/%s", {kTeam}};
// Members fills both templates with the same arguments, so this path must keep the placeholders of
// kMembersAdd in the same order: team first, then member kind.
constexpr Op kMembersRemove{"DELETE", "teams/%s/relationships/%s", {kTeam}};

// The final "s" matters: "authentication-token" addresses the single token of a team, while
// "authentication-tokens" asks for one more.
constexpr Op kTokenCreateOne{"POST", "teams/%s/authentication-token", {kTeam}};
constexpr Op kTokenCreateMany{"POST", "teams/%s/authentication-tokens", {kTeam}};
constexpr Op kTokenRead{"GET", "teams/%s/authentication-token", {kTeam}};
constexpr Op kTokenDelete{"DELETE", "teams/%s/authentication-token", {kTeam}};
// These paths carry a token ID and no team, so their error is kToken rather than kTeam.
constexpr Op kTokenReadByID{"GET", "authentication-tokens/%s", {kToken}};
constexpr Op kTokenDeleteByID{"DELETE", "authentication-tokens/%s", {kToken}};
constexpr Op kTokenList{"GET", "organizations/%s/team-tokens", {kOrg}};

// The collection path has no placeholder and so no identifier error; the workspace and team are
// named in the options instead.
constexpr Op kAccessAdd{"POST", "team-workspaces"};
constexpr Op kAccessList{"GET", "team-workspaces"};
constexpr Op kAccessRead{"GET", "team-workspaces/%s", {kAccess}};
constexpr Op kAccessUpdate{"PATCH", "team-workspaces/%s", {kAccess}};
constexpr Op kAccessRemove{"DELETE", "team-workspaces/%s", {kAccess}};

constexpr Op kProjectAccessAdd{"POST", "team-projects"};
constexpr Op kProjectAccessList{"GET", "team-projects"};
constexpr Op kProjectAccessRead{"GET", "team-projects/%s", {kProjectAccess}};
constexpr Op kProjectAccessUpdate{"PATCH", "team-projects/%s", {kProjectAccess}};
constexpr Op kProjectAccessRemove{"DELETE", "team-projects/%s", {kProjectAccess}};

// One member of a member body, by user name or by membership.
struct TeamMemberUser {
  // The tag makes the user name the primary identifier of a "users" resource, so the name stands
  // where an ID would otherwise go.
  std::string Username;
  ZN_FIELDS(TeamMemberUser, ZN_FIELD(Username, R"(jsonapi:"primary,users")"))
};
struct TeamMemberOrgMembership {
  std::string ID;
  ZN_FIELDS(TeamMemberOrgMembership, ZN_FIELD(ID, R"(jsonapi:"primary,organization-memberships")"))
};

// Succeeds only when exactly one of the two lists is set and that list has at least one entry.
// Members relies on this when it picks a list and dereferences the other without testing it again.
// Both lists set gives ErrRequiredOnlyOneField even if one of them is empty, because that test
// comes before the emptiness tests.
base::Error CheckMembers(const TeamMemberOptions& o) {
  if (!o.Usernames && !o.OrganizationMembershipIDs) return ErrRequiredUsernameOrMembershipIds;
  if (o.Usernames && o.OrganizationMembershipIDs) return ErrRequiredOnlyOneField;
  if (o.Usernames && o.Usernames->empty()) return ErrInvalidUsernames;
  if (o.OrganizationMembershipIDs && o.OrganizationMembershipIDs->empty()) return ErrInvalidMembershipIDs;
  return {};
}

// Compares the whole text exactly, so "admin" passes while "Admin" and an empty level do not. A
// new level must be added to this list before Add or Update of project access will send it.
bool ValidProjectAccessLevel(const TeamProjectAccessType& level) {
  static constexpr std::string_view kLevels[] = {"read", "write", "maintain", "admin", "custom"};
  return std::find(std::begin(kLevels), std::end(kLevels), level) != std::end(kLevels);
}

class TeamsService final : public Teams, Service {
 public:
  using Service::Service;
  base::Result<Ptr<Team>> Create(const Ctx& ctx, const Str& org, const TeamCreateOptions& o) override {
    // Checked ahead of the name so that a bad organization is the error reported when both are
    // wrong.
    if (!validStringID(org)) return ErrInvalidOrg;
    // A name that is absent and one that is present but empty are refused alike.
    if (!o.Name || o.Name->empty()) return ErrRequiredName;
    return fetch<Team>(ctx, kTeamCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kTeamDelete, {id}); }
  base::Result<Ptr<TeamList>> List(const Ctx& ctx, const Str& org, const TeamListOptions* o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    if (o != nullptr) {
      // One empty entry refuses the whole call: Names of {"core", ""} gives ErrEmptyTeamName. An
      // empty list of names passes, as do null options, which skip this loop.
      for (const auto& name : o->Names) {
        if (name.empty()) return ErrEmptyTeamName;
      }
    }
    return fetch<TeamList>(ctx, kTeamList, {org}, Opt(o));
  }
  base::Result<Ptr<Team>> Read(const Ctx& ctx, const Str& id) override { return fetch<Team>(ctx, kTeamRead, {id}); }
  base::Result<Ptr<Team>> Update(const Ctx& ctx, const Str& id, const TeamUpdateOptions& o) override {
    return fetch<Team>(ctx, kTeamUpdate, {id}, base::ConstRef::To(o));
  }
};

class TeamMembersService final : public TeamMembers, Service {
 public:
  using Service::Service;
  base::Error Add(const Ctx& ctx, const Str& team, const TeamMemberAddOptions& o) override {
    return Members(ctx, kMembersAdd, team, o);
  }
  base::Result<PtrList<User>> List(const Ctx& ctx, const Str& team) override { return ListUsers(ctx, team); }
  base::Result<PtrList<OrganizationMembership>> ListOrganizationMemberships(const Ctx& ctx,
                                                                           const Str& team) override {
    // Memberships have no listing operation of their own here. The team is read with them
    // included, and the list is then moved out of that result, which is not used again.
    auto [t, err] = ReadWith(ctx, team, "organization-memberships");
    if (err) return err;
    return std::move(t->OrganizationMemberships);
  }
  base::Result<PtrList<User>> ListUsers(const Ctx& ctx, const Str& team) override {
    auto [t, err] = ReadWith(ctx, team, "users");
    if (err) return err;
    return std::move(t->Users);
  }
  base::Error Remove(const Ctx& ctx, const Str& team, const TeamMemberRemoveOptions& o) override {
    return Members(ctx, kMembersRemove, team, o);
  }

 private:
  // Reads the team with one related list named in the query, such as include=users. The empty
  // fourth argument means no options are passed, and the query goes in by pointer to a local, so
  // it is valid only for the duration of the call.
  base::Result<Ptr<Team>> ReadWith(const Ctx& ctx, const Str& team, const char* include) const {
    QueryValues q{{"include", {include}}};
    return fetch<Team>(ctx, kTeamRead, {team}, {}, &q);
  }
  // The body is the list of members, by name or by membership; the names
  // travel only in the body, so they need no check of their own.
  base::Error Members(const Ctx& ctx, const Op& op, const Str& team, const TeamMemberOptions& o) const {
    // The team is checked before the options, so an invalid team ID is reported even when the
    // member lists are wrong too.
    if (!validStringID(team)) return ErrInvalidTeamID;
    if (auto err = CheckMembers(o)) return err;
    // The path segment and the body type must agree: user names go to "users" as TeamMemberUser
    // entries. For team "team-1" and names {"ann", "bob"}, the path is
    // teams/team-1/relationships/users and the body has two entries.
    if (o.Usernames && !o.Usernames->empty()) {
      std::vector<TeamMemberUser> body;
      for (const auto& name : *o.Usernames) body.push_back({name});
      return send(ctx, op, {team, "users"}, base::ConstRef::To(body));
    }
    // Reached only when Usernames is unset, and CheckMembers has then made sure that the
    // membership list is set and not empty.
    std::vector<TeamMemberOrgMembership> body;
    for (const auto& id : *o.OrganizationMembershipIDs) body.push_back({id});
    return send(ctx, op, {team, "organization-memberships"}, base::ConstRef::To(body));
  }
};

class TeamTokensService final : public TeamTokens, Service {
 public:
  using Service::Service;
  // Default options carry no description, so this takes the single-token path.
  base::Result<Ptr<TeamToken>> Create(const Ctx& ctx, const Str& team) override {
    return CreateWithOptions(ctx, team, TeamTokenCreateOptions{});
  }
  base::Result<Ptr<TeamToken>> CreateWithOptions(const Ctx& ctx, const Str& team,
                                                 const TeamTokenCreateOptions& o) override {
    // A description, even an empty one, asks for one more token of the
    // team rather than the team's single token.
    const Op& op = o.Description ? kTokenCreateMany : kTokenCreateOne;
    // For "team-1", an unset description posts to teams/team-1/authentication-token, and a
    // description of "" posts to teams/team-1/authentication-tokens.
    return fetch<TeamToken>(ctx, op, {team}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& team) override { return send(ctx, kTokenDelete, {team}); }
  base::Error DeleteByID(const Ctx& ctx, const Str& id) override { return send(ctx, kTokenDeleteByID, {id}); }
  // Tokens are listed for a whole organization, so this takes an organization name where Create,
  // Read and Delete take a team ID.
  base::Result<Ptr<TeamTokenList>> List(const Ctx& ctx, const Str& org, const TeamTokenListOptions* o) override {
    return fetch<TeamTokenList>(ctx, kTokenList, {org}, Opt(o));
  }
  base::Result<Ptr<TeamToken>> Read(const Ctx& ctx, const Str& team) override {
    return fetch<TeamToken>(ctx, kTokenRead, {team});
  }
  base::Result<Ptr<TeamToken>> ReadByID(const Ctx& ctx, const Str& id) override {
    return fetch<TeamToken>(ctx, kTokenReadByID, {id});
  }
};

class TeamAccessesService final : public TeamAccesses, Service {
 public:
  using Service::Service;
  base::Result<Ptr<TeamAccess>> Add(const Ctx& ctx, const TeamAccessAddOptions& o) override {
    // Only the presence of the level is tested; its value is sent as given. With several options
    // missing, the first in the order access, team, workspace is reported.
    if (!o.Access) return ErrRequiredAccess;
    if (!o.Team) return ErrRequiredTeam;
    if (!o.Workspace) return ErrRequiredWorkspace;
    return fetch<TeamAccess>(ctx, kAccessAdd, {}, base::ConstRef::To(o));
  }
  base::Result<Ptr<TeamAccessList>> List(const Ctx& ctx, const TeamAccessListOptions* o) override {
    // The path does not name the workspace, so the options are mandatory. Null options, an empty
    // ID and a malformed one such as "a/b" each have their own error, and the empty test must
    // precede validStringID, which would report it as malformed.
    if (o == nullptr) return ErrRequiredTeamAccessListOps;
    if (o->WorkspaceID.empty()) return ErrRequiredWorkspaceID;
    if (!validStringID(o->WorkspaceID)) return ErrInvalidWorkspaceID;
    return fetch<TeamAccessList>(ctx, kAccessList, {}, base::ConstRef::To(*o));
  }
  base::Result<Ptr<TeamAccess>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<TeamAccess>(ctx, kAccessRead, {id});
  }
  base::Error Remove(const Ctx& ctx, const Str& id) override { return send(ctx, kAccessRemove, {id}); }
  base::Result<Ptr<TeamAccess>> Update(const Ctx& ctx, const Str& id, const TeamAccessUpdateOptions& o) override {
    return fetch<TeamAccess>(ctx, kAccessUpdate, {id}, base::ConstRef::To(o));
  }
};

class TeamProjectAccessesService final : public TeamProjectAccesses, Service {
 public:
  using Service::Service;
  base::Result<Ptr<TeamProjectAccess>> Add(const Ctx& ctx, const TeamProjectAccessAddOptions& o) override {
    // Access is plain text here rather than optional, so a level left empty fails as an invalid
    // type and not as a missing one.
    if (!ValidProjectAccessLevel(o.Access)) return ErrInvalidTeamProjectAccessType;
    if (!o.Team) return ErrRequiredTeam;
    if (!o.Project) return ErrRequiredProject;
    return fetch<TeamProjectAccess>(ctx, kProjectAccessAdd, {}, base::ConstRef::To(o));
  }
  base::Result<Ptr<TeamProjectAccessList>> List(const Ctx& ctx, const TeamProjectAccessListOptions& o) override {
    if (!validStringID(o.ProjectID)) return ErrInvalidProjectID;
    return fetch<TeamProjectAccessList>(ctx, kProjectAccessList, {}, base::ConstRef::To(o));
  }
  base::Result<Ptr<TeamProjectAccess>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<TeamProjectAccess>(ctx, kProjectAccessRead, {id});
  }
  base::Error Remove(const Ctx& ctx, const Str& id) override { return send(ctx, kProjectAccessRemove, {id}); }
  base::Result<Ptr<TeamProjectAccess>> Update(const Ctx& ctx, const Str& id,
                                              const TeamProjectAccessUpdateOptions& o) override {
    // Tested here so that a bad ID is reported ahead of a bad level: an empty ID with level
    // "owner" gives ErrInvalidTeamProjectAccessID.
    if (!validStringID(id)) return ErrInvalidTeamProjectAccessID;
    if (o.Access && !ValidProjectAccessLevel(*o.Access)) return ErrInvalidTeamProjectAccessType;
    return fetch<TeamProjectAccess>(ctx, kProjectAccessUpdate, {id}, base::ConstRef::To(o));
  }
};

}  // namespace

// The concrete classes are local to this source, so these factories are the way for other code to
// obtain one. The caller owns the returned service; the Requester is passed along as a raw
// pointer.
std::unique_ptr<Teams> NewTeamsService(Requester* c) { return std::make_unique<TeamsService>(c); }
std::unique_ptr<TeamMembers> NewTeamMembersService(Requester* c) { return std::make_unique<TeamMembersService>(c); }
std::unique_ptr<TeamTokens> NewTeamTokensService(Requester* c) { return std::make_unique<TeamTokensService>(c); }
std::unique_ptr<TeamAccesses> NewTeamAccessesService(Requester* c) { return std::make_unique<TeamAccessesService>(c); }
std::unique_ptr<TeamProjectAccesses> NewTeamProjectAccessesService(Requester* c) {
  return std::make_unique<TeamProjectAccessesService>(c);
}

}  // namespace zne
