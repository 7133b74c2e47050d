/*
 * Checks version parsing, ordering and constraint matching through the public header, mostly with
 * tables of inputs and expected results that a loop runs through. The comparison and constraint
 * tables build their versions with Must, which stops the whole program on a text that does not
 * parse. Expected error texts are compared character for character, so rewording a message in the
 * library breaks the Refuses cases. The last test parses from four threads at once.
 */
#include "libs/version/version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace version {
namespace {

TEST(NewVersion, Parses) {
  struct Case {
    std::string text;
    std::vector<int64_t> segments;
    // Counts the numbers written in the text, before zeros are appended: "1" expects 1 here
    // although segments holds {1, 0, 0}.
    int si;
    std::string pre, meta, string;
  };
  const Case cases[] = {
      {"1", {1, 0, 0}, 1, "", "", "1.0.0"},
      {"1.2.3.4", {1, 2, 3, 4}, 4, "", "", "1.2.3.4"},
      {"v1.2", {1, 2, 0}, 2, "", "", "1.2.0"},
      {"1.2.3-1", {1, 2, 3}, 3, "1", "", "1.2.3-1"},
      {"1.2.3beta", {1, 2, 3}, 3, "beta", "", "1.2.3-beta"},
      {"1.2.3-beta", {1, 2, 3}, 3, "beta", "", "1.2.3-beta"},
      {"1.2.3-rc.1+build.7", {1, 2, 3}, 3, "rc.1", "build.7", "1.2.3-rc.1+build.7"},
      {"1.2.3+b.7", {1, 2, 3}, 3, "", "b.7", "1.2.3+b.7"},
      {"0.15.0-rc1", {0, 15, 0}, 3, "rc1", "", "0.15.0-rc1"},
      {"1.0~x", {1, 0, 0}, 2, "~x", "", "1.0.0-~x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [v, err] = NewVersion(c.text);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(v.Segments64(), c.segments);
    EXPECT_EQ(v.SegmentCount(), c.si);
    EXPECT_EQ(v.Prerelease(), c.pre);
    EXPECT_EQ(v.Metadata(), c.meta);
    EXPECT_EQ(v.String(), c.string);
    EXPECT_EQ(v.Original(), c.text);
  }
}

// Refusal comes from two stages. The pattern must match the whole text, so a leading blank, a
// capital V or a trailing newline is malformed; the long run of nines does match and fails only in
// ParseInt, because it does not fit 64 bits.
TEST(NewVersion, Refuses) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {" 1.2.3", "malformed version:  1.2.3"},
      {"V1.2.3", "malformed version: V1.2.3"},
      {"1.2.3\n", "malformed version: 1.2.3\n"},
      {"", "malformed version: "},
      {"1..2", "malformed version: 1..2"},
      {"1.2.3+", "malformed version: 1.2.3+"},
      {"99999999999999999999.1",
       "error parsing version: strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
  };
  for (const auto& c : cases) {
    auto [v, err] = NewVersion(c.text);
    EXPECT_EQ(err.Message(), c.message);
  }
}

TEST(Version, Compare) {
  struct Case {
    std::string a, b;
    int want;
  };
  const Case cases[] = {
      {"1.2.3+b.7", "1.2.3", 0},
      {"1.2.3", "1.2.3.0", 0},
      {"1.2.3.0-beta", "1.2.3", 0},
      {"1.2.3.1", "1.2.3", 1},
      {"1.2", "1.10", -1},
      {"1.0.0-2", "1.0.0-10", -1},
      {"1.0.0-10", "1.0.0-alpha", -1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.beta", "1.0.0-alpha", -1},
      {"1.0.0-beta", "1.0.0-alpha", 1},
      {"1.0.0-alpha", "1.0.0-beta", -1},
      {"1.0.0-01", "1.0.0-1", -1},  // different texts never tie
      {"1.0.0-1", "1.0.0-01", -1},
      {"2.0.0", "1.9.9", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    auto a = Must(c.a), b = Must(c.b);
    EXPECT_EQ(a.Compare(b), c.want);
    EXPECT_EQ(a.Equal(b), c.want == 0);
  }
}

TEST(Version, CoreAndText) {
  auto v = Must("v1.2.3.4-rc1+meta");
  EXPECT_EQ(v.Core().String(), "1.2.3");
  EXPECT_EQ(v.MarshalText(), "1.2.3.4-rc1+meta");

  Version u = Must("1.0.0");
  EXPECT_EQ(u.UnmarshalText("nope").Message(), "malformed version: nope");
  EXPECT_EQ(u.String(), "1.0.0");
  EXPECT_FALSE(u.UnmarshalText("2.1"));
  EXPECT_EQ(u.String(), "2.1.0");

  // An empty DbValue holds std::monostate, which Scan accepts without touching u, so the value
  // parsed before must survive.
  EXPECT_FALSE(u.Scan(DbValue{}));
  EXPECT_EQ(u.String(), "2.1.0");
  EXPECT_FALSE(u.Scan(DbValue{std::string("3.0")}));
  EXPECT_EQ(u.String(), "3.0.0");
  EXPECT_EQ(u.Scan(DbValue{int64_t{3}}).Message(), "cannot scan int64 as Version");
  EXPECT_EQ(std::get<std::string>(u.Value()), "3.0.0");

  EXPECT_TRUE(Equal(nullptr, nullptr));
  EXPECT_FALSE(Equal(&u, nullptr));
}

// SegmentCount decides how much ~> pins: the written numbers except the last must match. "~> 1.2"
// pins 1 and accepts 1.9.7, "~> 1.2.3" pins 1.2 and refuses 1.3.0, and "~> 1" pins nothing. The
// equality operators skip the pre-release check that the range operators make, so "!= 1.2.3"
// accepts 1.2.3-beta.
TEST(Constraints, Check) {
  struct Case {
    std::string constraint, version;
    bool want;
  };
  const Case cases[] = {
      {">= 1.0, < 2.0", "1.5.0", true},
      {">= 1.0, < 2.0", "2.0.0", false},
      {">= 1.0, < 2.0", "1.5.0-beta", false},
      {"~> 1.2-beta", "1.2.0-rc1", true},
      {"~> 1.2-beta", "1.2.0", false},
      {"= 1.2.3", "1.2.3-beta", false},
      {"!= 1.2.3", "1.2.3-beta", true},
      {"1.2.3", "1.2.3+meta", true},
      {"~> 1.2", "1.2.0", true},
      {"~> 1.2", "1.9.7", true},
      {"~> 1.2", "2.0.0", false},
      {"~> 1.2", "1.1.9", false},
      {"~> 1.2.3", "1.2.9", true},
      {"~> 1.2.3", "1.3.0", false},
      {"~> 1.2.3", "1.2.2", false},
      {"~> 1", "7.0.0", true},
      {"> 1.0.0-alpha", "1.0.0-beta", true},
      {"> 1.0.0-alpha", "1.0.1-beta", false},
      {">= 0.1, < 2.0", "2.0", false},
      {">= 0.1, < 2.0", "1.0", true},
      {"<= 1.0", "1.0.0", true},
      {"<1.0", "0.9", true},
      {">0.9", "0.9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constraint + " on " + c.version);
    auto [cs, err] = NewConstraint(c.constraint);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(cs.Check(Must(c.version)), c.want);
  }
}

// The message quotes the failing piece with its blanks, hence the two spaces before "<"; an empty
// piece quotes the whole text.
TEST(Constraints, Refuses) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"", "malformed constraint: "},
      {">> 1.0", "malformed constraint: >> 1.0"},
      {"1.0,", "malformed constraint: 1.0,"},
      {">= 1.0,,< 2.0", "malformed constraint: >= 1.0,,< 2.0"},
      {">= 1.0, <", "malformed constraint:  <"},
      {"= 99999999999999999999",
       "error parsing version: strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
  };
  for (const auto& c : cases) {
    auto [cs, err] = NewConstraint(c.text);
    EXPECT_EQ(err.Message(), c.message) << c.text;
  }
}

TEST(Constraints, TextSortAndEquals) {
  auto [cs, err] = NewConstraint(">= 1.0,  < 2.0 ,~> 1.2");
  ASSERT_FALSE(err);
  EXPECT_EQ(cs.String(), ">= 1.0,  < 2.0 ,~> 1.2");
  ASSERT_EQ(cs.Len(), 3u);
  EXPECT_FALSE(cs.Items()[0].Prerelease());

  // "<" (60) sorts before "~>" (126) before ">=" (8805).
  Constraints sorted = cs;
  sorted.Sort();
  EXPECT_EQ(sorted.String(), "  < 2.0 ,~> 1.2,>= 1.0");

  // Equal to cs despite another order, other blanks and shorter numbers: sorting pairs the members
  // by operator, and 1.2 compares equal to 1.2.0.
  auto [other, err2] = NewConstraint("~>1.2.0,<2,>=1");
  ASSERT_FALSE(err2);
  EXPECT_TRUE(cs.Equals(other));
  auto [fewer, err3] = NewConstraint("<2,>=1");
  ASSERT_FALSE(err3);
  EXPECT_FALSE(cs.Equals(fewer));
  auto [diff, err4] = NewConstraint("~>1.2.0,<2,>1");
  ASSERT_FALSE(err4);
  EXPECT_FALSE(cs.Equals(diff));
}

// The threads share the compiled patterns, which are function-local statics built on first use.
TEST(Version, ParsesFromSeveralThreads) {
  std::vector<std::thread> ts;
  std::atomic<int> bad{0};
  for (int i = 0; i < 4; ++i) {
    ts.emplace_back([&bad] {
      for (int j = 0; j < 200; ++j) {
        if (NewVersion("1.2.3-rc" + std::to_string(j)).err) ++bad;
        if (NewConstraint(">= 1.0").err) ++bad;
      }
    });
  }
  // The lambdas hold bad by reference, so the threads must end before it is read and goes out of
  // scope.
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace version
