// The RunTriggers family: the links that start a workspace's runs when a
// source workspace (its sourceable) applies.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/run_records.h"

namespace zne {

class RunTriggers {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~RunTriggers() = default;
  virtual base::Result<Ptr<RunTrigger>> Create(const Ctx& ctx, const Str& workspaceID,
                                               const RunTriggerCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& runTriggerID) = 0;
  // The options are required: they name the direction.
  virtual base::Result<Ptr<RunTriggerList>> List(const Ctx& ctx, const Str& workspaceID,
                                                 const RunTriggerListOptions* opts) = 0;
  virtual base::Result<Ptr<RunTrigger>> Read(const Ctx& ctx, const Str& runTriggerID) = 0;
};

// Fills the single-kind sourceable from the choice when only the choice
// came back.
void backfillDeprecatedSourceable(RunTrigger& rt);

}  // namespace zne
