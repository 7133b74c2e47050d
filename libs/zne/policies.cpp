/*
 * Serves policies, policy sets with their parameters and versions, policy checks, evaluations and
 * outcomes. Most methods pass a constant Op, its path arguments and an optional record to fetch or
 * send; checks made here come before that call. Some requests need another route: uploads send raw
 * bytes, check output is read as a plain string, and the outcome list adds its own filter
 * parameters. A version's files go up in two steps, as Upload needs the link carried by a version
 * record.
 */
#include "libs/zne/policies.h"

#include "libs/base/core/format.h"
#include "libs/cleanhttp/url.h"
#include "libs/zne/errors.h"
#include "libs/zne/org_records.h"
#include "libs/zne/pack.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"
#include "libs/zne/workspace_records.h"

namespace zne {

// The pause between two status reads in the policy check log, half a second. It is a plain
// variable read again on each round, so a new value applies from the next pause; set it before
// other threads use Logs.
base::Duration policyCheckPollInterval = 500 * base::kMillisecond;

namespace {

// These errors stand in an Op's list in the order of the path's placeholders, so a path with a set
// and a parameter lists kSet, then kParam.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kPolicy = &ErrInvalidPolicyID;
const base::Error* const kSet = &ErrInvalidPolicySetID;
const base::Error* const kParam = &ErrInvalidParamID;
const base::Error* const kCheck = &ErrInvalidPolicyCheckID;

// Creating and listing go under the organization, while the other policy operations use the
// policy's own ID.
constexpr Op kPolicyCreate{"POST", "organizations/%s/policies", {kOrg}};
constexpr Op kPolicyList{"GET", "organizations/%s/policies", {kOrg}};
constexpr Op kPolicyRead{"GET", "policies/%s", {kPolicy}};
constexpr Op kPolicyUpdate{"PATCH", "policies/%s", {kPolicy}};
constexpr Op kPolicyDelete{"DELETE", "policies/%s", {kPolicy}};
constexpr Op kPolicyDownload{"GET", "policies/%s/download", {kPolicy}};
// Upload takes only the path from this Op and names PUT itself, so a change of method must be made
// there as well.
constexpr Op kPolicyUpload{"PUT", "policies/%s/upload", {kPolicy}};

constexpr Op kSetCreate{"POST", "organizations/%s/policy-sets", {kOrg}};
constexpr Op kSetList{"GET", "organizations/%s/policy-sets", {kOrg}};
constexpr Op kSetRead{"GET", "policy-sets/%s", {kSet}};
constexpr Op kSetUpdate{"PATCH", "policy-sets/%s", {kSet}};
constexpr Op kSetDelete{"DELETE", "policy-sets/%s", {kSet}};
// The second placeholder is the relationship's name, a fixed word supplied by the callers of rel.
// Only the first is a caller's ID, and so only it has an error listed.
constexpr Op kSetAddRel{"POST", "policy-sets/%s/relationships/%s", {kSet}};
constexpr Op kSetRemoveRel{"DELETE", "policy-sets/%s/relationships/%s", {kSet}};

constexpr Op kParamCreate{"POST", "policy-sets/%s/parameters", {kSet}};
constexpr Op kParamList{"GET", "policy-sets/%s/parameters", {kSet}};
constexpr Op kParamRead{"GET", "policy-sets/%s/parameters/%s", {kSet, kParam}};
constexpr Op kParamUpdate{"PATCH", "policy-sets/%s/parameters/%s", {kSet, kParam}};
constexpr Op kParamDelete{"DELETE", "policy-sets/%s/parameters/%s", {kSet, kParam}};

constexpr Op kVersionCreate{"POST", "policy-sets/%s/versions", {kSet}};
constexpr Op kVersionRead{"GET", "policy-set-versions/%s", {kSet}};

constexpr Op kCheckList{"GET", "runs/%s/policy-checks", {&ErrInvalidRunID}};
constexpr Op kCheckRead{"GET", "policy-checks/%s", {kCheck}};
constexpr Op kCheckOverride{"POST", "policy-checks/%s/actions/override", {kCheck}};
constexpr Op kCheckOutput{"GET", "policy-checks/%s/output", {kCheck}};

constexpr Op kEvaluationList{"GET", "task-stages/%s/policy-evaluations", {&ErrInvalidTaskStageID}};
constexpr Op kOutcomeRead{"GET", "policy-set-outcomes/%s", {&ErrInvalidPolicySetOutcomeID}};

// The raw body of a successful GET, whole.
base::Result<std::string> Raw(const base::Context& ctx, base::Result<ClientRequest> r) {
  // Taking the whole Result lets callers nest request() in the call: a request that could not be
  // built returns its error here, before anything is sent.
  if (r.err) return r.err;
  std::string body;
  if (auto err = r.value.Do(ctx, &body)) return err;
  return body;
}

class PoliciesService final : public Policies, Service {
 public:
  using Service::Service;
  base::Result<Ptr<Policy>> Create(const Ctx& ctx, const Str& org, const PolicyCreateOptions& o) override {
    // Tested ahead of the options, so a bad organization is reported even when the options are
    // wrong too.
    if (!validStringID(org)) return ErrInvalidOrg;
    if (auto err = ValidPolicyCreateOptions(o)) return err;
    return fetch<Policy>(ctx, kPolicyCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kPolicyDelete, {id}); }
  base::Result<std::string> Download(const Ctx& ctx, const Str& id) override {
    return Raw(ctx, request(kPolicyDownload, {id}));
  }
  base::Result<Ptr<PolicyList>> List(const Ctx& ctx, const Str& org, const PolicyListOptions* o) override {
    return fetch<PolicyList>(ctx, kPolicyList, {org}, Opt(o));
  }
  base::Result<Ptr<Policy>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<Policy>(ctx, kPolicyRead, {id});
  }
  base::Result<Ptr<Policy>> Update(const Ctx& ctx, const Str& id, const PolicyUpdateOptions& o) override {
    return fetch<Policy>(ctx, kPolicyUpdate, {id}, base::ConstRef::To(o));
  }
  base::Error Upload(const Ctx& ctx, const Str& id, const std::string& content) override {
    // The body is the policy text itself and not a record to encode, so the request is built by
    // hand. OpPath fills in the ID and returns an error if it cannot.
    auto [path, err] = OpPath(kPolicyUpload, {id});
    if (err) return err;
    auto [req, rerr] = client_->NewRequest("PUT", path, retryablehttp::Body(content));
    if (rerr) return rerr;
    // No destination is passed, so the caller learns only whether the upload succeeded.
    return req.Do(ctx);
  }
};

// The eight methods that add or remove members of a set all go through rel. They differ in the Op,
// the relationship's name, the list and the two errors for an absent and an empty list.
class PolicySetsService final : public PolicySets, Service {
 public:
  using Service::Service;
  base::Error AddPolicies(const Ctx& ctx, const Str& id, const PolicySetAddPoliciesOptions& o) override {
    // With the ID "ps1" this becomes a POST to policy-sets/ps1/relationships/policies, with the
    // list as its body.
    return rel(ctx, kSetAddRel, id, "policies", o.Policies, ErrRequiredPolicies, ErrEmptyPolicies);
  }
  base::Error AddProjects(const Ctx& ctx, const Str& id, const PolicySetAddProjectsOptions& o) override {
    // The two error names differ by one letter: ErrRequiredProject is for an absent list,
    // ErrRequiredProjects for an empty one.
    return rel(ctx, kSetAddRel, id, "projects", o.Projects, ErrRequiredProject, ErrRequiredProjects);
  }
  base::Error AddWorkspaceExclusions(const Ctx& ctx, const Str& id,
                                     const PolicySetAddWorkspaceExclusionsOptions& o) override {
    // Exclusions use the same two errors as AddWorkspaces, so the error alone does not tell which
    // of the lists was missing.
    return rel(ctx, kSetAddRel, id, "workspace-exclusions", o.WorkspaceExclusions, ErrWorkspacesRequired,
               ErrWorkspaceMinLimit);
  }
  base::Error AddWorkspaces(const Ctx& ctx, const Str& id, const PolicySetAddWorkspacesOptions& o) override {
    return rel(ctx, kSetAddRel, id, "workspaces", o.Workspaces, ErrWorkspacesRequired, ErrWorkspaceMinLimit);
  }
  // The organization is checked first, then the presence of a name, then its form. Testing for
  // presence first also keeps the later dereference valid.
  base::Result<Ptr<PolicySet>> Create(const Ctx& ctx, const Str& org, const PolicySetCreateOptions& o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    if (!o.Name || o.Name->empty()) return ErrRequiredName;
    if (!validStringID(*o.Name)) return ErrInvalidName;
    return fetch<PolicySet>(ctx, kSetCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kSetDelete, {id}); }
  base::Result<Ptr<PolicySetList>> List(const Ctx& ctx, const Str& org, const PolicySetListOptions* o) override {
    return fetch<PolicySetList>(ctx, kSetList, {org}, Opt(o));
  }
  base::Result<Ptr<PolicySet>> Read(const Ctx& ctx, const Str& id) override {
    // Null stands for no options, so a plain read and one with options share a single path.
    return ReadWithOptions(ctx, id, nullptr);
  }
  base::Result<Ptr<PolicySet>> ReadWithOptions(const Ctx& ctx, const Str& id, const PolicySetReadOptions* o) override {
    return fetch<PolicySet>(ctx, kSetRead, {id}, Opt(o));
  }
  base::Error RemovePolicies(const Ctx& ctx, const Str& id, const PolicySetRemovePoliciesOptions& o) override {
    // The DELETE request carries the list as its body, so it names the policies to take out. An
    // empty list is refused here as it is when adding.
    return rel(ctx, kSetRemoveRel, id, "policies", o.Policies, ErrRequiredPolicies, ErrEmptyPolicies);
  }
  base::Error RemoveProjects(const Ctx& ctx, const Str& id, const PolicySetRemoveProjectsOptions& o) override {
    return rel(ctx, kSetRemoveRel, id, "projects", o.Projects, ErrRequiredProject, ErrRequiredProjects);
  }
  base::Error RemoveWorkspaceExclusions(const Ctx& ctx, const Str& id,
                                        const PolicySetRemoveWorkspaceExclusionsOptions& o) override {
    return rel(ctx, kSetRemoveRel, id, "workspace-exclusions", o.WorkspaceExclusions, ErrWorkspacesRequired,
               ErrWorkspaceMinLimit);
  }
  base::Error RemoveWorkspaces(const Ctx& ctx, const Str& id, const PolicySetRemoveWorkspacesOptions& o) override {
    return rel(ctx, kSetRemoveRel, id, "workspaces", o.Workspaces, ErrWorkspacesRequired, ErrWorkspaceMinLimit);
  }
  base::Result<Ptr<PolicySet>> Update(const Ctx& ctx, const Str& id, const PolicySetUpdateOptions& o) override {
    if (!validStringID(id)) return ErrInvalidPolicySetID;
    // The name is checked only if it is given, so an update can leave it out and change other
    // fields.
    if (o.Name && !validStringID(*o.Name)) return ErrInvalidName;
    return fetch<PolicySet>(ctx, kSetUpdate, {id}, base::ConstRef::To(o));
  }

