/*
 * Hands out tokens by reservation. A caller takes its token under the mutex even when that leaves
 * the count below zero, then sleeps with the mutex released, so later callers queue behind it by
 * going further into debt.
 */
#include "libs/zne/limiter.h"

#include <algorithm>

#include "libs/base/core/format.h"

namespace zne {

Limiter::Limiter(double rate, int burst, base::Clock& clock)
    : clock_(clock), rate_(rate), burst_(burst), tokens_(burst), last_(clock_.Monotonic()) {}

base::Error Limiter::Wait(const base::Context& ctx) {
  if (rate_ == kInf) return ctx.IsDone() ? ctx.Err() : base::Error();
  if (burst_ < 1) return base::Errorf("rate: Wait(n=1) exceeds limiter's burst %d", burst_);
  if (ctx.IsDone()) return ctx.Err();
  TimePoint at;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto now = clock_.Monotonic();
    double elapsed = std::chrono::duration<double>(now - last_).count();
    tokens_ = std::min<double>(burst_, tokens_ + elapsed * rate_);
    last_ = now;
    tokens_ -= 1;  // reserved; a negative count is the time still to wait
    // At 10 tokens per second, a count of -1 gives a wait of 0.1 s and -2 gives 0.2 s.
    double wait = tokens_ < 0 ? -tokens_ / rate_ : 0;
    at = now + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(wait));
    if (auto dl = ctx.Deadline(); dl && *dl < at) {
      tokens_ += 1;
      return base::Error::New("rate: Wait(n=1) would exceed context deadline");
    }
  }
  auto now = clock_.Monotonic();
  if (at <= now) return {};
  // A caller whose context ends while it sleeps returns its unused token for later callers.
  if (ctx.WaitFor(at - now)) {
    std::lock_guard<std::mutex> lock(mu_);
    tokens_ += 1;
    return ctx.Err();
  }
  return {};
}

}  // namespace zne
