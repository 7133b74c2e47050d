#include "libs/base/core/warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// A warning waits for the sink, reaches it once set, and waits again once
// it is taken away; WarnOnce says each text once per process, Warn each time.
TEST(WarningsTest, OneSinkThatHoldsWhatCameBeforeIt) {
  (void)SetWarningSink(nullptr);
  Warn("early");
  WarnOnce("once");
  std::vector<std::string> got;
  WarningSink before = SetWarningSink([&](const std::string& text) { got.push_back(text); });
  EXPECT_EQ(got, (std::vector<std::string>{"early", "once"}));
  WarnOnce("once");
  Warn("again");
  Warn("again");
  EXPECT_EQ(got, (std::vector<std::string>{"early", "once", "again", "again"}));
  // A sink may warn itself: nothing is held locked while it runs.
  (void)SetWarningSink([&](const std::string& text) {
    got.push_back(text);
    if (text == "outer") Warn("inner");
  });
  Warn("outer");
  EXPECT_EQ(got.back(), "inner");
  (void)SetWarningSink(nullptr);
  Warn("late");
  std::vector<std::string> next;
  (void)SetWarningSink([&](const std::string& text) { next.push_back(text); });
  EXPECT_EQ(next, std::vector<std::string>{"late"});
  (void)SetWarningSink(before);
}

}  // namespace
}  // namespace base
