/*
 * Adapts a znexec::Zarnith to the ZarnithExec interface, so that callers need only the interface.
 * Driver shares ownership of the wrapped object and passes each call, with its result, straight
 * through.
 */
#include "helper/zarnith_exec.h"

#include "libs/zarnith-exec/znexec/zarnith.h"

namespace helper {
namespace {

class Driver : public ZarnithExec {
 public:
  explicit Driver(std::shared_ptr<znexec::Zarnith> zn) : zn_(std::move(zn)) {}
  base::Error ApplyJSON(const base::Context& ctx, std::shared_ptr<base::Writer> w,
                        std::span<const znexec::ApplyOption* const> opts) override {
    // The writer is moved on, while the options are only a view: the caller's array must last
    // until the call returns.
    return zn_->ApplyJSONOpts(ctx, std::move(w), opts);
  }
  base::Error Init(const base::Context& ctx, std::span<const znexec::InitOption* const> opts) override {
    return zn_->InitOpts(ctx, opts);
  }
  base::Result<bool> PlanJSON(const base::Context& ctx, std::shared_ptr<base::Writer> w,
                              std::span<const znexec::PlanOption* const> opts) override {
    return zn_->PlanJSONOpts(ctx, std::move(w), opts);
  }

 private:
  std::shared_ptr<znexec::Zarnith> zn_;
};

}  // namespace

std::shared_ptr<ZarnithExec> DriverExec(std::shared_ptr<znexec::Zarnith> driver) {
  return std::make_shared<Driver>(std::move(driver));
}

}  // namespace helper
