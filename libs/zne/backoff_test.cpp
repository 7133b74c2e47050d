/*
 * Checks the poll wait against tables indexed by attempt number, from the first wait up to the cap
 * and then far beyond it.
 */
#include "libs/zne/internal.h"

#include <gtest/gtest.h>

#include <vector>

namespace zne {
namespace {

TEST(PollBackoffTest, DoublesEveryFiveAttemptsUpToTheCap) {
  struct Case {
    double min, max;
    std::vector<int64_t> want_ms;
  };
  const Case cases[] = {
      {3000, 5000, {3000, 3446, 3958, 4547, 5000, 5000, 5000}},
      {500, 2000, {500, 574, 659, 757, 870, 1000, 1148, 1319, 1515, 1741, 2000, 2000}},
  };
  for (const auto& c : cases) {
    for (size_t n = 0; n < c.want_ms.size(); ++n) {
      EXPECT_EQ(backoff(c.min, c.max, static_cast<int>(n)).Milliseconds(), c.want_ms[n]) << c.min << " n=" << n;
    }
  }
  // Uncapped this is 500 * 2^200, far more than an int64 holds.
  EXPECT_EQ(backoff(500, 2000, 1000).Milliseconds(), 2000);
}

}  // namespace
}  // namespace zne
