// The policy-as-code families: policies, policy sets with their parameters
// and versions, and the results of policies: the checks of a run, the
// evaluations of a task stage and the outcomes of each policy set.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/cleanhttp/io.h"
#include "libs/zne/policy_records.h"
#include "libs/zne/query.h"

namespace zne {

class Policies {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~Policies() = default;
  virtual base::Result<Ptr<Policy>> Create(const Ctx& ctx, const Str& organization, const PolicyCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& policyID) = 0;
  // The policy document exactly as the service holds it.
  virtual base::Result<std::string> Download(const Ctx& ctx, const Str& policyID) = 0;
  virtual base::Result<Ptr<PolicyList>> List(const Ctx& ctx, const Str& organization, const PolicyListOptions* opts) = 0;
  virtual base::Result<Ptr<Policy>> Read(const Ctx& ctx, const Str& policyID) = 0;
  virtual base::Result<Ptr<Policy>> Update(const Ctx& ctx, const Str& policyID, const PolicyUpdateOptions& opts) = 0;
  virtual base::Error Upload(const Ctx& ctx, const Str& policyID, const std::string& content) = 0;
};

class PolicySets {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~PolicySets() = default;
  virtual base::Error AddPolicies(const Ctx& ctx, const Str& id, const PolicySetAddPoliciesOptions& opts) = 0;
  virtual base::Error AddProjects(const Ctx& ctx, const Str& id, const PolicySetAddProjectsOptions& opts) = 0;
  virtual base::Error AddWorkspaceExclusions(const Ctx& ctx, const Str& id,
                                             const PolicySetAddWorkspaceExclusionsOptions& opts) = 0;
  virtual base::Error AddWorkspaces(const Ctx& ctx, const Str& id, const PolicySetAddWorkspacesOptions& opts) = 0;
  virtual base::Result<Ptr<PolicySet>> Create(const Ctx& ctx, const Str& organization,
                                              const PolicySetCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& id) = 0;
  virtual base::Result<Ptr<PolicySetList>> List(const Ctx& ctx, const Str& organization,
                                                const PolicySetListOptions* opts) = 0;
  virtual base::Result<Ptr<PolicySet>> Read(const Ctx& ctx, const Str& id) = 0;
  virtual base::Result<Ptr<PolicySet>> ReadWithOptions(const Ctx& ctx, const Str& id,
                                                       const PolicySetReadOptions* opts) = 0;
  virtual base::Error RemovePolicies(const Ctx& ctx, const Str& id, const PolicySetRemovePoliciesOptions& opts) = 0;
  virtual base::Error RemoveProjects(const Ctx& ctx, const Str& id, const PolicySetRemoveProjectsOptions& opts) = 0;
  virtual base::Error RemoveWorkspaceExclusions(const Ctx& ctx, const Str& id,
                                                const PolicySetRemoveWorkspaceExclusionsOptions& opts) = 0;
  virtual base::Error RemoveWorkspaces(const Ctx& ctx, const Str& id,
                                       const PolicySetRemoveWorkspacesOptions& opts) = 0;
  virtual base::Result<Ptr<PolicySet>> Update(const Ctx& ctx, const Str& id, const PolicySetUpdateOptions& opts) = 0;
};

class PolicySetParameters {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~PolicySetParameters() = default;
  virtual base::Result<Ptr<PolicySetParameter>> Create(const Ctx& ctx, const Str& policySetID,
                                                       const PolicySetParameterCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& policySetID, const Str& parameterID) = 0;
  virtual base::Result<Ptr<PolicySetParameterList>> List(const Ctx& ctx, const Str& policySetID,
                                                         const PolicySetParameterListOptions* opts) = 0;
  virtual base::Result<Ptr<PolicySetParameter>> Read(const Ctx& ctx, const Str& policySetID,
                                                     const Str& parameterID) = 0;
  virtual base::Result<Ptr<PolicySetParameter>> Update(const Ctx& ctx, const Str& policySetID, const Str& parameterID,
                                                       const PolicySetParameterUpdateOptions& opts) = 0;
};

class PolicySetVersions {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~PolicySetVersions() = default;
  virtual base::Result<Ptr<PolicySetVersion>> Create(const Ctx& ctx, const Str& policySetID) = 0;
  virtual base::Result<Ptr<PolicySetVersion>> Read(const Ctx& ctx, const Str& versionID) = 0;
  // Packs the directory and puts it to the version's upload link.
  virtual base::Error Upload(const Ctx& ctx, PolicySetVersion version, const Str& path) = 0;
};

class PolicyChecks {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~PolicyChecks() = default;
  virtual base::Result<Ptr<PolicyCheckList>> List(const Ctx& ctx, const Str& runID,
                                                  const PolicyCheckListOptions* opts) = 0;
  // Waits while the check is queued or pending, then reads its whole output.
  virtual base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const Str& policyCheckID) = 0;
  virtual base::Result<Ptr<PolicyCheck>> Override(const Ctx& ctx, const Str& policyCheckID) = 0;
  virtual base::Result<Ptr<PolicyCheck>> Read(const Ctx& ctx, const Str& policyCheckID) = 0;
};

class PolicyEvaluations {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~PolicyEvaluations() = default;
  virtual base::Result<Ptr<PolicyEvaluationList>> List(const Ctx& ctx, const Str& taskStageID,
                                                       const PolicyEvaluationListOptions* opts) = 0;
};

class PolicySetOutcomes {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~PolicySetOutcomes() = default;
  virtual base::Result<Ptr<PolicySetOutcomeList>> List(const Ctx& ctx, const Str& policyEvaluationID,
                                                       const PolicySetOutcomeListOptions* opts) = 0;
  virtual base::Result<Ptr<PolicySetOutcome>> Read(const Ctx& ctx, const Str& policySetOutcomeID) = 0;
};

// The wait between two reads of a policy check that is still queued (500 ms;
// tests shorten it).
extern base::Duration policyCheckPollInterval;

// The check of a policy's create options; the first failure.
base::Error ValidPolicyCreateOptions(const PolicyCreateOptions& o);
// The filter parameters of an outcome listing.
QueryValues OutcomeFilterParams(const PolicySetOutcomeListOptions* o);
// The upload address of a version: its "upload" link, which must be a text
// that is not empty.
base::Result<std::string> uploadURL(const PolicySetVersion& v);

}  // namespace zne
