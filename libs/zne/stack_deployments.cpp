/*
 * Turns the stack deployment interfaces into HTTP calls. A method picks one of the Op constants,
 * which hold verb and path, and passes it with path arguments and any query options to the helpers
 * inherited from Service: fetch where a record must come back, send where an error is enough,
 * request where the raw body is handed on. Group and group summary calls check their ids before a
 * request is built; runs, steps, diagnostics and states do not. The service classes stay in the
 * anonymous namespace and are reached through the factories at the end.
 */
#include "libs/zne/stack_deployments.h"

#include "libs/base/core/format.h"
#include "libs/cleanhttp/url.h"
#include "libs/zne/config.h"
#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// Carries its check in the Op itself, so a bad stack id is reported as the fixed
// ErrInvalidStackID, without the offending value in the text.
constexpr Op kDeploymentList{"GET", "stacks/%s/stack-deployments", {&ErrInvalidStackID}};

// The group checks name the value in their messages, so they are made by
// hand (CheckFormatted) rather than by the Op.
constexpr Op kGroupApprove{"POST", "stack-deployment-groups/%s/approve-all-plans"};
// Groups are listed under a configuration but read, approved and rerun by their own id, so the
// argument here is a configuration id.
constexpr Op kGroupList{"GET", "stack-configurations/%s/stack-deployment-groups"};
constexpr Op kGroupRead{"GET", "stack-deployment-groups/%s"};
// Takes two path arguments, filled in order: configuration "c1" and name "prod" give
// stack-configurations/c1/stack-deployment-groups/prod. Swapping them would still compile.
constexpr Op kGroupReadByName{"GET", "stack-configurations/%s/stack-deployment-groups/%s"};
constexpr Op kGroupRerun{"POST", "stack-deployment-groups/%s/rerun"};
constexpr Op kGroupSummaryList{"GET", "stack-configurations/%s/stack-deployment-group-summaries"};

// Runs, steps, diagnostics and states check nothing: the service's answer
// decides, also for an empty id.
constexpr Op kRunApprove{"POST", "stack-deployment-runs/%s/approve-all-plans"};
constexpr Op kRunCancel{"POST", "stack-deployment-runs/%s/cancel"};
// The argument is the id of the group, not of a run; kStepList goes one level further down and
// takes the run's id.
constexpr Op kRunList{"GET", "stack-deployment-groups/%s/stack-deployment-runs"};
constexpr Op kRunRead{"GET", "stack-deployment-runs/%s"};

constexpr Op kStepAdvance{"POST", "stack-deployment-steps/%s/advance"};
constexpr Op kStepArtifacts{"GET", "stack-deployment-steps/%s/artifacts"};
constexpr Op kStepDiagnostics{"GET", "stack-deployment-steps/%s/stack-diagnostics"};
constexpr Op kStepList{"GET", "stack-deployment-runs/%s/stack-deployment-steps"};
constexpr Op kStepRead{"GET", "stack-deployment-steps/%s"};

constexpr Op kDiagnosticAcknowledge{"POST", "stack-diagnostics/%s/acknowledge"};
constexpr Op kDiagnosticRead{"GET", "stack-diagnostics/%s"};

constexpr Op kStateDescription{"GET", "stack-states/%s/description"};
// Listing needs the stack's id, whereas kStateRead and kStateDescription take the id of a state.
constexpr Op kStateList{"GET", "stacks/%s/stack-states"};
constexpr Op kStateRead{"GET", "stack-states/%s"};

// `format` with the value, when the value fails validStringID.
base::Error CheckFormatted(const std::string& v, base::FormatString<std::string> format) {
  // An empty Error means the value passed, so callers can test the result in an if and fall
  // through. The format must hold one %s for the value.
  if (validStringID(v)) return {};
  return base::Errorf(format, v);
}
// Shared by the calls that take a group id, so their messages stay the same; "x y", if refused,
// gives "invalid stack deployment group ID: x y".
constexpr const char* kBadGroupID = "invalid stack deployment group ID: %s";
constexpr const char* kBadConfigurationID = "invalid stack configuration ID: %s";

// Absent list options count as empty ones.
template <class T>
base::ConstRef OrEmpty(const T* o) {
  // Static because the result refers to it after this function has returned; a local would be gone
  // by then. There is one such object for each T, and it is const, so sharing it between calls is
  // harmless.
  static const T none{};
  return base::ConstRef::To(o != nullptr ? *o : none);
}

