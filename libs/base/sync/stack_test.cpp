#include "libs/base/sync/stack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>

namespace base {
namespace {

// Recurses `depth` levels with a frame of about 1 KiB each and gives
// depth + 1. The buffer is volatile and read after the call, so the compiler
// can neither drop it nor turn the recursion into a loop.
size_t Recurse(size_t depth) {
  volatile char frame[1024];
  frame[depth % sizeof(frame)] = 1;
  if (depth == 0) return 1;
  return Recurse(depth - 1) + frame[depth % sizeof(frame)];
}

TEST(RunWithStackSize, DeepRecursionFitsTheGivenStack) {
  // About 64 MiB of frames: far more than a default thread stack holds.
  constexpr size_t kDepth = 64 * 1024;
  size_t got = 0;
  Error err = RunWithStackSize(size_t{1} << 30, [&] { got = Recurse(kDepth); });
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(got, kDepth + 1);
}

TEST(RunWithStackSize, ExceptionReachesTheCaller) {
  // The call throws instead of returning, so there is no error to look at.
  EXPECT_THROW((void)RunWithStackSize(size_t{1} << 20, [] { throw std::runtime_error("inner"); }),
               std::runtime_error);
}

TEST(RunWithStackSize, ThreadThatCannotBeMadeIsAnErrorAndFnDoesNotRun) {
  struct Case {
    const char* name;
    size_t bytes;
  };
  const Case cases[] = {
      {"below the system minimum", 1},
      {"beyond the address space", size_t{1} << 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ran = false;
    Error err = RunWithStackSize(c.bytes, [&] { ran = true; });
    EXPECT_TRUE(err);
    EXPECT_FALSE(ran);
  }
}

}  // namespace
}  // namespace base
