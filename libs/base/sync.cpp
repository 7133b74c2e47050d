#include "libs/base/sync.h"

#include <exception>
#include <map>
#include <string>

#include "libs/base/channel.h"
#include "libs/base/stop.h"

namespace base {

// ---- Once, WaitGroup ----

void Once::Do(const std::function<void()>& fn) {
  if (done_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mu_);
  if (done_.load(std::memory_order_relaxed)) return;
  fn();
  done_.store(true, std::memory_order_release);
}

void WaitGroup::Add(int n) {
  std::lock_guard lock(mu_);
  count_ += n;
  if (count_ < 0) Stop("WaitGroup: negative counter");
  if (count_ == 0) cv_.notify_all();
}

void WaitGroup::Done() { Add(-1); }

void WaitGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return count_ == 0; });
}

// ---- TaskGroup ----

TaskGroup::TaskGroup() = default;

TaskGroup::TaskGroup(const Context& parent) {
  auto [ctx, cancel] = WithCancel(parent);
  ctx_ = ctx;
  cancel_ = cancel;
}

TaskGroup::~TaskGroup() { Wait(); }

void TaskGroup::SetLimit(int n) {
  std::lock_guard lock(mu_);
  if (active_ > 0) Stop("TaskGroup: SetLimit while tasks run");
  limit_ = n;
}

void TaskGroup::Go(std::function<Error()> fn) {
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return limit_ <= 0 || active_ < limit_; });
    ++active_;
  }
  Start(std::move(fn));
}

bool TaskGroup::TryGo(std::function<Error()> fn) {
  {
    std::lock_guard lock(mu_);
    if (limit_ > 0 && active_ >= limit_) return false;
    ++active_;
  }
  Start(std::move(fn));
  return true;
}

void TaskGroup::Start(std::function<Error()> fn) {
  auto body = [this, fn = std::move(fn)] {
    Error err;
    try {
      err = fn();
    } catch (const std::exception& e) {
      err = Error::New(std::string("task failed: ") + e.what());
    } catch (...) {
      err = Error::New("task failed");
    }
    Finish(std::move(err));
  };
  try {
    std::thread t(std::move(body));
    std::lock_guard lock(mu_);
    threads_.push_back(std::move(t));
  } catch (const std::exception& e) {
    Finish(Error::New(std::string("cannot start task: ") + e.what()));
  }
}

void TaskGroup::Finish(Error err) {
  bool cancel = false;
  {
    std::lock_guard lock(mu_);
    if (err && !first_) {
      first_ = err;
      cancel = true;
    }
    --active_;
    cv_.notify_all();
  }
  if (cancel && cancel_) cancel_();
}

Error TaskGroup::Wait() {
  // Tasks may start further tasks, so join until no thread is left.
  for (;;) {
    std::vector<std::thread> ts;
    {
      std::lock_guard lock(mu_);
      ts.swap(threads_);
    }
    if (ts.empty()) break;
    for (auto& t : ts) t.join();
  }
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return active_ == 0; });
  }
  if (cancel_) cancel_();
  std::lock_guard lock(mu_);
  return first_;
}

// ---- WorkerPool ----

WorkerPool::WorkerPool(size_t workers, size_t queue_capacity) : capacity_(queue_capacity == 0 ? 1 : queue_capacity) {
  if (workers == 0) Stop("WorkerPool: no workers");
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() { Join(); }

bool WorkerPool::Submit(std::function<void()> job) {
  std::unique_lock lock(mu_);
  not_full_.wait(lock, [this] { return closed_ || queue_.size() < capacity_; });
  if (closed_) return false;
  queue_.push_back(std::move(job));
  not_empty_.notify_one();
  return true;
}

bool WorkerPool::TrySubmit(std::function<void()> job) {
  std::lock_guard lock(mu_);
  if (closed_ || queue_.size() >= capacity_) return false;
  queue_.push_back(std::move(job));
  not_empty_.notify_one();
  return true;
}

void WorkerPool::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  not_empty_.notify_all();
  not_full_.notify_all();
}

void WorkerPool::Join() {
  Close();
  std::vector<std::thread> ws;
  {
    std::lock_guard lock(mu_);
    ws.swap(workers_);
  }
  for (auto& w : ws) w.join();
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      not_empty_.wait(lock, [this] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closed and drained
      job = std::move(queue_.front());
      queue_.pop_front();
      not_full_.notify_one();
    }
    try {
      job();
    } catch (...) {
      // A job's exception must not end the worker; jobs report their own
      // failures.
    }
  }
}

// ---- BufferPool ----

std::string BufferPool::Get() {
  std::lock_guard lock(mu_);
  if (free_.empty()) return {};
  std::string b = std::move(free_.back());
  free_.pop_back();
  return b;
}

void BufferPool::Put(std::string buf) {
  if (buf.capacity() > max_capacity_) return;
  buf.clear();
  std::lock_guard lock(mu_);
  if (free_.size() < max_kept_) free_.push_back(std::move(buf));
}

// ---- Timers ----

namespace sync_detail {

struct TimerEntry {
  enum State { kPending, kRunning, kDone, kStopped };
  std::function<void()> fn;
  std::chrono::steady_clock::time_point when;
  State state = kPending;
};

namespace {

// One thread for every timer of the process, started on first use. It is
// never joined: it lives as long as the process, so the queue is never
// destroyed either.
class TimerQueue {
 public:
  void Add(const std::shared_ptr<TimerEntry>& e) {
    std::lock_guard lock(mu_);
    if (!started_) {
      std::thread([this] { Loop(); }).detach();
      started_ = true;
    }
    auto it = q_.emplace(e->when, e);
    if (it == q_.begin()) cv_.notify_all();
  }

  bool Remove(const std::shared_ptr<TimerEntry>& e) {
    std::lock_guard lock(mu_);
    if (e->state != TimerEntry::kPending) return false;
    auto [lo, hi] = q_.equal_range(e->when);
    for (auto it = lo; it != hi; ++it) {
      if (it->second == e) {
        q_.erase(it);
        break;
      }
    }
    e->state = TimerEntry::kStopped;
    e->fn = nullptr;
    return true;
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (q_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto it = q_.begin();
      if (it->first > std::chrono::steady_clock::now()) {
        const auto when = it->first;  // a copy: the entry may go while we wait
        cv_.wait_until(lock, when);
        continue;
      }
      auto e = it->second;
      q_.erase(it);
      e->state = TimerEntry::kRunning;
      auto fn = std::move(e->fn);
      lock.unlock();
      try {
        fn();
      } catch (...) {
        // A timer function's exception must not end every timer.
      }
      fn = nullptr;  // release what it holds outside the lock
      lock.lock();
      e->state = TimerEntry::kDone;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<TimerEntry>> q_;
  bool started_ = false;
};

TimerQueue& Queue() {
  static TimerQueue* q = new TimerQueue;
  return *q;
}

}  // namespace
}  // namespace sync_detail

bool Timer::Stop() {
  if (!entry_) return false;
  return sync_detail::Queue().Remove(entry_);
}

Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) {
  auto e = std::make_shared<sync_detail::TimerEntry>();
  e->fn = std::move(fn);
  e->when = std::chrono::steady_clock::now() + d;
  sync_detail::Queue().Add(e);
  Timer t;
  t.entry_ = e;
  return t;
}

// ---- Channels ----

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
