/*
 * Each method picks an entry from the operation table and hands it to the shared Service core,
 * which builds the path, sends the request and decodes any answer. Create and List first apply
 * argument rules of their own, so a bad argument costs no request. Triggers returned by Create,
 * Read and List pass through backfillDeprecatedSourceable, so callers can read Sourceable even
 * when the answer filled just the choice.
 */
#include "libs/zne/run_triggers.h"

#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"
#include "libs/zne/workspace_records.h"

namespace zne {
namespace {

// The table stores addresses, not error values, so it does not depend on the errors being
// constructed first.
const base::Error* const kWs = &ErrInvalidWorkspaceID;
const base::Error* const kTrigger = &ErrInvalidRunTriggerID;

constexpr Op kCreate{"POST", "workspaces/%s/run-triggers", {kWs}};
constexpr Op kList{"GET", "workspaces/%s/run-triggers", {kWs}};
constexpr Op kRead{"GET", "run-triggers/%s", {kTrigger}};
constexpr Op kDelete{"DELETE", "run-triggers/%s", {kTrigger}};

base::Error CheckList(const RunTriggerListOptions* o) {
  if (o == nullptr) return ErrRequiredRunTriggerListOps;
  if (o->RunTriggerType != "inbound" && o->RunTriggerType != "outbound") return ErrInvalidRunTriggerType;
  // Includes go with inbound alone: "outbound" with one include fails here, while an empty type
  // has already failed above.
  if (!o->Include.empty() && o->RunTriggerType != "inbound") return ErrUnsupportedRunTriggerType;
  return {};
}

base::Result<Ptr<RunTrigger>> Filled(base::Result<Ptr<RunTrigger>> r) {
  if (!r.err && r.value) backfillDeprecatedSourceable(*r.value);
  return r;
}

class RunTriggersService final : public RunTriggers, Service {
 public:
  using Service::Service;
  base::Result<Ptr<RunTrigger>> Create(const Ctx& ctx, const Str& ws, const RunTriggerCreateOptions& o) override {
    // OpPath checks this ID too, but later; testing it here makes the workspace error win over a
    // missing sourceable.
    if (!validStringID(ws)) return ErrInvalidWorkspaceID;
    if (!o.Sourceable) return ErrRequiredSourceable;
    return Filled(fetch<RunTrigger>(ctx, kCreate, {ws}, base::ConstRef::To(o)));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kDelete, {id}); }
  base::Result<Ptr<RunTriggerList>> List(const Ctx& ctx, const Str& ws, const RunTriggerListOptions* o) override {
    if (!validStringID(ws)) return ErrInvalidWorkspaceID;
    if (auto err = CheckList(o)) return err;
    auto r = fetch<RunTriggerList>(ctx, kList, {ws}, Opt(o));
    if (!r.err) {
      for (auto& item : r.value->Items) {
        // A null entry is skipped because the backfill takes a reference.
        if (item) backfillDeprecatedSourceable(*item);
      }
    }
    return r;
  }
  base::Result<Ptr<RunTrigger>> Read(const Ctx& ctx, const Str& id) override {
    return Filled(fetch<RunTrigger>(ctx, kRead, {id}));
  }
};

}  // namespace

void backfillDeprecatedSourceable(RunTrigger& rt) {
  // A sourceable that is already present is kept, so a second call changes nothing.
  if (rt.Sourceable || !rt.SourceableChoice) return;
  rt.Sourceable = rt.SourceableChoice->Workspace;
}

std::unique_ptr<RunTriggers> NewRunTriggersService(Requester* c) { return std::make_unique<RunTriggersService>(c); }

}  // namespace zne