 private:
  // The list of a relationship operation: absent and empty are refused
  // with their own texts; the list itself is the body.
  template <class T>
  base::Error rel(const Ctx& ctx, const Op& op, const Str& id, const char* name, const std::optional<PtrList<T>>& list,
                  const base::Error& absent, const base::Error& empty) const {
    // The ID comes first, so a bad one is reported whatever the state of the list. The test for
    // absence must precede the one for emptiness, which dereferences the optional.
    if (!validStringID(id)) return ErrInvalidPolicySetID;
    if (!list) return absent;
    if (list->empty()) return empty;
    // The arguments follow the order of the placeholders, the set's ID and then the relationship's
    // name.
    return send(ctx, op, {id, name}, base::ConstRef::To(*list));
  }
};

// A parameter is addressed by two IDs, the set's first and its own second. Both are strings, so a
// swap would compile.
class PolicySetParametersService final : public PolicySetParameters, Service {
 public:
  using Service::Service;
  base::Result<Ptr<PolicySetParameter>> Create(const Ctx& ctx, const Str& set,
                                               const PolicySetParameterCreateOptions& o) override {
    if (!validStringID(set)) return ErrInvalidPolicySetID;
    if (!o.Key || o.Key->empty()) return ErrRequiredKey;
    if (!o.Category) return ErrRequiredCategory;
    // The category has to be given, and exactly as "policy-set"; it is not filled in when left
    // out. Absence has its own error above, which also makes this dereference valid.
    if (*o.Category != "policy-set") return ErrInvalidCategory;
    return fetch<PolicySetParameter>(ctx, kParamCreate, {set}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& set, const Str& id) override {
    return send(ctx, kParamDelete, {set, id});
  }
  base::Result<Ptr<PolicySetParameterList>> List(const Ctx& ctx, const Str& set,
                                                 const PolicySetParameterListOptions* o) override {
    return fetch<PolicySetParameterList>(ctx, kParamList, {set}, Opt(o));
  }
  base::Result<Ptr<PolicySetParameter>> Read(const Ctx& ctx, const Str& set, const Str& id) override {
    return fetch<PolicySetParameter>(ctx, kParamRead, {set, id});
  }
  // Sends the options as they are; the key and category rules of Create are not applied here.
  base::Result<Ptr<PolicySetParameter>> Update(const Ctx& ctx, const Str& set, const Str& id,
                                               const PolicySetParameterUpdateOptions& o) override {
    return fetch<PolicySetParameter>(ctx, kParamUpdate, {set, id}, base::ConstRef::To(o));
  }
};

// Upload takes a PolicySetVersion record and not an ID, because the address it sends to is found
// in the record's links.
class PolicySetVersionsService final : public PolicySetVersions, Service {
 public:
  using Service::Service;
  base::Result<Ptr<PolicySetVersion>> Create(const Ctx& ctx, const Str& set) override {
    return fetch<PolicySetVersion>(ctx, kVersionCreate, {set});
  }
  base::Result<Ptr<PolicySetVersion>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<PolicySetVersion>(ctx, kVersionRead, {id});
  }
  base::Error Upload(const Ctx& ctx, PolicySetVersion v, const Str& path) override {
    // The link is checked before packing, so a version that cannot take an upload costs no disk
    // reading.
    auto [url, err] = uploadURL(v);
    if (err) return err;
    // The whole archive is built in memory, so its size adds to the memory in use until the
    // request is done.
    auto [archive, perr] = packContents(path);
    if (perr) return perr;
    // The link is a complete address and not a path pattern, so it goes through a different call
    // from the Op requests. The archive is moved to avoid a second copy.
    return client_->doForeignPUTRequest(ctx, url, retryablehttp::Body(std::move(archive)));
  }
};

class PolicyChecksService final : public PolicyChecks, Service {
 public:
  using Service::Service;
  base::Result<Ptr<PolicyCheckList>> List(const Ctx& ctx, const Str& run, const PolicyCheckListOptions* o) override {
    return fetch<PolicyCheckList>(ctx, kCheckList, {run}, Opt(o));
  }
  // Waits until the check has left its early states, then returns the whole output in a reader.
  // The log is not followed while it grows.
  base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const Str& id) override {
    if (!validStringID(id)) return ErrInvalidPolicyCheckID;
    for (;;) {
      auto [pc, err] = Read(ctx, id);
      if (err) return err;
      // Both "queued" and "pending" wait; any other status, a failed one included, ends the loop.
      // With "queued", "pending" and then another status there are three reads and two pauses,
      // about one second at the default interval.
      if (pc->Status != "queued" && pc->Status != "pending") break;
      // The loop has no limit of its own, so besides a new status only an error, from the sleep or
      // from Read, ends it.
      if (auto werr = base::SleepFor(ctx, policyCheckPollInterval.Chrono())) return werr;
    }
    auto [out, err] = Raw(ctx, request(kCheckOutput, {id}));
    if (err) return err;
    return {std::make_shared<cleanhttp::BytesReader>(std::move(out)), {}};
  }
  // Sends no body: the check's ID in the path is all that the request carries.
  base::Result<Ptr<PolicyCheck>> Override(const Ctx& ctx, const Str& id) override {
    return fetch<PolicyCheck>(ctx, kCheckOverride, {id});
  }
  base::Result<Ptr<PolicyCheck>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<PolicyCheck>(ctx, kCheckRead, {id});
  }
};

