// The families that read and steer what the service does with an uploaded
// stack configuration: deployments, deployment groups and their summaries,
// deployment runs and steps, single diagnostics, and states.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/cleanhttp/io.h"
#include "libs/zne/deployment_records.h"

namespace zne {

// Lists the deployments of one stack. The implementation refuses an invalid stack id with
// ErrInvalidStackID.
class StackDeployments {
 public:
  // Virtual because the factories return a unique_ptr to the interface, which deletes the
  // implementation through this type.
  virtual ~StackDeployments() = default;
  virtual base::Result<Ptr<StackDeploymentList>> List(const base::Context& ctx, const std::string& stackID,
                                                      const StackDeploymentListOptions* opts) = 0;
};

// Calls on groups check their ids locally first and put the refused value into the error message.
class StackDeploymentGroups {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~StackDeploymentGroups() = default;
  // Yields an error or nothing; read the group again to see its new state.
  virtual base::Error ApproveAllPlans(const Ctx& ctx, const Str& groupID) = 0;
  // Null opts are allowed and count as default ones.
  virtual base::Result<Ptr<StackDeploymentGroupList>> List(const Ctx& ctx, const Str& configurationID,
                                                           const StackDeploymentGroupListOptions* opts) = 0;
  virtual base::Result<Ptr<StackDeploymentGroup>> Read(const Ctx& ctx, const Str& groupID) = 0;
  // Finds a group without knowing its id. Both the configuration id and the name must pass the id
  // check.
  virtual base::Result<Ptr<StackDeploymentGroup>> ReadByName(const Ctx& ctx, const Str& configurationID,
                                                             const Str& groupName) = 0;
  // Here opts is required in spite of being a pointer: null, or an empty Deployments, gives
  // ErrNoDeploymentsForRerun and nothing is sent.
  virtual base::Error Rerun(const Ctx& ctx, const Str& groupID, const StackDeploymentGroupRerunOptions* opts) = 0;
};

// Takes the id of a configuration, with the same check and the same treatment of null opts as the
// group list.
class StackDeploymentGroupSummaries {
 public:
  virtual ~StackDeploymentGroupSummaries() = default;
  virtual base::Result<Ptr<StackDeploymentGroupSummaryList>> List(
      const base::Context& ctx, const std::string& configurationID,
      const StackDeploymentGroupSummaryListOptions* opts) = 0;
};

// Run ids are not checked locally, so a malformed one shows up as the service's error.
class StackDeploymentRuns {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~StackDeploymentRuns() = default;
  virtual base::Error ApproveAllPlans(const Ctx& ctx, const Str& runID) = 0;
  virtual base::Error Cancel(const Ctx& ctx, const Str& runID) = 0;
  // Lists the runs of one group; the id is the group's, though the interface is about runs.
  virtual base::Result<Ptr<StackDeploymentRunList>> List(const Ctx& ctx, const Str& groupID,
                                                         const StackDeploymentRunListOptions* opts) = 0;
  virtual base::Result<Ptr<StackDeploymentRun>> Read(const Ctx& ctx, const Str& runID) = 0;
  // Reads the same resource as Read. An unsupported entry in opts->Include is refused before a
  // request is made; null opts behave like Read.
  virtual base::Result<Ptr<StackDeploymentRun>> ReadWithOptions(const Ctx& ctx, const Str& runID,
                                                                const StackDeploymentRunReadOptions* opts) = 0;
};

// Steps sit below runs: List takes a run id, while the other calls take a step id.
class StackDeploymentSteps {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~StackDeploymentSteps() = default;
  virtual base::Error Advance(const Ctx& ctx, const Str& stepID) = 0;
  // The open body of the artifact (none for an unchanged answer); the
  // caller closes it.
  virtual base::Result<cleanhttp::ReaderPtr> Artifacts(const Ctx& ctx, const Str& stepID,
                                                       const StackDeploymentStepArtifactType& artifact) = 0;
  // The diagnostics of one step as a list; use StackDiagnostics to read or acknowledge a single
  // one.
  virtual base::Result<Ptr<StackDiagnosticsList>> Diagnostics(const Ctx& ctx, const Str& stepID) = 0;
  virtual base::Result<Ptr<StackDeploymentStepList>> List(const Ctx& ctx, const Str& runID,
                                                          const StackDeploymentStepsListOptions* opts) = 0;
  virtual base::Result<Ptr<StackDeploymentStep>> Read(const Ctx& ctx, const Str& stepID) = 0;
};

class StackDiagnostics {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~StackDiagnostics() = default;
  // Succeeds only if the answer decodes as a diagnostic, but the record itself is not returned.
  virtual base::Error Acknowledge(const Ctx& ctx, const Str& diagnosticID) = 0;
  virtual base::Result<Ptr<StackDiagnostic>> Read(const Ctx& ctx, const Str& diagnosticID) = 0;
};

// Read gives a state's record, while Description gives its description as an undecoded stream with
// a size limit.
class StackStates {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~StackStates() = default;
  // The open body of the state's description; the caller closes it.
  virtual base::Result<cleanhttp::ReaderPtr> Description(const Ctx& ctx, const Str& stateID) = 0;
  virtual base::Result<Ptr<StackStateList>> List(const Ctx& ctx, const Str& stackID,
                                                 const StackStateListOptions* opts) = 0;
  virtual base::Result<Ptr<StackState>> Read(const Ctx& ctx, const Str& stateID) = 0;
};

}  // namespace zne
