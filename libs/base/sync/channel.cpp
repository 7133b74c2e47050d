#include "libs/base/sync/channel.h"

#include "libs/base/sync/timer.h"

namespace base {

namespace chan_detail {
std::mutex& Lock() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}
}  // namespace chan_detail

namespace {

// The first case that can proceed now, trying them from a start that moves
// on with every call, so that a case that is always ready does not starve
// the others. Runs under the channel lock; -1 when none can.
int TryCasesLocked(const std::vector<SelectCase>& cases) {
  thread_local size_t turn = 0;
  const size_t n = cases.size();
  if (n == 0) return -1;
  const size_t start = turn++ % n;
  for (size_t k = 0; k < n; ++k) {
    size_t i = (start + k) % n;
    if (cases[i].impl().TryLocked()) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int TrySelect(const std::vector<SelectCase>& cases) {
  int fired;
  {
    std::lock_guard lock(chan_detail::Lock());
    fired = TryCasesLocked(cases);
  }
  if (fired < 0) return kSelectDone;
  cases[fired].impl().Finish();
  return fired;
}

int Select(const std::vector<SelectCase>& cases, const Context& ctx) {
  // An ended context wins over ready cases, so that a loop over a channel
  // that is always ready still sees the end.
  if (ctx.IsDone()) return kSelectDone;
  int fired = TrySelect(cases);
  if (fired >= 0) return fired;

  std::mutex& mu = chan_detail::Lock();
  chan_detail::Waiter w;
  // Registered before taking the lock: it runs at once when the context
  // has just ended, and it takes the lock itself.
  ContextCallback on_done = ctx.OnDone([&w, &mu] {
    std::lock_guard lock(mu);
    if (w.fired == -1) {
      w.fired = chan_detail::kCtxFired;
      w.cv.notify_all();
    }
  });
  {
    std::unique_lock lock(mu);
    if (w.fired == -1) {
      // A case may have become ready since TrySelect.
      int now = TryCasesLocked(cases);
      if (now >= 0) w.fired = now;
    }
    if (w.fired == -1) {
      for (size_t i = 0; i < cases.size(); ++i) cases[i].impl().EnqueueLocked(&w, static_cast<int>(i));
      w.cv.wait(lock, [&w] { return w.fired != -1; });
      for (const auto& c : cases) c.impl().ForgetLocked(&w);
    }
    fired = w.fired;
  }
  on_done.Stop();
  if (fired == chan_detail::kCtxFired) return kSelectDone;
  cases[fired].impl().Finish();
  return fired;
}

Channel<std::chrono::steady_clock::time_point> After(std::chrono::nanoseconds d) {
  Channel<std::chrono::steady_clock::time_point> c(1);
  AfterFunc(d, [c] { c.TrySend(std::chrono::steady_clock::now()); });
  return c;
}

struct Ticker::Shared {
  std::mutex mu;
  bool stopped = false;
  Timer timer;
  std::chrono::steady_clock::time_point next;
  std::chrono::nanoseconds period;
  Channel<std::chrono::steady_clock::time_point> c;
  explicit Shared(Channel<std::chrono::steady_clock::time_point> ch) : c(std::move(ch)) {}

  // Called with mu held.
  static void Schedule(const std::shared_ptr<Shared>& s) {
    std::weak_ptr<Shared> weak = s;
    s->timer = AfterFunc(s->next - std::chrono::steady_clock::now(), [weak] {
      auto s = weak.lock();
      if (!s) return;
      std::lock_guard lock(s->mu);
      if (s->stopped) return;
      auto now = std::chrono::steady_clock::now();
      s->c.TrySend(now);
      // Fixed beat: the next tick is due one period after the last one was,
      // skipping beats missed while the thread was late.
      s->next += s->period;
      if (s->next <= now) s->next = now + s->period;
      Schedule(s);
    });
  }
};

Ticker::Ticker(std::chrono::nanoseconds period) {
  if (period <= std::chrono::nanoseconds::zero()) base::Stop("Ticker: non-positive period");
  shared_ = std::make_shared<Shared>(c_);
  std::lock_guard lock(shared_->mu);
  shared_->period = period;
  shared_->next = std::chrono::steady_clock::now() + period;
  Shared::Schedule(shared_);
}

void Ticker::Stop() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mu);
  shared_->stopped = true;
  shared_->timer.Stop();
}

}  // namespace base
