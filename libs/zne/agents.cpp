/*
 * Turns calls on the agent, agent pool and agent token interfaces into HTTP requests described by
 * a table of constants. A method picks its Op, supplies the id for the path and passes both to the
 * inherited fetch, or to send for deletes, which yield just an error. Creates, and the general
 * pool update, first check their arguments and return early on a bad one. The classes stay private
 * to this source, and callers get them through the factory functions at the end.
 */
#include "libs/zne/agents.h"

#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// Only addresses are taken here, so these pointers don't depend on the error objects having been
// constructed first.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kPool = &ErrInvalidAgentPoolID;
const base::Error* const kAgent = &ErrInvalidAgentID;
const base::Error* const kToken = &ErrInvalidAgentTokenID;

// The braced list holds one error per %s in the path, naming the kind of id that belongs there. A
// changed path needs its list changed too.
constexpr Op kAgentList{"GET", "agent-pools/%s/agents", {kPool}};
constexpr Op kAgentRead{"GET", "agents/%s", {kAgent}};

constexpr Op kPoolCreate{"POST", "organizations/%s/agent-pools", {kOrg}};
constexpr Op kPoolDelete{"DELETE", "agent-pools/%s", {kPool}};
constexpr Op kPoolList{"GET", "organizations/%s/agent-pools", {kOrg}};
constexpr Op kPoolRead{"GET", "agent-pools/%s", {kPool}};
// Shared by four methods of the pool service, which differ only in the options type sent as the
// body.
constexpr Op kPoolUpdate{"PATCH", "agent-pools/%s", {kPool}};

constexpr Op kTokenCreate{"POST", "agent-pools/%s/authentication-tokens", {kPool}};
// A token is addressed by its own id, so deleting or reading one needs no pool id, unlike creating
// or listing.
constexpr Op kTokenDelete{"DELETE", "authentication-tokens/%s", {kToken}};
constexpr Op kTokenList{"GET", "agent-pools/%s/authentication-tokens", {kPool}};
constexpr Op kTokenRead{"GET", "authentication-tokens/%s", {kToken}};

class AgentsService final : public Agents, Service {
 public:
  using Service::Service;
  base::Result<Ptr<AgentList>> List(const Ctx& ctx, const Str& pool, const AgentListOptions* o) override {
    return fetch<AgentList>(ctx, kAgentList, {pool}, Opt(o));
  }
  base::Result<Ptr<Agent>> Read(const Ctx& ctx, const Str& id) override { return fetch<Agent>(ctx, kAgentRead, {id}); }
};

// Service is a private base, so its helpers are not reachable through this class.
class AgentPoolsService final : public AgentPools, Service {
 public:
  using Service::Service;
  base::Result<Ptr<AgentPool>> Create(const Ctx& ctx, const Str& org, const AgentPoolCreateOptions& o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    // Testing for an unset name first keeps the dereferences valid. A name set to "" returns
    // ErrRequiredName here and never reaches the ErrInvalidName check.
    if (!o.Name || o.Name->empty()) return ErrRequiredName;
    if (!validStringID(*o.Name)) return ErrInvalidName;
    return fetch<AgentPool>(ctx, kPoolCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kPoolDelete, {id}); }
  base::Result<Ptr<AgentPoolList>> List(const Ctx& ctx, const Str& org, const AgentPoolListOptions* o) override {
    return fetch<AgentPoolList>(ctx, kPoolList, {org}, Opt(o));
  }
  base::Result<Ptr<AgentPool>> Read(const Ctx& ctx, const Str& id) override {
    // Null stands for no options, so both reads share one request path.
    return ReadWithOptions(ctx, id, nullptr);
  }
  base::Result<Ptr<AgentPool>> ReadWithOptions(const Ctx& ctx, const Str& id, const AgentPoolReadOptions* o) override {
    return fetch<AgentPool>(ctx, kPoolRead, {id}, Opt(o));
  }
  base::Result<Ptr<AgentPool>> Update(const Ctx& ctx, const Str& id, const AgentPoolUpdateOptions& o) override {
    if (!validStringID(id)) return ErrInvalidAgentPoolID;
    // An unset name is accepted, since an update may leave it out. With both id and name bad, the
    // id's error is returned.
    if (o.Name && !validStringID(*o.Name)) return ErrInvalidName;
    return fetch<AgentPool>(ctx, kPoolUpdate, {id}, base::ConstRef::To(o));
  }
  base::Result<Ptr<AgentPool>> UpdateAllowedProjects(const Ctx& ctx, const Str& id,
                                                     const AgentPoolAllowedProjectsUpdateOptions& o) override {
    return fetch<AgentPool>(ctx, kPoolUpdate, {id}, base::ConstRef::To(o));
  }
  base::Result<Ptr<AgentPool>> UpdateAllowedWorkspaces(const Ctx& ctx, const Str& id,
                                                       const AgentPoolAllowedWorkspacesUpdateOptions& o) override {
    return fetch<AgentPool>(ctx, kPoolUpdate, {id}, base::ConstRef::To(o));
  }
  base::Result<Ptr<AgentPool>> UpdateExcludedWorkspaces(const Ctx& ctx, const Str& id,
                                                        const AgentPoolExcludedWorkspacesUpdateOptions& o) override {
    return fetch<AgentPool>(ctx, kPoolUpdate, {id}, base::ConstRef::To(o));
  }
};

class AgentTokensService final : public AgentTokens, Service {
 public:
  using Service::Service;
  base::Result<Ptr<AgentToken>> Create(const Ctx& ctx, const Str& pool, const AgentTokenCreateOptions& o) override {
    if (!validStringID(pool)) return ErrInvalidAgentPoolID;
    // The pool id is checked before this, so a bad pool with no description reports the pool.
    if (!o.Description || o.Description->empty()) return ErrAgentTokenDescription;
    return fetch<AgentToken>(ctx, kTokenCreate, {pool}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kTokenDelete, {id}); }
  base::Result<Ptr<AgentTokenList>> List(const Ctx& ctx, const Str& pool) override {
    return fetch<AgentTokenList>(ctx, kTokenList, {pool});
  }
  base::Result<Ptr<AgentToken>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<AgentToken>(ctx, kTokenRead, {id});
  }
};

}  // namespace

// The caller owns the returned service and destroys it through the interface type, which therefore
// needs a virtual destructor. Ownership of c is not transferred.
std::unique_ptr<Agents> NewAgentsService(Requester* c) { return std::make_unique<AgentsService>(c); }
std::unique_ptr<AgentPools> NewAgentPoolsService(Requester* c) { return std::make_unique<AgentPoolsService>(c); }
std::unique_ptr<AgentTokens> NewAgentTokensService(Requester* c) { return std::make_unique<AgentTokensService>(c); }

}  // namespace zne
