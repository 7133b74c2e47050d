/*
 * Serves plans, applies, plan exports and cost estimates. Typed reads go through fetch, while
 * outputs and downloads go through raw, which returns the body as a string. Plan and apply logs
 * read the record for its log address and give OpenLog a callback that reads the status again.
 * Cost estimate logs instead wait for the queue and return the whole output at once.
 */
#include "libs/zne/plans.h"

#include "libs/zne/errors.h"
#include "libs/zne/log_reader.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

const base::Error* const kApply = &ErrInvalidApplyID;
const base::Error* const kPlan = &ErrInvalidPlanID;
const base::Error* const kExport = &ErrInvalidPlanExportID;
const base::Error* const kEstimate = &ErrInvalidCostEstimateID;

constexpr Op kApplyRead{"GET", "applies/%s", {kApply}};
constexpr Op kPlanRead{"GET", "plans/%s", {kPlan}};
constexpr Op kPlanJSONOutput{"GET", "plans/%s/json-output", {kPlan}};
constexpr Op kExportCreate{"POST", "plan-exports"};
constexpr Op kExportRead{"GET", "plan-exports/%s", {kExport}};
constexpr Op kExportDelete{"DELETE", "plan-exports/%s", {kExport}};
constexpr Op kExportDownload{"GET", "plan-exports/%s/download", {kExport}};
constexpr Op kEstimateRead{"GET", "cost-estimates/%s", {kEstimate}};
constexpr Op kEstimateOutput{"GET", "cost-estimates/%s/output", {kEstimate}};

// The raw body of a GET, copied whole.
class RawService : protected Service {
 public:
  using Service::Service;

 protected:
  // The request is built from the Op first, and an error there ends the call before anything is
  // sent. If the transfer fails, whatever had reached body is dropped and only the error is
  // returned.
  base::Result<std::string> raw(const base::Context& ctx, const Op& op, const std::string& id) const {
    auto [req, err] = request(op, {id});
    if (err) return err;
    std::string body;
    if (auto derr = req.Do(ctx, &body)) return derr;
    return body;
  }
};

class AppliesService final : public Applies, RawService {
 public:
  using RawService::RawService;
  base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const Str& id) override {
    if (!validStringID(id)) return ErrInvalidApplyID;
    auto [a, err] = Read(ctx, id);
    if (err) return err;
    // A separate copy for the callback to capture, so that it does not depend on the local record
    // a.
    std::string own = a->ID;
    // The callback captures this, so the service must live as long as the callback can still be
    // called. It holds ctx and the ID by value, and so outlives this function's arguments.
    return OpenLog(client_, ctx, "apply", id, a->LogReadURL, [this, ctx, own]() -> base::Result<bool> {
      auto [again, rerr] = Read(ctx, own);
      // The status is unknown after a failed read, so the error goes back with false instead of
      // being taken for an end.
      if (rerr) return {false, rerr};
      return PhaseEnded(again->Status);
    });
  }
  base::Result<Ptr<Apply>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<Apply>(ctx, kApplyRead, {id});
  }
};

class PlansService final : public Plans, RawService {
 public:
  using RawService::RawService;
  base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const Str& id) override {
    if (!validStringID(id)) return ErrInvalidPlanID;
    auto [p, err] = Read(ctx, id);
    if (err) return err;
    std::string own = p->ID;
    // Works as the apply's log does, but with the plan's own Read and the kind "plan".
    return OpenLog(client_, ctx, "plan", id, p->LogReadURL, [this, ctx, own]() -> base::Result<bool> {
      auto [again, rerr] = Read(ctx, own);
      if (rerr) return {false, rerr};
      return PhaseEnded(again->Status);
    });
  }
  base::Result<Ptr<Plan>> Read(const Ctx& ctx, const Str& id) override { return fetch<Plan>(ctx, kPlanRead, {id}); }
  base::Result<std::string> ReadJSONOutput(const Ctx& ctx, const Str& id) override {
    return raw(ctx, kPlanJSONOutput, id);
  }
};

class PlanExportsService final : public PlanExports, RawService {
 public:
  using RawService::RawService;
  // Both fields are tested for presence only, the plan first, so a request lacking both reports
  // the missing plan.
  base::Result<Ptr<PlanExport>> Create(const Ctx& ctx, const PlanExportCreateOptions& o) override {
    if (!o.Plan) return ErrRequiredPlan;
    if (!o.DataType) return ErrRequiredDataType;
    return fetch<PlanExport>(ctx, kExportCreate, {}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kExportDelete, {id}); }
  base::Result<std::string> Download(const Ctx& ctx, const Str& id) override {
    return raw(ctx, kExportDownload, id);
  }
  base::Result<Ptr<PlanExport>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<PlanExport>(ctx, kExportRead, {id});
  }
};

class CostEstimatesService final : public CostEstimates, RawService {
 public:
  using RawService::RawService;
  base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const Str& id) override {
    if (!validStringID(id)) return ErrInvalidCostEstimateID;
    auto [ce, err] = Read(ctx, id);
    if (err) return err;
    // Only "queued" waits; any other status goes on to the output. With the statuses "queued",
    // "queued", "finished" there are three reads and two pauses of one second.
    while (ce->Status == "queued") {
      // An error from the sleep ends the wait, which otherwise has no limit on its rounds.
      if (auto serr = base::SleepFor(ctx, std::chrono::seconds(1))) return serr;
      auto [again, rerr] = Read(ctx, id);
      if (rerr) return rerr;
      ce = std::move(again);
    }
    auto [out, oerr] = raw(ctx, kEstimateOutput, id);
    if (oerr) return oerr;
    // The reader is given the bytes by move, so it does not depend on the local string.
    return {std::make_shared<cleanhttp::BytesReader>(std::move(out)), {}};
  }
  base::Result<Ptr<CostEstimate>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<CostEstimate>(ctx, kEstimateRead, {id});
  }
};

}  // namespace

// The match is exact and case-sensitive. Any other status, an empty or unknown one included,
// counts as still running, so a new final status must be added here for the log callbacks to see
// the end.
bool PhaseEnded(const std::string& status) {
  return status == "errored" || status == "canceled" || status == "finished" || status == "unreachable";
}

std::unique_ptr<Applies> NewAppliesService(Requester* c) { return std::make_unique<AppliesService>(c); }
std::unique_ptr<Plans> NewPlansService(Requester* c) { return std::make_unique<PlansService>(c); }
std::unique_ptr<PlanExports> NewPlanExportsService(Requester* c) { return std::make_unique<PlanExportsService>(c); }
std::unique_ptr<CostEstimates> NewCostEstimatesService(Requester* c) {
  return std::make_unique<CostEstimatesService>(c);
}

}  // namespace zne
