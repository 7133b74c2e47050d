// The Zarnith tool as the execute runners see it: the three runs they need
// of the driver, behind an interface so that a test can script them.
#pragma once

#include <memory>
#include <span>

#include "libs/base/core/error.h"
#include "libs/base/core/io.h"
#include "libs/base/sync/context.h"
#include "libs/zarnith-exec/znexec/options.h"

namespace znexec {
class Zarnith;
}

namespace helper {

class ZarnithExec {
 public:
  virtual ~ZarnithExec() = default;
  // The tool's apply with its machine-readable output going to `w`, one line
  // per write.
  virtual base::Error ApplyJSON(const base::Context& ctx, std::shared_ptr<base::Writer> w,
                                std::span<const znexec::ApplyOption* const> opts) = 0;
  virtual base::Error Init(const base::Context& ctx, std::span<const znexec::InitOption* const> opts) = 0;
  // True when the plan has changes.
  virtual base::Result<bool> PlanJSON(const base::Context& ctx, std::shared_ptr<base::Writer> w,
                                      std::span<const znexec::PlanOption* const> opts) = 0;
};

// The driver behind the interface; it is shared, so that its output sinks
// can still be set through it.
std::shared_ptr<ZarnithExec> DriverExec(std::shared_ptr<znexec::Zarnith> driver);

}  // namespace helper
