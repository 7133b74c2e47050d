// The phase families of a run: its plan and apply with their logs, plan
// exports, and cost estimates.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/cleanhttp/io.h"
#include "libs/zne/run_records.h"

namespace zne {

class Applies {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~Applies() = default;
  // The apply's log, read while the apply runs (a LogReader).
  virtual base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const Str& applyID) = 0;
  virtual base::Result<Ptr<Apply>> Read(const Ctx& ctx, const Str& applyID) = 0;
};

class Plans {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~Plans() = default;
  // The plan's log, read while the plan runs (a LogReader).
  virtual base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const Str& planID) = 0;
  virtual base::Result<Ptr<Plan>> Read(const Ctx& ctx, const Str& planID) = 0;
  // The plan's machine-readable output, as the service sent it.
  virtual base::Result<std::string> ReadJSONOutput(const Ctx& ctx, const Str& planID) = 0;
};

class PlanExports {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~PlanExports() = default;
  virtual base::Result<Ptr<PlanExport>> Create(const Ctx& ctx, const PlanExportCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& planExportID) = 0;
  virtual base::Result<std::string> Download(const Ctx& ctx, const Str& planExportID) = 0;
  virtual base::Result<Ptr<PlanExport>> Read(const Ctx& ctx, const Str& planExportID) = 0;
};

class CostEstimates {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~CostEstimates() = default;
  // The whole output, once the estimate has left the queue (read again
  // every second until then).
  virtual base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const Str& costEstimateID) = 0;
  virtual base::Result<Ptr<CostEstimate>> Read(const Ctx& ctx, const Str& costEstimateID) = 0;
};

// Whether a plan or apply status is final.
bool PhaseEnded(const std::string& status);

}  // namespace zne
