/*
 * Turns calls on run tasks, their workspace attachments, task results and task stages into API
 * requests, and the replies into records for the caller. A service method picks an Op, then hands
 * it to fetch or send with the ids in path order and the options, if there are any. Run tasks and
 * workspace run tasks arrive as internal records and are converted by the To... methods further
 * down, while results and stages are fetched directly in their public form. The callback takes
 * another path: CallbackRequest builds a request for a URL and token given by the caller. The
 * service classes are local to this source, so the factories at the end are the way to obtain
 * them.
 */
#include "libs/zne/run_tasks.h"

#include "libs/cleanhttp/url.h"
#include "libs/zne/errors.h"
#include "libs/zne/org_records.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"
#include "libs/zne/workspace_records.h"

namespace zne {
namespace {

// Named once because several operations share them; an Op lists the error that belongs to each id
// in its path.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kTask = &ErrInvalidRunTaskID;
const base::Error* const kWs = &ErrInvalidWorkspaceID;
const base::Error* const kWsTask = &ErrInvalidWorkspaceRunTaskID;
const base::Error* const kStage = &ErrInvalidTaskStageID;

// The errors follow the order of the %s marks, and callers must pass ids in that same order.
// Creating and listing need the organization; the other task operations address a task by its own
// id.
constexpr Op kTaskCreate{"POST", "organizations/%s/tasks", {kOrg}};
constexpr Op kTaskList{"GET", "organizations/%s/tasks", {kOrg}};
constexpr Op kTaskRead{"GET", "tasks/%s", {kTask}};
constexpr Op kTaskUpdate{"PATCH", "tasks/%s", {kTask}};
constexpr Op kTaskDelete{"DELETE", "tasks/%s", {kTask}};

constexpr Op kResultRead{"GET", "task-results/%s", {&ErrInvalidTaskResultID}};

constexpr Op kStageList{"GET", "runs/%s/task-stages", {&ErrInvalidRunID}};
constexpr Op kStageRead{"GET", "task-stages/%s", {kStage}};
constexpr Op kStageOverride{"POST", "task-stages/%s/actions/override", {kStage}};

constexpr Op kWsTaskCreate{"POST", "workspaces/%s/tasks", {kWs}};
constexpr Op kWsTaskList{"GET", "workspaces/%s/tasks", {kWs}};
// Two ids, two errors: the workspace comes first, then the attachment, matching the {ws, id}
// passed by Read. Swapping either list would pair an id with the wrong error.
constexpr Op kWsTaskRead{"GET", "workspaces/%s/tasks/%s", {kWs, kWsTask}};
constexpr Op kWsTaskUpdate{"PATCH", "workspaces/%s/tasks/%s", {kWs, kWsTask}};
constexpr Op kWsTaskDelete{"DELETE", "workspaces/%s/tasks/%s", {kWs, kWsTask}};

// The error has to be tested first, because the value is dereferenced right after it. A result
// without an error must therefore carry a non-null record.
base::Result<Ptr<RunTask>> ToPublic(base::Result<Ptr<internalRunTask>> r) {
  if (r.err) return r.err;
  return r.value->ToRunTask();
}
base::Result<Ptr<WorkspaceRunTask>> ToPublic(base::Result<Ptr<internalWorkspaceRunTask>> r) {
  if (r.err) return r.err;
  return r.value->ToWorkspaceRunTask();
}

// Service is inherited privately, so users of the interface don't see fetch, send or the client.
// The inherited constructor is what lets the factory pass in the Requester.
class WorkspaceRunTasksService final : public WorkspaceRunTasks, Service {
 public:
  using Service::Service;
  base::Result<Ptr<WorkspaceRunTask>> Create(const Ctx& ctx, const Str& ws,
                                             const WorkspaceRunTaskCreateOptions& o) override {
    // Checked ahead of the options, so a call with both a bad workspace id and no run task reports
    // ErrInvalidWorkspaceID.
    if (!validStringID(ws)) return ErrInvalidWorkspaceID;
    // The null test must come first, since the second half reads through the pointer.
    if (!o.RunTask || o.RunTask->ID.empty()) return ErrInvalidRunTaskID;
    return ToPublic(fetch<internalWorkspaceRunTask>(ctx, kWsTaskCreate, {ws}, base::ConstRef::To(o)));
  }
  base::Error Delete(const Ctx& ctx, const Str& ws, const Str& id) override {
    return send(ctx, kWsTaskDelete, {ws, id});
  }
  base::Result<Ptr<WorkspaceRunTaskList>> List(const Ctx& ctx, const Str& ws,
                                               const WorkspaceRunTaskListOptions* o) override {
    auto [list, err] = fetch<internalWorkspaceRunTaskList>(ctx, kWsTaskList, {ws}, Opt(o));
    // The list may be dereferenced only once the error has been ruled out.
    if (err) return err;
    return list->ToWorkspaceRunTaskList();
  }
  base::Result<Ptr<WorkspaceRunTask>> Read(const Ctx& ctx, const Str& ws, const Str& id) override {
    return ToPublic(fetch<internalWorkspaceRunTask>(ctx, kWsTaskRead, {ws, id}));
  }
  base::Result<Ptr<WorkspaceRunTask>> Update(const Ctx& ctx, const Str& ws, const Str& id,
                                             const WorkspaceRunTaskUpdateOptions& o) override {
    return ToPublic(fetch<internalWorkspaceRunTask>(ctx, kWsTaskUpdate, {ws, id}, base::ConstRef::To(o)));
  }
};

class RunTasksService final : public RunTasks, Service {
 public:
  using Service::Service;
  // Wraps the task id in a RunTask that has nothing else filled in, because the create options
  // take a record rather than an id. Both ids are left for Create to check.
  base::Result<Ptr<WorkspaceRunTask>> AttachToWorkspace(const Ctx& ctx, const Str& ws, const Str& task,
                                                        const TaskEnforcementLevel& level) override {
    WorkspaceRunTaskCreateOptions o;
    o.EnforcementLevel = level;
    o.RunTask = std::make_shared<RunTask>();
    o.RunTask->ID = task;
    return client_->WorkspaceRunTasksFamily().Create(ctx, ws, o);
  }
  base::Result<Ptr<RunTask>> Create(const Ctx& ctx, const Str& org, const RunTaskCreateOptions& o) override {
    // The first failing check decides the error: an empty name with an empty URL gives
    // ErrRequiredName. The category must equal "task" exactly, so an empty one is refused too.
    if (!validStringID(org)) return ErrInvalidOrg;
    if (o.Name.empty()) return ErrRequiredName;
    if (o.URL.empty()) return ErrInvalidRunTaskURL;
    if (o.Category != "task") return ErrInvalidRunTaskCategory;
    return ToPublic(fetch<internalRunTask>(ctx, kTaskCreate, {org}, base::ConstRef::To(o)));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kTaskDelete, {id}); }
  base::Result<Ptr<RunTaskList>> List(const Ctx& ctx, const Str& org, const RunTaskListOptions* o) override {
    auto [list, err] = fetch<internalRunTaskList>(ctx, kTaskList, {org}, Opt(o));
    if (err) return err;
    return list->ToRunTaskList();
  }
  base::Result<Ptr<RunTask>> Read(const Ctx& ctx, const Str& id) override { return ReadWithOptions(ctx, id, nullptr); }
  base::Result<Ptr<RunTask>> ReadWithOptions(const Ctx& ctx, const Str& id, const RunTaskReadOptions* o) override {
    return ToPublic(fetch<internalRunTask>(ctx, kTaskRead, {id}, Opt(o)));
  }
  base::Result<Ptr<RunTask>> Update(const Ctx& ctx, const Str& id, const RunTaskUpdateOptions& o) override {
    if (!validStringID(id)) return ErrInvalidRunTaskID;
    // An unset field passes, but one that is set must meet the same rule as in Create. A null Name
    // is accepted, while a Name holding "" returns ErrRequiredName.
    if (o.Name && o.Name->empty()) return ErrRequiredName;
    if (o.URL && o.URL->empty()) return ErrInvalidRunTaskURL;
    if (o.Category && *o.Category != "task") return ErrInvalidRunTaskCategory;
    return ToPublic(fetch<internalRunTask>(ctx, kTaskUpdate, {id}, base::ConstRef::To(o)));
  }
};

class RunTasksIntegrationService final : public RunTasksIntegration, Service {
 public:
  using Service::Service;
  base::Error Callback(const Ctx& ctx, const Str& url, const Str& token,
                       const TaskResultCallbackRequestOptions& o) override {
    // All checks happen while the request is built, so a refused URL, token or status returns
    // before anything is sent.
    auto [req, err] = CallbackRequest(client_, url, token, o);
    if (err) return err;
    return req.Do(ctx);
  }
};

class TaskResultsService final : public TaskResults, Service {
 public:
  using Service::Service;
  base::Result<Ptr<TaskResult>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<TaskResult>(ctx, kResultRead, {id});
  }
};

