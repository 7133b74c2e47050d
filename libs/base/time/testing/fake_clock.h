// Test support: a Clock that stands still until the code under test sleeps
// on it; sleeping moves both readings on by the time slept, at once.
#pragma once

#include <chrono>

#include "libs/base/time/time.h"

namespace base::testing {

class FakeClock : public Clock {
 public:
  explicit FakeClock(Time now = Time::Unix(100)) : now_(now) {}
  Time Now() override { return now_; }
  std::chrono::steady_clock::time_point Monotonic() override { return mono_; }
  void Sleep(Duration d) override {
    now_ = now_.Add(d);
    mono_ += d.Chrono();
  }

 private:
  Time now_;
  std::chrono::steady_clock::time_point mono_{};
};

}  // namespace base::testing
