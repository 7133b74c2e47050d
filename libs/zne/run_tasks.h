// The run-task families: outside services that take part in the stages of
// runs, their attachment to workspaces, the task stages and results of a
// run, and the callback through which a task reports its result.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/policy_records.h"
#include "libs/zne/request.h"

namespace zne {

class Requester;

class RunTasks {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~RunTasks() = default;
  // Creates a workspace run task that names only the run task.
  virtual base::Result<Ptr<WorkspaceRunTask>> AttachToWorkspace(const Ctx& ctx, const Str& workspaceID,
                                                                const Str& runTaskID,
                                                                const TaskEnforcementLevel& level) = 0;
  virtual base::Result<Ptr<RunTask>> Create(const Ctx& ctx, const Str& organization,
                                            const RunTaskCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& runTaskID) = 0;
  virtual base::Result<Ptr<RunTaskList>> List(const Ctx& ctx, const Str& organization,
                                              const RunTaskListOptions* opts) = 0;
  virtual base::Result<Ptr<RunTask>> Read(const Ctx& ctx, const Str& runTaskID) = 0;
  virtual base::Result<Ptr<RunTask>> ReadWithOptions(const Ctx& ctx, const Str& runTaskID,
                                                     const RunTaskReadOptions* opts) = 0;
  virtual base::Result<Ptr<RunTask>> Update(const Ctx& ctx, const Str& runTaskID,
                                            const RunTaskUpdateOptions& opts) = 0;
};

class RunTasksIntegration {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~RunTasksIntegration() = default;
  // Reports a task result to the address the service handed out, under the
  // access token that came with it.
  virtual base::Error Callback(const Ctx& ctx, const Str& callbackURL, const Str& accessToken,
                               const TaskResultCallbackRequestOptions& opts) = 0;
};

class TaskResults {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~TaskResults() = default;
  virtual base::Result<Ptr<TaskResult>> Read(const Ctx& ctx, const Str& taskResultID) = 0;
};

class TaskStages {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~TaskStages() = default;
  virtual base::Result<Ptr<TaskStageList>> List(const Ctx& ctx, const Str& runID, const TaskStageListOptions* opts) = 0;
  virtual base::Result<Ptr<TaskStage>> Override(const Ctx& ctx, const Str& taskStageID,
                                                const TaskStageOverrideOptions& opts) = 0;
  virtual base::Result<Ptr<TaskStage>> Read(const Ctx& ctx, const Str& taskStageID,
                                            const TaskStageReadOptions* opts) = 0;
};

class WorkspaceRunTasks {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~WorkspaceRunTasks() = default;
  virtual base::Result<Ptr<WorkspaceRunTask>> Create(const Ctx& ctx, const Str& workspaceID,
                                                     const WorkspaceRunTaskCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& workspaceID, const Str& workspaceRunTaskID) = 0;
  virtual base::Result<Ptr<WorkspaceRunTaskList>> List(const Ctx& ctx, const Str& workspaceID,
                                                       const WorkspaceRunTaskListOptions* opts) = 0;
  virtual base::Result<Ptr<WorkspaceRunTask>> Read(const Ctx& ctx, const Str& workspaceID,
                                                   const Str& workspaceRunTaskID) = 0;
  virtual base::Result<Ptr<WorkspaceRunTask>> Update(const Ctx& ctx, const Str& workspaceID,
                                                     const Str& workspaceRunTaskID,
                                                     const WorkspaceRunTaskUpdateOptions& opts) = 0;
};

// The callback request, checked and ready to send: the access token is
// only handed to an https address with a host, in place of the client's
// own token.
base::Result<ClientRequest> CallbackRequest(Requester* c, const std::string& callbackURL,
                                            const std::string& accessToken,
                                            const TaskResultCallbackRequestOptions& opts);

}  // namespace zne