class PolicyEvaluationsService final : public PolicyEvaluations, Service {
 public:
  using Service::Service;
  // Evaluations are listed by the task stage they belong to, not by a run or a policy set.
  base::Result<Ptr<PolicyEvaluationList>> List(const Ctx& ctx, const Str& stage,
                                               const PolicyEvaluationListOptions* o) override {
    return fetch<PolicyEvaluationList>(ctx, kEvaluationList, {stage}, Opt(o));
  }
};

class PolicySetOutcomesService final : public PolicySetOutcomes, Service {
 public:
  using Service::Service;
  base::Result<Ptr<PolicySetOutcomeList>> List(const Ctx& ctx, const Str& id,
                                               const PolicySetOutcomeListOptions* o) override {
    // Checked by hand because this request has no Op whose error list would cover the ID.
    if (!validStringID(id)) return ErrInvalidPolicyEvaluationID;
    // This path takes the identifier escaped as a query component.
    std::string path = "policy-evaluations/" + cleanhttp::QueryEscape(id) + "/policy-set-outcomes";
    // The filters have keys made at run time, so they travel as extra parameters beside the page
    // options.
    QueryValues extra = OutcomeFilterParams(o);
    // Only the embedded page options are passed here, since the filters are already in extra. The
    // null test must come first, because o is dereferenced to reach them.
    base::ConstRef page = o != nullptr ? Opt(o->ListOptions.get()) : base::ConstRef{};
    auto [req, err] = client_->NewRequestWithAdditionalQueryParams("GET", path, page, &extra);
    if (err) return err;
    auto out = std::make_shared<PolicySetOutcomeList>();
    // The list is filled in place and returned only on success; after an error the partly filled
    // object is dropped.
    if (auto derr = req.Do(ctx, out.get())) return derr;
    return out;
  }
  base::Result<Ptr<PolicySetOutcome>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<PolicySetOutcome>(ctx, kOutcomeRead, {id});
  }
};

}  // namespace

