// The agent families: an organization's agent pools, the agents registered
// in a pool and the tokens with which agents join one.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/stack_records.h"

namespace zne {

// Gives read access only: List starts from a pool's ID, Read from the agent's own. No call here
// makes, changes or removes an agent.
class Agents {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~Agents() = default;
  // The options come by pointer, so the signature lets a caller pass none. The create and update
  // options further down are references and must exist.
  virtual base::Result<Ptr<AgentList>> List(const Ctx& ctx, const Str& agentPoolID, const AgentListOptions* opts) = 0;
  virtual base::Result<Ptr<Agent>> Read(const Ctx& ctx, const Str& agentID) = 0;
};

// Create and List take the organization, because a new pool has no ID yet. The remaining calls
// take the ID of a pool that already exists.
class AgentPools {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~AgentPools() = default;
  virtual base::Result<Ptr<AgentPool>> Create(const Ctx& ctx, const Str& organization,
                                              const AgentPoolCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& agentPoolID) = 0;
  virtual base::Result<Ptr<AgentPoolList>> List(const Ctx& ctx, const Str& organization,
                                                const AgentPoolListOptions* opts) = 0;
  virtual base::Result<Ptr<AgentPool>> Read(const Ctx& ctx, const Str& agentPoolID) = 0;
  virtual base::Result<Ptr<AgentPool>> ReadWithOptions(const Ctx& ctx, const Str& agentPoolID,
                                                       const AgentPoolReadOptions* opts) = 0;
  virtual base::Result<Ptr<AgentPool>> Update(const Ctx& ctx, const Str& agentPoolID,
                                              const AgentPoolUpdateOptions& opts) = 0;
  // This call and the two after it each change one scope list of the pool and take an options type
  // of their own, apart from the general Update.
  virtual base::Result<Ptr<AgentPool>> UpdateAllowedProjects(const Ctx& ctx, const Str& agentPoolID,
                                                             const AgentPoolAllowedProjectsUpdateOptions& opts) = 0;
  virtual base::Result<Ptr<AgentPool>> UpdateAllowedWorkspaces(const Ctx& ctx, const Str& agentPoolID,
                                                               const AgentPoolAllowedWorkspacesUpdateOptions& opts) = 0;
  virtual base::Result<Ptr<AgentPool>> UpdateExcludedWorkspaces(
      const Ctx& ctx, const Str& agentPoolID, const AgentPoolExcludedWorkspacesUpdateOptions& opts) = 0;
};

// Create and List are keyed by the pool the tokens belong to, Delete and Read by the token's own
// ID. List takes no options, so a caller cannot ask for a certain page through it.
class AgentTokens {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~AgentTokens() = default;
  virtual base::Result<Ptr<AgentToken>> Create(const Ctx& ctx, const Str& agentPoolID,
                                               const AgentTokenCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& agentTokenID) = 0;
  virtual base::Result<Ptr<AgentTokenList>> List(const Ctx& ctx, const Str& agentPoolID) = 0;
  virtual base::Result<Ptr<AgentToken>> Read(const Ctx& ctx, const Str& agentTokenID) = 0;
};

}  // namespace zne
