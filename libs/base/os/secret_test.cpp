#include "libs/base/os/secret.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <optional>
#include <string>

namespace base {
namespace {

rlim_t CoreLimit() {
  rlimit r{};
  EXPECT_EQ(::getrlimit(RLIMIT_CORE, &r), 0);
  return r.rlim_cur;
}

TEST(SecretHeldTest, NoDumpWhileAnyIsHeldAndAsBeforeOnceNoneIs) {
  const rlimit before{RLIM_INFINITY, RLIM_INFINITY};
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &saved), 0);
  (void)::setrlimit(RLIMIT_CORE, &before);  // as `ulimit -c unlimited` would have it
  const rlim_t was = CoreLimit();
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  {
    std::optional<SecretHeld> first(std::in_place);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    EXPECT_EQ(CoreLimit(), 0u);
    {
      SecretHeld second;
      first.reset();  // one still held: still not dumpable
      EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
      EXPECT_EQ(CoreLimit(), 0u);
    }
  }
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  EXPECT_EQ(CoreLimit(), was);
  (void)::setrlimit(RLIMIT_CORE, &saved);
}

TEST(SecretHeldTest, ForgetZeroesTheWholeBuffer) {
  for (size_t size : {size_t{11}, size_t{40}, size_t{5000}}) {
    std::string s = SecretBuffer();
    s.assign(size, 'p');
    const char* data = s.data();
    const size_t capacity = s.capacity();
    // Its characters on the heap from the start, so a move keeps them
    // there, in the one buffer Forget zeroes.
    EXPECT_GT(capacity, std::string().capacity()) << size;
    s.resize(size / 2);  // what was cut off is zeroed too
    Forget(&s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.data(), data) << "the same buffer, kept for the zeroing to be checked";
    for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(data[i], '\0') << size << " at " << i;
  }
}

}  // namespace
}  // namespace base
