/*
 * Checks how lists are built, flattened, printed, walked and sorted. Most cases start from a null
 * handle, append the shared errors kA, kB and kC, and compare the stored errors or texts. The
 * chain case wraps a list in a further error and searches it from outside, then follows Unwrap
 * link by link.
 */
#include "libs/multierror/multierror.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace multierror {
namespace {

// Shared by the tests because errors are matched by identity, not by text: a second error with the
// text "b" is not found where kB is.
const base::Error kA = base::Error::New("a");
const base::Error kB = base::Error::New("b");
const base::Error kC = base::Error::New("c");

TEST(ListFormatFunc, Texts) {
  struct Case {
    std::vector<base::Error> errs;
    std::string want;
  };
  const Case cases[] = {
      {{}, "0 errors occurred:\n\t\n\n"},
      {{kA}, "1 error occurred:\n\t* a\n\n"},
      {{kA, kB}, "2 errors occurred:\n\t* a\n\t* b\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ListFormatFunc(c.errs), c.want);
}

TEST(Append, MissingErrorToMissingListGivesEmptyList) {
  ErrorPtr list = Append(ErrorPtr(), {base::Error()});
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Len(), 0u);
  // The handle is not null here, yet the list is empty, so ErrorOrNil must still report no error.
  EXPECT_FALSE(ErrorOrNil(list));
  EXPECT_EQ(list->Message(), "0 errors occurred:\n\t\n\n");
  EXPECT_FALSE(list->Unwrap());
}

TEST(Append, FlattensNestedListsOneLevel) {
  ErrorPtr one = Append(ErrorPtr(), {kA});
  ErrorPtr two = Append(ErrorPtr(), {kB, kC});
  ErrorPtr three = Append(one, {AsError(two)});
  EXPECT_EQ(three, one) << "appending to a list returns that list";
  ASSERT_EQ(three->Len(), 3u);
  EXPECT_EQ(three->Errors[0], kA);
  EXPECT_EQ(three->Errors[2], kC);

  // Starting from a plain error or from a list held as an error.
  ErrorPtr fromPlain = Append(kA, {base::Error(), AsError(two)});
  EXPECT_EQ(WrappedErrors(fromPlain), (std::vector<base::Error>{kA, kB, kC}));
  // Here the list comes first, so its errors are copied into a new list and kA follows them.
  ErrorPtr fromList = Append(AsError(two), {kA});
  EXPECT_EQ(WrappedErrors(fromList), (std::vector<base::Error>{kB, kC, kA}));
  EXPECT_EQ(two->Len(), 2u) << "the list held as an error value is not changed";
  ErrorPtr fromNone = Append(base::Error(), {kA});
  EXPECT_EQ(WrappedErrors(fromNone), (std::vector<base::Error>{kA}));
}

TEST(Append, ListToItself) {
  ErrorPtr l = Append(ErrorPtr(), {kA, kB});
  // The list is both source and target. Without the copy in AppendInto, the insert would read from
  // the vector it is growing.
  Append(l, {AsError(l)});
  EXPECT_EQ(WrappedErrors(l), (std::vector<base::Error>{kA, kB, kA, kB}));
}

TEST(Error, CustomFormatAndMissingList) {
  ErrorPtr l = Append(ErrorPtr(), {kA, kB});
  l->ErrorFormat = [](const std::vector<base::Error>& es) { return std::to_string(es.size()) + " failed"; };
  EXPECT_EQ(ErrorOrNil(l).Message(), "2 failed");
  EXPECT_FALSE(ErrorOrNil(nullptr));
  EXPECT_TRUE(WrappedErrors(nullptr).empty());
  EXPECT_FALSE(Unwrap(nullptr));
}

TEST(Error, ChainWalkFindsEveryError) {
  // kB sits two wraps deep: outer holds the list, the list holds this error, and this error holds
  // kB.
  const base::Error wrapped = base::Error::Wrap("context: b", kB);
  ErrorPtr l = Append(ErrorPtr(), {kA, wrapped, kC});
  const base::Error outer = base::Error::Wrap("outer", ErrorOrNil(l));
  for (const auto& target : {kA, kB, kC}) EXPECT_TRUE(base::Is(outer, target)) << target.Message();
  EXPECT_FALSE(base::Is(outer, base::Error::New("b")));

  // The chain of Unwrap: each link's text is its first error's.
  base::Error chain = l->Unwrap();
  std::vector<std::string> texts;
  // Three errors give links of three, two and one error; the last link unwraps to none, which ends
  // the loop.
  while (chain) {
    texts.push_back(chain.Message());
    auto* link = dynamic_cast<const Chain*>(chain.node());
    chain = link ? link->Unwrap() : base::Error();
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "context: b", "c"}));
  EXPECT_TRUE(base::Is(l->Unwrap(), kC));

  ErrorPtr single = Append(ErrorPtr(), {kB});
  // With a single error Unwrap returns that error itself, not a Chain around it.
  EXPECT_EQ(single->Unwrap(), kB);
}

TEST(Error, SortsByText) {
  ErrorPtr l = Append(ErrorPtr(), {kC, kA, kB});
  std::sort(l->Errors.begin(), l->Errors.end(),
            [](const base::Error& x, const base::Error& y) { return x.Message() < y.Message(); });
  EXPECT_EQ(l->Errors, (std::vector<base::Error>{kA, kB, kC}));
  EXPECT_TRUE(l->Less(0, 1));
  EXPECT_FALSE(l->Less(1, 0));
  // Turns a, b, c into c, b, a.
  l->Swap(0, 2);
  EXPECT_EQ(l->Errors[0], kC);
}

}  // namespace
}  // namespace multierror
