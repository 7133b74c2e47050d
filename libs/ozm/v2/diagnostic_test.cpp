/*
 * Checks the diagnostic list: its message texts, the filtering of errors from warnings, the cap on
 * its length, and its behaviour when copied, moved or joined. The helper D gives every diagnostic
 * the same detail, "D.", so expected messages differ only in summary, subject and count.
 */
#include "libs/ozm/v2/diagnostic.h"

#include <gtest/gtest.h>

#include "libs/base/core/error.h"

namespace ozm {
namespace {

Diagnostic D(DiagnosticSeverity sev, std::string summary, std::optional<Range> subject = std::nullopt) {
  Diagnostic d;
  d.Severity = sev;
  d.Summary = std::move(summary);
  d.Detail = "D.";
  d.Subject = std::move(subject);
  return d;
}

TEST(DiagnosticTest, Texts) {
  // The third number of each position does not appear in the expected text "a.ozm:1,2-4".
  const Range r{"a.ozm", {1, 2, 1}, {1, 4, 3}};
  struct Case {
    Diagnostics diags;
    std::string want;
  } cases[] = {
      {{}, "no diagnostics"},
      {{D(DiagError, "S")}, "S; D."},  // no place in a file: no placeholder
      {{D(DiagError, "S", r)}, "a.ozm:1,2-4: S; D."},
      {{D(DiagError, "S", r), D(DiagWarning, "T"), D(DiagError, "U")},
       "a.ozm:1,2-4: S; D., and 2 other diagnostic(s)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.diags.Error(), c.want);
    // An empty list converts to no error, so it has no message to compare; the check after the
    // loop covers it.
    if (!c.diags.empty()) {
      EXPECT_EQ(c.diags.AsError().Message(), c.want);
    }
  }
  EXPECT_FALSE(Diagnostics{}.AsError());
}

TEST(DiagnosticTest, ErrorsAndWarnings) {
  Diagnostics warnings{D(DiagWarning, "W1"), D(DiagWarning, "W2")};
  EXPECT_FALSE(warnings.HasErrors());
  EXPECT_TRUE(warnings.Errs().empty());

  Diagnostics mixed = warnings;
  // Append returns the list itself, so the calls chain and the order becomes W1, W2, E1, W3, E2.
  mixed.Append(D(DiagError, "E1")).Extend(Diagnostics{D(DiagWarning, "W3"), D(DiagError, "E2")});
  ASSERT_EQ(mixed.size(), 5u);
  EXPECT_EQ(warnings.size(), 2u) << "a copy is not changed by appending to another";
  EXPECT_TRUE(mixed.HasErrors());
  auto errs = mixed.Errs();
  ASSERT_EQ(errs.size(), 2u);
  EXPECT_EQ(errs[0].Message(), "E1; D.");
  EXPECT_EQ(errs[1].Message(), "E2; D.");
  // Each error from Errs wraps a list of one diagnostic, so E2 is at index 0 there.
  const auto* node = base::As<DiagnosticsError>(errs[1]);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Diags()[0].Summary, "E2");
}

TEST(DiagnosticTest, ListsStopAfterTooManyErrors) {
  // The list built here is already capped: for n above 100 it holds E0 to E99 and the closing
  // entry.
  auto many = [](size_t n) {
    Diagnostics d;
    for (size_t i = 0; i < n; ++i) d.Append(D(DiagError, "E" + std::to_string(i)));
    return d;
  };
  struct Case {
    size_t first, second;  // problems appended to each list before Extend
    size_t want;           // size of the joined list
    bool truncated;
  };
  const Case cases[] = {
      {40, 60, 100, false},
      {40, 61, 101, true},
      {0, 1000, 101, true},
      {1000, 5, 101, true},
      {10, 150, 101, true},
  };
  for (const auto& c : cases) {
    Diagnostics a = many(c.first);
    a.Extend(many(c.second));
    EXPECT_EQ(a.size(), c.want) << c.first << "+" << c.second;
    EXPECT_EQ(a.Truncated(), c.truncated) << c.first << "+" << c.second;
    if (c.truncated) {
      EXPECT_EQ(a[a.size() - 1].Summary, "Too many errors");
      // The entry before the closing one is the last problem that fitted. With 40 and 61, the
      // second list has 60 free places, so it is E59, which is 99 - 40.
      EXPECT_EQ(a[a.size() - 2].Summary, "E" + std::to_string(c.first >= 100 ? 99 : 99 - c.first));
    }
  }
  // A list whose problems were dropped stays marked when joined to a short one.
  Diagnostics tail = many(200);
  Diagnostics one = many(1);
  Diagnostics trimmed;
  // All 100 problems fit into the empty list, so the loop in extend ends without truncating and
  // the closing entry is carried over separately.
  trimmed.Extend(tail);
  // Here only 99 more problems fit, and the next one makes the list add its own closing entry.
  one.Extend(trimmed);
  EXPECT_EQ(one.size(), 101u);
  EXPECT_EQ(one[100].Summary, "Too many errors");
  one.Append(D(DiagError, "late"));
  EXPECT_EQ(one.size(), 101u);
}

// Empty lists hold nothing at all; they must still behave as lists, also
// after being moved from, and a list joined to itself doubles.
TEST(DiagnosticTest, EmptyMovedFromAndSelfJoinedLists) {
  Diagnostics empty;
  // Both iterators must come from the same shared empty vector, or comparing them would have no
  // meaning.
  EXPECT_TRUE(empty.begin() == empty.end());
  EXPECT_FALSE(empty.HasErrors());
  EXPECT_FALSE(empty.Truncated());
  EXPECT_EQ(empty.Error(), "no diagnostics");
  // Joining two empty lists must not allocate one, because empty() only looks at whether the
  // pointer is null.
  empty.Extend(Diagnostics{});
  EXPECT_TRUE(empty.empty());

  Diagnostics a{D(DiagError, "E1")};
  // The list is copied before joining, so the source does not grow while it is being read.
  a.Extend(a);
  ASSERT_EQ(a.size(), 2u);
  Diagnostics b = std::move(a);
  a.Append(D(DiagWarning, "W"));  // a moved-from list is empty and usable
  EXPECT_EQ(a.size(), 1u);
  EXPECT_FALSE(a.HasErrors());
  EXPECT_EQ(b.size(), 2u);
  Diagnostics c;
  c = b;
  c[0].Summary = "changed";
  EXPECT_EQ(b[0].Summary, "E1") << "an assigned copy shares nothing";
  c = Diagnostics{};
  EXPECT_TRUE(c.empty());
}

}  // namespace
}  // namespace ozm
