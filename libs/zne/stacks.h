// The Stacks family and the status poller behind the waiters of stack
// resources.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/sync/channel.h"
#include "libs/base/sync/context.h"
#include "libs/zne/stack_records.h"

namespace zne {

class Stacks {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~Stacks() = default;
  virtual base::Result<Ptr<Stack>> Create(const Ctx& ctx, const StackCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& stackID) = 0;
  virtual base::Result<Ptr<Stack>> FetchLatestFromVcs(const Ctx& ctx, const Str& stackID) = 0;
  virtual base::Error ForceDelete(const Ctx& ctx, const Str& stackID) = 0;
  virtual base::Result<Ptr<StackList>> List(const Ctx& ctx, const Str& organization,
                                            const StackListOptions* opts) = 0;
  virtual base::Result<Ptr<Stack>> Read(const Ctx& ctx, const Str& stackID) = 0;
  virtual base::Result<Ptr<Stack>> Update(const Ctx& ctx, const Str& stackID, const StackUpdateOptions& opts) = 0;
};

// Reads a polled resource's status.
using StatusReader = std::function<base::Result<std::string>(const base::Context&)>;

// The wait before the read that follows `reads` reads.
using PollWait = std::function<base::Duration(int reads)>;

// Polls `reader` in the background and reports each change of status, a
// failed read, or the end of the context, on the returned queue, which
// closes after the last report. A quit status ends the polling. The waits
// are `wait` (none: 3 s, growing to 5 s). The queue holds one report, so
// the last one reaches a caller that still listens after the context
// ended; every send also watches the context, so a caller that stops
// listening and ends the context never leaves the task blocked.
base::Channel<WaitForStatusResult> awaitPoll(const base::Context& ctx, std::string id, StatusReader reader,
                                             std::vector<std::string> quitStatuses, PollWait wait = nullptr);

}  // namespace zne
