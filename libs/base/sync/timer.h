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

// Calls `fn` on the shared timer thread once `d` has passed. Keep `fn` short:
// every timer of the process runs on that thread.
Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn);

}  // namespace base