class TaskStagesService final : public TaskStages, Service {
 public:
  using Service::Service;
  base::Result<Ptr<TaskStageList>> List(const Ctx& ctx, const Str& run, const TaskStageListOptions* o) override {
    return fetch<TaskStageList>(ctx, kStageList, {run}, Opt(o));
  }
  base::Result<Ptr<TaskStage>> Override(const Ctx& ctx, const Str& id, const TaskStageOverrideOptions& o) override {
    return fetch<TaskStage>(ctx, kStageOverride, {id}, base::ConstRef::To(o));
  }
  base::Result<Ptr<TaskStage>> Read(const Ctx& ctx, const Str& id, const TaskStageReadOptions* o) override {
    return fetch<TaskStage>(ctx, kStageRead, {id}, Opt(o));
  }
};

}  // namespace

// Builds the request without sending it; the caller runs Do. The checks go in order, so an http
// URL with an unknown status yields ErrInsecureCallbackURL.
base::Result<ClientRequest> CallbackRequest(Requester* c, const std::string& url, const std::string& token,
                                            const TaskResultCallbackRequestOptions& o) {
  if (url.empty()) return ErrInvalidCallbackURL;
  if (token.empty()) return ErrInvalidAccessToken;
  // The token grants writing the task's result: it must not travel in the
  // clear, nor to an address that resolution would turn into one of the
  // client's own paths.
  auto [u, perr] = cleanhttp::ParseURL(url);
  // A relative address such as "/callback" has no scheme and fails here, as does an https URL
  // without a host.
  if (perr || u.scheme != "https" || u.Hostname().empty()) return ErrInsecureCallbackURL;
  // These three are matched exactly; any other status, including an empty one, is refused.
  if (o.Status != "failed" && o.Status != "passed" && o.Status != "running") {
    return ErrInvalidTaskResultsCallbackStatus;
  }
  auto [req, err] = c->NewRequest("PATCH", url, base::ConstRef::To(o));
  if (err) return err;
  // Authorizes with the token given for this callback, which has to wait until NewRequest has
  // produced the request.
  req.Header().Set("Authorization", "Bearer " + token);
  // The move is needed because req is a structured binding, which a plain return would not move
  // implicitly.
  return std::move(req);
}

