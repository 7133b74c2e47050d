/*
 * Runs each validator over a table of inputs paired with the verdict it must give. The
 * expectations do not stop at the first failure, so one run reports each wrong row.
 */
#include "libs/zne/internal.h"

#include <gtest/gtest.h>

#include <string>

namespace zne {
namespace {

TEST(ValidatorsTest, ValidStringID) {
  struct Case {
    const char* v;
    bool ok;
  };
  // "a..b" and ".hidden" pass because dots are refused only when they make up the whole
  // identifier.
  const Case cases[] = {
      {"ws-abc_1.2", true}, {"ünïcode", true}, {"a..b", true}, {".hidden", true},
      {"", false}, {"a/b", false}, {"a b", false}, {"abc\n", false}, {"a\tb", false},
      {"a\rb", false}, {"a\fb", false},
      // Dot segments would be resolved away into another path.
      {".", false}, {"..", false},
  };
  for (const auto& c : cases) {
    std::string s = c.v;
    // The quotes make an empty or blank input visible in the failure text.
    EXPECT_EQ(validStringID(&s), c.ok) << '"' << c.v << '"';
  }
  // Kept out of the table, since a std::string cannot be built from a null pointer.
  EXPECT_FALSE(validStringID(nullptr));
}

TEST(ValidatorsTest, ValidEmail) {
  struct Case {
    const char* v;
    bool ok;
  };
  const Case cases[] = {
      {"ann@example.com", true},
      {"Ann Lee <ann@example.com>", true},
      {"\"Lee, Ann\" <ann@example.com>", true},
      {"<ann@example.com>", true},
      {"ann.lee+tag@sub.example.com", true},
      {"\"a b\"@example.com", true},
      {"ann@[192.0.2.1]", true},
      {"ann@example.com (work)", true},
      {"", false},
      {"ann", false},
      {"ann@", false},
      {"@example.com", false},
      {"ann@@example.com", false},
      {"ann@example..com", false},
      {".ann@example.com", false},
      {"Ann <ann@example.com", false},
      {"a@example.com, b@example.com", false},
      {"ann@example.com junk", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validEmail(c.v), c.ok) << c.v;
  }
}

}  // namespace
}  // namespace zne
