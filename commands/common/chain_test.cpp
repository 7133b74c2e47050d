/*
 * Checks the chain with a step that writes its name into the store and returns a preset error, so
 * the recorded list shows which steps ran and in what order. One test runs linked chains through
 * Run; the other only follows the successors with GetNext.
 */
#include "commands/common/chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmdcommon {
namespace {

struct Store {
  std::vector<std::string> ran;
};

class Step : public Chained<Store, Step> {
 public:
  Step(std::string name, base::Error result) : Chained(std::move(name)), result_(std::move(result)) {}

 protected:
  base::Error Work(Store& s) override {
    // Recorded before the result is returned, so a step that fails or stops is listed too: with b
    // failing, the list is a, b.
    s.ran.push_back(Name());
    return result_;
  }

 private:
  base::Error result_;
};

std::shared_ptr<Step> Make(const char* name, base::Error result = {}) {
  return std::make_shared<Step>(name, std::move(result));
}

TEST(ChainTest, RunsInOrderAndStopsAtTheFirstFailure) {
  const base::Error failed = base::Error::New("second failed");
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<Step>> steps;
    std::vector<std::string> ran;
    base::Error want;
  };
  const Case cases[] = {
      {"all succeed", {Make("a"), Make("b"), Make("c")}, {"a", "b", "c"}, {}},
      {"a failure ends the chain", {Make("a"), Make("b", failed), Make("c")}, {"a", "b"}, failed},
      {"a stop ends it with success", {Make("a", ErrStopChain), Make("b")}, {"a"}, {}},
      {"empty entries are left out", {nullptr, Make("a"), nullptr, Make("b")}, {"a", "b"}, {}},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Step> first = Link(c.steps);
    // Run is called through this pointer, so an empty chain has to end the test here.
    ASSERT_TRUE(first) << c.what;
    Store s;
    base::Error err = first->Run(s);
    EXPECT_EQ(s.ran, c.ran) << c.what;
    // The failure comes back as the step made it, not wrapped.
    EXPECT_TRUE(err == c.want) << c.what << ": " << err.Message();
  }
}

TEST(ChainTest, LinkWalksInTheOrderGiven) {
  auto first = Link<Step>({Make("a"), Make("b"), Make("c")});
  std::vector<std::string> names;
  for (auto s = first; s; s = s->GetNext()) names.push_back(s->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // No steps give a null pointer, which a caller must check before calling Run.
  EXPECT_FALSE(Link<Step>({}));
}

}  // namespace
}  // namespace cmdcommon
