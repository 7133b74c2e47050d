// The team families: an organization's teams, their members and tokens,
// and the access that teams are granted to workspaces and projects.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/run_records.h"
#include "libs/zne/stack_records.h"

namespace zne {

// Declares the abstract interfaces through which callers manage teams, their members, their tokens
// and their access grants. The interfaces are independent of each other and share only record
// types and identifiers: a team ID obtained through Teams is what TeamMembers and TeamTokens take.
// Calls take a context and return either a Result, holding a record or an error, or a bare Error
// where there is nothing to hand back. List options passed by pointer may be null except in
// TeamAccesses, whose implementation refuses that.
class Teams {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~Teams() = default;
  virtual base::Result<Ptr<Team>> Create(const Ctx& ctx, const Str& organization, const TeamCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& teamID) = 0;
  virtual base::Result<Ptr<TeamList>> List(const Ctx& ctx, const Str& organization, const TeamListOptions* opts) = 0;
  virtual base::Result<Ptr<Team>> Read(const Ctx& ctx, const Str& teamID) = 0;
  virtual base::Result<Ptr<Team>> Update(const Ctx& ctx, const Str& teamID, const TeamUpdateOptions& opts) = 0;
};

// Members are given either by user name or by organization membership, never both in one call. The
// implementation refuses options that set both lists, neither list, or an empty one, before
// sending anything.
class TeamMembers {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~TeamMembers() = default;
  virtual base::Error Add(const Ctx& ctx, const Str& teamID, const TeamMemberAddOptions& opts) = 0;
  // The same as ListUsers.
  virtual base::Result<PtrList<User>> List(const Ctx& ctx, const Str& teamID) = 0;
  // Reads the team with its memberships included and returns just that list, so a failure to read
  // the team is the error returned here.
  virtual base::Result<PtrList<OrganizationMembership>> ListOrganizationMemberships(const Ctx& ctx,
                                                                                   const Str& teamID) = 0;
  virtual base::Result<PtrList<User>> ListUsers(const Ctx& ctx, const Str& teamID) = 0;
  virtual base::Error Remove(const Ctx& ctx, const Str& teamID, const TeamMemberRemoveOptions& opts) = 0;
};

// A team has a single token, addressed by team ID, and may have further ones, addressed by token
// ID. Create, Read and Delete work on the first kind; ReadByID and DeleteByID take the token's own
// ID. Passing one kind of ID for the other is not caught by the types, as both are strings.
class TeamTokens {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~TeamTokens() = default;
  virtual base::Result<Ptr<TeamToken>> Create(const Ctx& ctx, const Str& teamID) = 0;
  // Whether a description is set decides which kind of token is made, so setting it to empty text
  // is not the same as leaving it out.
  virtual base::Result<Ptr<TeamToken>> CreateWithOptions(const Ctx& ctx, const Str& teamID,
                                                         const TeamTokenCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& teamID) = 0;
  virtual base::Error DeleteByID(const Ctx& ctx, const Str& tokenID) = 0;
  virtual base::Result<Ptr<TeamTokenList>> List(const Ctx& ctx, const Str& organization,
                                                const TeamTokenListOptions* opts) = 0;
  virtual base::Result<Ptr<TeamToken>> Read(const Ctx& ctx, const Str& teamID) = 0;
  virtual base::Result<Ptr<TeamToken>> ReadByID(const Ctx& ctx, const Str& tokenID) = 0;
};

class TeamAccesses {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  // Virtual because the factory returns a unique_ptr to this interface, which destroys the
  // concrete service through it.
  virtual ~TeamAccesses() = default;
  virtual base::Result<Ptr<TeamAccess>> Add(const Ctx& ctx, const TeamAccessAddOptions& opts) = 0;
  // The options must be non-null and hold a valid workspace ID, since grants are listed for one
  // workspace at a time.
  virtual base::Result<Ptr<TeamAccessList>> List(const Ctx& ctx, const TeamAccessListOptions* opts) = 0;
  virtual base::Result<Ptr<TeamAccess>> Read(const Ctx& ctx, const Str& teamAccessID) = 0;
  virtual base::Error Remove(const Ctx& ctx, const Str& teamAccessID) = 0;
  virtual base::Result<Ptr<TeamAccess>> Update(const Ctx& ctx, const Str& teamAccessID,
                                               const TeamAccessUpdateOptions& opts) = 0;
};

class TeamProjectAccesses {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~TeamProjectAccesses() = default;
  // The level must be one of read, write, maintain, admin or custom, and both a team and a project
  // must be set.
  virtual base::Result<Ptr<TeamProjectAccess>> Add(const Ctx& ctx, const TeamProjectAccessAddOptions& opts) = 0;
  virtual base::Result<Ptr<TeamProjectAccessList>> List(const Ctx& ctx, const TeamProjectAccessListOptions& opts) = 0;
  virtual base::Result<Ptr<TeamProjectAccess>> Read(const Ctx& ctx, const Str& teamProjectAccessID) = 0;
  virtual base::Error Remove(const Ctx& ctx, const Str& teamProjectAccessID) = 0;
  // An update without an access level keeps the grant's level: only a
  // given level is checked.
  virtual base::Result<Ptr<TeamProjectAccess>> Update(const Ctx& ctx, const Str& teamProjectAccessID,
                                                      const TeamProjectAccessUpdateOptions& opts) = 0;
};

}  // namespace zne
