// The last node of a tree may be dropped wherever its holder goes: after the
// thread's own storage is torn down, from a thread-local or a static
// destructor at exit. A fault shows as a sanitizer report when the test
// program (or the thread) ends.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace ozmsyntax {
namespace {

// Nested enough that releasing it hands children on more than once.
const char kSource[] = "a = [1, [2, {b = c.d + 3}], \"${e}x\"]\nblock \"l\" {\n  f = g ? h : i\n}\n";

std::shared_ptr<ozm::File> parse() {
  auto [file, diags] = ParseConfig(kSource, "release.ozm", ozm::Pos{1, 1, 0});
  EXPECT_FALSE(diags.HasErrors()) << diags.Error();
  return file;
}

// Destroyed after every thread-local of the main thread.
std::shared_ptr<ozm::File> heldUntilExit;

// Destroyed when its thread ends, in an order the thread does not choose.
thread_local std::shared_ptr<ozm::File> heldUntilThreadEnd;

TEST(Release, TreeDroppedFromAStaticAtExit) {
  // An ordinary release first, so that whatever a release keeps per thread
  // exists, and goes, before the static below lets go.
  parse().reset();
  heldUntilExit = parse();
  ASSERT_NE(heldUntilExit, nullptr);
}

TEST(Release, TreeDroppedFromAThreadLocalWhenItsThreadEnds) {
  std::thread t([] {
    heldUntilThreadEnd = parse();
    parse().reset();
  });
  t.join();
}

}  // namespace
}  // namespace ozmsyntax