Ptr<WorkspaceRunTask> internalWorkspaceRunTask::ToWorkspaceRunTask() const {
  auto out = std::make_shared<WorkspaceRunTask>();
  out->ID = ID;
  out->EnforcementLevel = EnforcementLevel;
  out->Stage = Stage;
  // Copying by range converts element by element, so the two lists need not have the same type.
  out->Stages.assign(Stages.begin(), Stages.end());
  out->RunTask = RunTask;
  out->Workspace = Workspace;
  return out;
}

Ptr<WorkspaceRunTaskList> internalWorkspaceRunTaskList::ToWorkspaceRunTaskList() const {
  auto out = std::make_shared<WorkspaceRunTaskList>();
  out->Pagination = Pagination;
  // A null entry stays null instead of being dropped, which keeps count and positions: three items
  // with an empty middle one give three. Readers of the list must allow for nulls.
  for (const auto& item : Items) out->Items.push_back(item ? item->ToWorkspaceRunTask() : nullptr);
  return out;
}

Ptr<RunTask> internalRunTask::ToRunTask() const {
  auto out = std::make_shared<RunTask>();
  out->ID = ID;
  out->Name = Name;
  out->URL = URL;
  out->Description = Description;
  out->Category = Category;
  out->HMACKey = HMACKey;
  out->Enabled = Enabled;
  out->Organization = Organization;
  for (const auto& w : WorkspaceRunTasks) out->WorkspaceRunTasks.push_back(w ? w->ToWorkspaceRunTask() : nullptr);
  // The global configuration is taken only when its flag is a flag;
  // entries of another shape are left empty rather than failing the read.
  auto enabled = RawGlobal.find("enabled");
  // Global stays null here, even if a level or stages were present. An "enabled" holding the
  // string "true" ends here, whereas a boolean false goes on and produces a Global with Enabled
  // false.
  if (enabled == RawGlobal.end() || !enabled->second.IsBool()) return out;
  out->Global = std::make_shared<GlobalRunTask>();
  out->Global->Enabled = enabled->second.AsBool();
  auto level = RawGlobal.find("enforcement-level");
  // A missing level, or one that isn't a string, leaves the field at its default.
  if (level != RawGlobal.end() && level->second.IsString()) out->Global->EnforcementLevel = level->second.AsString();
  auto stages = RawGlobal.find("stages");
  if (stages != RawGlobal.end() && stages->second.IsArray()) {
    // An entry that isn't a string becomes an empty one, so later entries keep their index: ["a",
    // 7, "b"] becomes "a", "", "b".
    for (const auto& s : stages->second.Items()) out->Global->Stages.push_back(s.IsString() ? s.AsString() : "");
  }
  return out;
}

Ptr<RunTaskList> internalRunTaskList::ToRunTaskList() const {
  auto out = std::make_shared<RunTaskList>();
  out->Pagination = Pagination;
  for (const auto& item : Items) out->Items.push_back(item ? item->ToRunTask() : nullptr);
  return out;
}

// The caller owns the returned service but not c, which is passed as a raw pointer. The methods
// use the client on each call, so it must outlive the service.
std::unique_ptr<RunTasks> NewRunTasksService(Requester* c) { return std::make_unique<RunTasksService>(c); }
std::unique_ptr<RunTasksIntegration> NewRunTasksIntegrationService(Requester* c) {
  return std::make_unique<RunTasksIntegrationService>(c);
}
std::unique_ptr<TaskResults> NewTaskResultsService(Requester* c) { return std::make_unique<TaskResultsService>(c); }
std::unique_ptr<TaskStages> NewTaskStagesService(Requester* c) { return std::make_unique<TaskStagesService>(c); }
std::unique_ptr<WorkspaceRunTasks> NewWorkspaceRunTasksService(Requester* c) {
  return std::make_unique<WorkspaceRunTasksService>(c);
}

}  // namespace zne