// Service is a private base here and in the classes below, as class inheritance is private by
// default. The request helpers can be used inside, but do not show through to holders of the
// object.
class StackDeploymentsService final : public StackDeployments, Service {
 public:
  using Service::Service;
  base::Result<Ptr<StackDeploymentList>> List(const base::Context& ctx, const std::string& stackID,
                                              const StackDeploymentListOptions* o) override {
    // Opt receives the pointer as it is; the group lists use OrEmpty instead, which replaces null
    // with default options.
    return fetch<StackDeploymentList>(ctx, kDeploymentList, {stackID}, Opt(o));
  }
};

class StackDeploymentGroupsService final : public StackDeploymentGroups, Service {
 public:
  using Service::Service;
  base::Error ApproveAllPlans(const Ctx& ctx, const Str& id) override {
    // Returning here means a refused id is never put into a path, and no request goes out.
    if (auto err = CheckFormatted(id, kBadGroupID)) return err;
    return send(ctx, kGroupApprove, {id});
  }
  base::Result<Ptr<StackDeploymentGroupList>> List(const Ctx& ctx, const Str& cfg,
                                                   const StackDeploymentGroupListOptions* o) override {
    // The value checked is the configuration's id, so the message speaks of a configuration though
    // the call lists groups.
    if (auto err = CheckFormatted(cfg, kBadConfigurationID)) return err;
    return fetch<StackDeploymentGroupList>(ctx, kGroupList, {cfg}, OrEmpty(o));
  }
  base::Result<Ptr<StackDeploymentGroup>> Read(const Ctx& ctx, const Str& id) override {
    if (auto err = CheckFormatted(id, kBadGroupID)) return err;
    return fetch<StackDeploymentGroup>(ctx, kGroupRead, {id});
  }
  base::Result<Ptr<StackDeploymentGroup>> ReadByName(const Ctx& ctx, const Str& cfg, const Str& name) override {
    // The service's own message text differs here ("id" in lower case).
    if (auto err = CheckFormatted(cfg, "invalid stack configuration id: %s")) return err;
    // Names are held to the same validStringID rule as ids. The configuration is checked first, so
    // if both are bad the caller hears about the configuration.
    if (auto err = CheckFormatted(name, "invalid stack deployment group name: %s")) return err;
    return fetch<StackDeploymentGroup>(ctx, kGroupReadByName, {cfg, name});
  }
  // The names travel as one comma-joined value: commas inside a name are
  // not escaped, so the service sees them as separators.
  base::Error Rerun(const Ctx& ctx, const Str& id, const StackDeploymentGroupRerunOptions* o) override {
    if (auto err = CheckFormatted(id, kBadGroupID)) return err;
    // Null options and an empty list count as the same mistake. The test comes after the id check,
    // so a bad id wins over missing deployments.
    if (o == nullptr || o->Deployments.empty()) return ErrNoDeploymentsForRerun;
    DeploymentQueryParams params;
    // The comma goes before each name but the first: {"a", "b", "c"} becomes "a,b,c", and {"a"}
    // stays "a".
    for (size_t i = 0; i < o->Deployments.size(); ++i) {
      if (i > 0) params.Deployments += ',';
      params.Deployments += o->Deployments[i];
    }
    // Encodes the joined names as query values through the field table of DeploymentQueryParams; a
    // failure there ends the call before anything is sent.
    auto [extra, qerr] = QueryValuesOf(base::ConstRef::To(params));
    if (qerr) return qerr;
    // The names travel in the query through extra; the empty braces before it leave the options
    // argument unset.
    return send(ctx, kGroupRerun, {id}, {}, &extra);
  }
};

class StackDeploymentGroupSummariesService final : public StackDeploymentGroupSummaries, Service {
 public:
  using Service::Service;
  base::Result<Ptr<StackDeploymentGroupSummaryList>> List(const base::Context& ctx, const std::string& cfg,
                                                          const StackDeploymentGroupSummaryListOptions* o) override {
    if (auto err = CheckFormatted(cfg, kBadConfigurationID)) return err;
    return fetch<StackDeploymentGroupSummaryList>(ctx, kGroupSummaryList, {cfg}, OrEmpty(o));
  }
};

