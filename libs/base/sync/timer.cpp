#include "libs/base/sync/timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace base {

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

std::chrono::steady_clock::time_point PointAfter(std::chrono::steady_clock::time_point from,
                                                 std::chrono::nanoseconds d) {
  using Point = std::chrono::steady_clock::time_point;
  using Dur = Point::duration;
  const Dur step = std::chrono::duration_cast<Dur>(d);
  const Dur at = from.time_since_epoch();
  if (step > Dur::zero() && at > Dur::max() - step) return Point::max();
  if (step < Dur::zero() && at < Dur::min() - step) return Point::min();
  return from + step;
}

Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) {
  auto e = std::make_shared<sync_detail::TimerEntry>();
  e->fn = std::move(fn);
  e->when = PointAfter(std::chrono::steady_clock::now(), d);
  sync_detail::Queue().Add(e);
  Timer t;
  t.entry_ = e;
  return t;
}

}  // namespace base