// Returns the first broken rule, in the order name, query, enforcement. PoliciesService::Create
// calls it after checking the organization and before sending anything.
base::Error ValidPolicyCreateOptions(const PolicyCreateOptions& o) {
  if (!o.Name || o.Name->empty()) return ErrRequiredName;
  if (!validStringID(*o.Name)) return ErrInvalidName;
  // Only the kind "opa" needs a query; for any other kind a missing query passes.
  if (o.Kind == "opa" && (!o.Query || o.Query->empty())) return ErrRequiredQuery;
  // Exactly one of the two ways to state enforcement must be present: neither gives the first
  // error, both give the second.
  if (!o.Enforce && !o.EnforcementLevel) return ErrRequiredEnforce;
  if (o.Enforce && o.EnforcementLevel) return ErrConflictingEnforceEnforcementLevel;
  if (o.Enforce) {
    // An Enforce list that is present but empty passes, as there is no entry to test.
    for (const auto& e : *o.Enforce) {
      // A null entry is reported as a missing path. The path is tested before the mode, so an
      // entry lacking both also gives the path error.
      if (!e || !e->Path || e->Path->empty()) return ErrRequiredEnforcementPath;
      if (!e->Mode) return ErrRequiredEnforcementMode;
    }
  }
  return {};
}

