/*
 * Checks that causes attached by %w or Join are found again by Is and As through nested wraps and
 * lists, while the message stays one readable text. Comparison is pinned from both sides: by
 * identity for plain errors, by content for a node type that overrides Matches.
 */
#include "libs/base/core/error.h"

#include <gtest/gtest.h>

#include "libs/base/core/format.h"

namespace base {
namespace {

const Error kNotFound = Error::New("resource not found");

struct KindError : ErrorNode {
  KindError(std::string k, std::string t) : kind(std::move(k)), text(std::move(t)) {}
  std::string Message() const override { return text; }
  // The cast yields null for a node of another type, so such a pair compares unequal instead of
  // reading fields that are not there.
  bool Matches(const ErrorNode& other) const override {
    auto* o = dynamic_cast<const KindError*>(&other);
    return o && o->kind == kind && o->text == text;
  }
  std::string kind, text;
};

TEST(Error, IsWalksWrapsAndJoinedLists) {
  Error inner = Errorf("reading: %w", kNotFound);
  Error outer = Errorf("step failed: %w", inner);
  EXPECT_TRUE(Is(outer, kNotFound));
  EXPECT_EQ(outer.Message(), "step failed: reading: resource not found");
  // The empty Error in the middle must vanish, leaving two lines in the message rather than three.
  Error joined = Join({Error::New("a"), Error(), outer});
  EXPECT_TRUE(Is(joined, kNotFound));
  EXPECT_EQ(joined.Message(), "a\nstep failed: reading: resource not found");
  // %v keeps only the text.
  EXPECT_FALSE(Is(Errorf("x: %v", kNotFound), kNotFound));
  // A new error with the same text is a different error.
  EXPECT_FALSE(Is(outer, Error::New("resource not found")));
}

TEST(Error, SeveralWrapVerbsJoinTheirCauses) {
  Error a = Error::New("a"), b = Error::New("b");
  Error e = Errorf("%w and %w", a, b);
  EXPECT_EQ(e.Message(), "a and b");
  EXPECT_TRUE(Is(e, a));
  EXPECT_TRUE(Is(e, b));
}

TEST(Error, JoinOfNothingIsNoError) {
  EXPECT_FALSE(Join({}));
  EXPECT_FALSE(Join({Error(), Error()}));
  EXPECT_EQ(Error().Message(), "<nil>");
}

TEST(Error, KindsCompareByKindAndText) {
  Error e1(std::make_shared<KindError>("ApiError", "boom"));
  Error e2(std::make_shared<KindError>("ApiError", "boom"));
  Error e3(std::make_shared<KindError>("GitDataError", "boom"));
  EXPECT_TRUE(Is(Errorf("w: %w", e1), e2));
  EXPECT_FALSE(Is(e1, e3));
  // The search has to pass the wrap, enter the list and skip "x", which is no KindError, to reach
  // e3.
  const KindError* k = As<KindError>(Errorf("w: %w", Join({Error::New("x"), e3})));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->kind, "GitDataError");
  EXPECT_EQ(As<KindError>(kNotFound), nullptr);
}

}  // namespace
}  // namespace base
