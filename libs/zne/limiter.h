// A token-bucket rate limiter shared by the requests of one client.
#pragma once

#include <chrono>
#include <limits>
#include <mutex>

#include "libs/base/sync/context.h"
#include "libs/base/core/error.h"
#include "libs/base/time/time.h"

namespace zne {

class Limiter {
 public:
  static constexpr double kInf = std::numeric_limits<double>::infinity();

  // `rate` tokens per second (kInf: no limit), at most `burst` held; the
  // bucket starts full. `clock` measures the time between takes; its
  // monotonic readings are compared with context deadlines.
  Limiter(double rate, int burst, base::Clock& clock = base::SystemClock());

  double Limit() const { return rate_; }
  int Burst() const { return burst_; }

  // Takes one token, waiting for it unless the context ends first or the
  // wait would outlast the context's deadline.
  base::Error Wait(const base::Context& ctx);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  base::Clock& clock_;
  double rate_;
  int burst_;
  std::mutex mu_;
  double tokens_;
  TimePoint last_;
};

}  // namespace zne