class StackDeploymentRunsService final : public StackDeploymentRuns, Service {
 public:
  using Service::Service;
  base::Error ApproveAllPlans(const Ctx& ctx, const Str& id) override { return send(ctx, kRunApprove, {id}); }
  base::Error Cancel(const Ctx& ctx, const Str& id) override { return send(ctx, kRunCancel, {id}); }
  base::Result<Ptr<StackDeploymentRunList>> List(const Ctx& ctx, const Str& group,
                                                 const StackDeploymentRunListOptions* o) override {
    return fetch<StackDeploymentRunList>(ctx, kRunList, {group}, Opt(o));
  }
  base::Result<Ptr<StackDeploymentRun>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<StackDeploymentRun>(ctx, kRunRead, {id});
  }
  base::Result<Ptr<StackDeploymentRun>> ReadWithOptions(const Ctx& ctx, const Str& id,
                                                        const StackDeploymentRunReadOptions* o) override {
    if (o != nullptr) {
      for (const auto& inc : o->Include) {
        // One accepted value: the first entry that differs from kSDRDeploymentGroup stops the call
        // and is named in the error. Null options or an empty Include skip this check and read the
        // run plainly.
        if (inc != kSDRDeploymentGroup) return base::Errorf("invalid include option: %s", inc);
      }
    }
    // Uses the same Op as Read, so the two calls differ only in the query.
    return fetch<StackDeploymentRun>(ctx, kRunRead, {id}, Opt(o));
  }
};

class StackDeploymentStepsService final : public StackDeploymentSteps, Service {
 public:
  using Service::Service;
  base::Error Advance(const Ctx& ctx, const Str& id) override { return send(ctx, kStepAdvance, {id}); }
  // The artifact name is path-escaped and then query-escaped again (a space
  // arrives as %2520); kept so, as the service may rely on that text.
  base::Result<cleanhttp::ReaderPtr> Artifacts(const Ctx& ctx, const Str& id,
                                               const StackDeploymentStepArtifactType& artifact) override {
    QueryValues extra{{"name", {cleanhttp::PathEscape(artifact)}}};
    // Builds the request without sending it, because DoRaw is needed afterwards to get the body
    // undecoded; fetch would decode a record.
    auto [req, err] = request(kStepArtifacts, {id}, {}, &extra);
    if (err) return err;
    return req.DoRaw(ctx);
  }
  base::Result<Ptr<StackDiagnosticsList>> Diagnostics(const Ctx& ctx, const Str& id) override {
    return fetch<StackDiagnosticsList>(ctx, kStepDiagnostics, {id});
  }
  base::Result<Ptr<StackDeploymentStepList>> List(const Ctx& ctx, const Str& run,
                                                  const StackDeploymentStepsListOptions* o) override {
    return fetch<StackDeploymentStepList>(ctx, kStepList, {run}, Opt(o));
  }
  base::Result<Ptr<StackDeploymentStep>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<StackDeploymentStep>(ctx, kStepRead, {id});
  }
};

class StackDiagnosticsService final : public StackDiagnostics, Service {
 public:
  using Service::Service;
  // The answer must be a diagnostic document, though nothing of it is kept.
  base::Error Acknowledge(const Ctx& ctx, const Str& id) override {
    // The fetched record is dropped and just the error half of the result is returned, so an
    // answer that cannot be decoded counts as a failure too.
    return fetch<StackDiagnostic>(ctx, kDiagnosticAcknowledge, {id}).err;
  }
  base::Result<Ptr<StackDiagnostic>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<StackDiagnostic>(ctx, kDiagnosticRead, {id});
  }
};

class StackStatesService final : public StackStates, Service {
 public:
  using Service::Service;
  base::Result<cleanhttp::ReaderPtr> Description(const Ctx& ctx, const Str& id) override {
    auto [req, err] = request(kStateDescription, {id});
    if (err) return err;
    // The limit belongs to the request, so it must be set before DoRaw sends it.
    req.SetMaxAnswer(kMaxDownloadBytes);
    return req.DoRaw(ctx);
  }
  base::Result<Ptr<StackStateList>> List(const Ctx& ctx, const Str& stackID, const StackStateListOptions* o) override {
    return fetch<StackStateList>(ctx, kStateList, {stackID}, Opt(o));
  }
  base::Result<Ptr<StackState>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<StackState>(ctx, kStateRead, {id});
  }
};

}  // namespace

// Pastes the interface name into both names: StackStates gives NewStackStatesService, which builds
// a StackStatesService. An implementation class must therefore be called after its interface plus
// "Service", or the expansion does not compile.
#define ZNE_STACK_FACTORY(Interface) \
  std::unique_ptr<Interface> New##Interface##Service(Requester* c) { return std::make_unique<Interface##Service>(c); }
// These expand in namespace zne, outside the anonymous one, which gives the factories external
// linkage while their classes stay local.
ZNE_STACK_FACTORY(StackDeployments)
ZNE_STACK_FACTORY(StackDeploymentGroups)
ZNE_STACK_FACTORY(StackDeploymentGroupSummaries)
ZNE_STACK_FACTORY(StackDeploymentRuns)
ZNE_STACK_FACTORY(StackDeploymentSteps)
ZNE_STACK_FACTORY(StackDiagnostics)
ZNE_STACK_FACTORY(StackStates)
#undef ZNE_STACK_FACTORY

}  // namespace zne
