// Functions run after a delay on one shared timer thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace base {

namespace sync_detail {
struct TimerEntry;
}

// A function scheduled on the shared timer thread (see AfterFunc). Dropping
// the handle does not stop it.
class Timer {
 public:
  Timer() = default;
  // Cancels the call; true when this prevented it (false when it ran, runs
  // now, or was stopped already).
  bool Stop();

 private:
  friend Timer AfterFunc(std::chrono::nanoseconds, std::function<void()>);
  std::shared_ptr<sync_detail::TimerEntry> entry_;
};

// The point `d` after `from`, held at the clock's first or last point
// instead of wrapping past it: the largest timeout means "not in this
// program's life", never a point long gone.
std::chrono::steady_clock::time_point PointAfter(std::chrono::steady_clock::time_point from,
                                                 std::chrono::nanoseconds d);

// Calls `fn` on the shared timer thread once `d` has passed. Keep `fn` short:
// every timer of the process runs on that thread.
Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn);

}  // namespace base