// Builds one parameter for each filter field that is set. An entry with key "0", status "failed"
// and no level gives only filter[0][status] = failed; null options give an empty set.
QueryValues OutcomeFilterParams(const PolicySetOutcomeListOptions* o) {
  QueryValues out;
  if (o == nullptr) return out;
  for (const auto& [key, f] : o->Filter) {
    if (!f.Status.empty()) out["filter[" + key + "][status]"] = {f.Status};
    // The name has an underscore here, unlike the hyphenated words in the request paths.
    if (!f.EnforcementLevel.empty()) out["filter[" + key + "][enforcement_level]"] = {f.EnforcementLevel};
  }
  return out;
}

// Finds the address that Upload sends to and refuses what cannot be one: a link that is absent, is
// not a string or is empty.
base::Result<std::string> uploadURL(const PolicySetVersion& v) {
  auto it = v.Links.find("upload");
  // The order matters: the iterator may be read only once it is known not to be the end, and
  // AsString is called only after IsString has held.
  if (it == v.Links.end() || !it->second.IsString()) {
    return base::Error::New("the Policy Set Version does not contain an upload link");
  }
  if (it->second.AsString().empty()) return base::Error::New("the Policy Set Version upload URL is empty");
  return it->second.AsString();
}

// Each factory returns a new service behind its interface, owned by the caller. Services made with
// the same c share it for their requests.
std::unique_ptr<Policies> NewPoliciesService(Requester* c) { return std::make_unique<PoliciesService>(c); }
std::unique_ptr<PolicySets> NewPolicySetsService(Requester* c) { return std::make_unique<PolicySetsService>(c); }
std::unique_ptr<PolicySetParameters> NewPolicySetParametersService(Requester* c) {
  return std::make_unique<PolicySetParametersService>(c);
}
std::unique_ptr<PolicySetVersions> NewPolicySetVersionsService(Requester* c) {
  return std::make_unique<PolicySetVersionsService>(c);
}
std::unique_ptr<PolicyChecks> NewPolicyChecksService(Requester* c) { return std::make_unique<PolicyChecksService>(c); }
std::unique_ptr<PolicyEvaluations> NewPolicyEvaluationsService(Requester* c) {
  return std::make_unique<PolicyEvaluationsService>(c);
}
std::unique_ptr<PolicySetOutcomes> NewPolicySetOutcomesService(Requester* c) {
  return std::make_unique<PolicySetOutcomesService>(c);
}

}  // namespace zne
