// The run families: a workspace's or an organization's runs with their
// actions, the events of a run and the comments on it.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/run_records.h"

namespace zne {

// The actions on a run return an error or nothing, not the changed run, so a caller that needs the
// new state has to read the run again.
class Runs {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  // The factories return the services as pointers to these interfaces, so deletion has to go
  // through a virtual destructor.
  virtual ~Runs() = default;
  virtual base::Error Apply(const Ctx& ctx, const Str& runID, const RunApplyOptions& opts) = 0;
  virtual base::Error Cancel(const Ctx& ctx, const Str& runID, const RunCancelOptions& opts) = 0;
  // The workspace is named in opts, not as an argument; leaving it unset gives
  // ErrRequiredWorkspace without a request.
  virtual base::Result<Ptr<Run>> Create(const Ctx& ctx, const RunCreateOptions& opts) = 0;
  virtual base::Error Discard(const Ctx& ctx, const Str& runID, const RunDiscardOptions& opts) = 0;
  virtual base::Error ForceCancel(const Ctx& ctx, const Str& runID, const RunForceCancelOptions& opts) = 0;
  virtual base::Error ForceExecute(const Ctx& ctx, const Str& runID) = 0;
  // Null opts are allowed and send no query.
  virtual base::Result<Ptr<RunList>> List(const Ctx& ctx, const Str& workspaceID, const RunListOptions* opts) = 0;
  virtual base::Result<Ptr<OrganizationRunList>> ListForOrganization(const Ctx& ctx, const Str& organization,
                                                                     const RunListForOrganizationOptions* opts) = 0;
  virtual base::Result<Ptr<Run>> Read(const Ctx& ctx, const Str& runID) = 0;
  // With null opts this gives the same result as Read.
  virtual base::Result<Ptr<Run>> ReadWithOptions(const Ctx& ctx, const Str& runID, const RunReadOptions* opts) = 0;
};

// Events are listed by the ID of their run but read by their own ID; the two are checked
// separately and fail with different errors.
class RunEvents {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~RunEvents() = default;
  virtual base::Result<Ptr<RunEventList>> List(const Ctx& ctx, const Str& runID, const RunEventListOptions* opts) = 0;
  virtual base::Result<Ptr<RunEvent>> Read(const Ctx& ctx, const Str& runEventID) = 0;
  virtual base::Result<Ptr<RunEvent>> ReadWithOptions(const Ctx& ctx, const Str& runEventID,
                                                      const RunEventReadOptions* opts) = 0;
};

class Comments {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~Comments() = default;
  // The body in opts must not be empty, else the call fails with ErrInvalidCommentBody even if the
  // run ID is bad as well.
  virtual base::Result<Ptr<Comment>> Create(const Ctx& ctx, const Str& runID, const CommentCreateOptions& opts) = 0;
  virtual base::Result<Ptr<CommentList>> List(const Ctx& ctx, const Str& runID) = 0;
  virtual base::Result<Ptr<Comment>> Read(const Ctx& ctx, const Str& commentID) = 0;
};

}  // namespace zne
