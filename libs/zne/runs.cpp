/*
 * Three services turn calls on runs, run events and comments into HTTP requests through the shared
 * Service core. A method pairs an entry of the operation table with its identifiers and options;
 * the core then checks the identifiers, builds the path and sends. Methods that return a record go
 * through fetch, which decodes the answer, while the run actions go through send, which reports
 * just an error. The services hold no state beyond the client pointer.
 */
#include "libs/zne/runs.h"

#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"
#include "libs/zne/workspace_records.h"

namespace zne {
namespace {

// OpPath returns the error behind one of these pointers when the identifier in the matching place
// of the path fails validStringID.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kWs = &ErrInvalidWorkspaceID;
const base::Error* const kRun = &ErrInvalidRunID;
const base::Error* const kEvent = &ErrInvalidRunEventID;
const base::Error* const kComment = &ErrInvalidCommentID;

constexpr Op kRunList{"GET", "workspaces/%s/runs", {kWs}};
constexpr Op kRunListForOrg{"GET", "organizations/%s/runs", {kOrg}};
// The path takes no identifier because the workspace travels in the body, so no table check covers
// it and Create has to test for it.
constexpr Op kRunCreate{"POST", "runs"};
constexpr Op kRunRead{"GET", "runs/%s", {kRun}};
constexpr Op kRunApply{"POST", "runs/%s/actions/apply", {kRun}};
constexpr Op kRunCancel{"POST", "runs/%s/actions/cancel", {kRun}};
constexpr Op kRunForceCancel{"POST", "runs/%s/actions/force-cancel", {kRun}};
constexpr Op kRunForceExecute{"POST", "runs/%s/actions/force-execute", {kRun}};
constexpr Op kRunDiscard{"POST", "runs/%s/actions/discard", {kRun}};

constexpr Op kEventList{"GET", "runs/%s/run-events", {kRun}};
constexpr Op kEventRead{"GET", "run-events/%s", {kEvent}};

constexpr Op kCommentCreate{"POST", "runs/%s/comments", {kRun}};
constexpr Op kCommentList{"GET", "runs/%s/comments", {kRun}};
constexpr Op kCommentRead{"GET", "comments/%s", {kComment}};

class RunsService final : public Runs, Service {
 public:
  using Service::Service;
  // The options go out as the POST body even when none of their fields is set. An invalid run ID
  // returns ErrInvalidRunID before anything is sent.
  base::Error Apply(const Ctx& ctx, const Str& id, const RunApplyOptions& o) override {
    return send(ctx, kRunApply, {id}, base::ConstRef::To(o));
  }
  base::Error Cancel(const Ctx& ctx, const Str& id, const RunCancelOptions& o) override {
    return send(ctx, kRunCancel, {id}, base::ConstRef::To(o));
  }
  base::Result<Ptr<Run>> Create(const Ctx& ctx, const RunCreateOptions& o) override {
    if (!o.Workspace) return ErrRequiredWorkspace;
    // A version is chosen only for a run that never applies; an empty one
    // chooses none.
    if (o.ZarnithVersion && !o.ZarnithVersion->empty() && !(o.PlanOnly && *o.PlanOnly)) {
      // For example, version "1.2.0" with PlanOnly unset or false ends here, while the same
      // version with PlanOnly true is sent.
      return ErrZarnithVersionValidForPlanOnly;
    }
    return fetch<Run>(ctx, kRunCreate, {}, base::ConstRef::To(o));
  }
  base::Error Discard(const Ctx& ctx, const Str& id, const RunDiscardOptions& o) override {
    return send(ctx, kRunDiscard, {id}, base::ConstRef::To(o));
  }
  base::Error ForceCancel(const Ctx& ctx, const Str& id, const RunForceCancelOptions& o) override {
    return send(ctx, kRunForceCancel, {id}, base::ConstRef::To(o));
  }
  // This action has no options record, so the POST goes out without a body.
  base::Error ForceExecute(const Ctx& ctx, const Str& id) override { return send(ctx, kRunForceExecute, {id}); }
  base::Result<Ptr<RunList>> List(const Ctx& ctx, const Str& ws, const RunListOptions* o) override {
    // Opt turns a null o into an empty reference, so the request then carries no query.
    return fetch<RunList>(ctx, kRunList, {ws}, Opt(o));
  }
  base::Result<Ptr<OrganizationRunList>> ListForOrganization(const Ctx& ctx, const Str& org,
                                                             const RunListForOrganizationOptions* o) override {
    return fetch<OrganizationRunList>(ctx, kRunListForOrg, {org}, Opt(o));
  }
  // Null options make this the plain read, so both forms share one request path and one ID check.
  base::Result<Ptr<Run>> Read(const Ctx& ctx, const Str& id) override { return ReadWithOptions(ctx, id, nullptr); }
  base::Result<Ptr<Run>> ReadWithOptions(const Ctx& ctx, const Str& id, const RunReadOptions* o) override {
    return fetch<Run>(ctx, kRunRead, {id}, Opt(o));
  }
};

class RunEventsService final : public RunEvents, Service {
 public:
  using Service::Service;
  base::Result<Ptr<RunEventList>> List(const Ctx& ctx, const Str& run, const RunEventListOptions* o) override {
    return fetch<RunEventList>(ctx, kEventList, {run}, Opt(o));
  }
  base::Result<Ptr<RunEvent>> Read(const Ctx& ctx, const Str& id) override {
    return ReadWithOptions(ctx, id, nullptr);
  }
  base::Result<Ptr<RunEvent>> ReadWithOptions(const Ctx& ctx, const Str& id, const RunEventReadOptions* o) override {
    return fetch<RunEvent>(ctx, kEventRead, {id}, Opt(o));
  }
};

class CommentsService final : public Comments, Service {
 public:
  using Service::Service;
  base::Result<Ptr<Comment>> Create(const Ctx& ctx, const Str& run, const CommentCreateOptions& o) override {
    // The body is checked before the run.
    if (o.Body.empty()) return ErrInvalidCommentBody;
    // The run ID is checked inside fetch, by way of OpPath. The test above looks for emptiness
    // alone, so a body of one space is still sent.
    return fetch<Comment>(ctx, kCommentCreate, {run}, base::ConstRef::To(o));
  }
  base::Result<Ptr<CommentList>> List(const Ctx& ctx, const Str& run) override {
    return fetch<CommentList>(ctx, kCommentList, {run});
  }
  base::Result<Ptr<Comment>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<Comment>(ctx, kCommentRead, {id});
  }
};

}  // namespace

// The service keeps c as a plain pointer and does not own it, so the client must outlive the
// service. Several services can share one client.
std::unique_ptr<Runs> NewRunsService(Requester* c) { return std::make_unique<RunsService>(c); }
std::unique_ptr<RunEvents> NewRunEventsService(Requester* c) { return std::make_unique<RunEventsService>(c); }
std::unique_ptr<Comments> NewCommentsService(Requester* c) { return std::make_unique<CommentsService>(c); }

}  // namespace zne
