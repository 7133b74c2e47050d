/*
 * Checks interned names and the byte arithmetic of ranges, mostly from tables of cases. R() builds
 * one-line ranges whose columns follow from the offsets; where lines and columns must disagree
 * with the bytes, ranges are written out in full.
 */
#include "libs/ozm/v2/pos.h"

#include <gtest/gtest.h>

namespace ozm {
namespace {

// A one-line range over bytes [b0, b1) with columns b+1.
Range R(int b0, int b1, std::string file = "a.ozm") { return Range{file, {1, b0 + 1, b0}, {1, b1 + 1, b1}}; }

// Names are interned: equal names from different strings must compare
// equal (ranges of one file overlap), different ones must not.
TEST(FileNameTest, EqualNamesShareOneCopy) {
  std::string a = "dir/a.ozm";
  // Built by concatenation, so its characters lie in a different buffer from those of `a`.
  std::string b = std::string("dir/") + "a.ozm";
  EXPECT_EQ(FileName(a), FileName(b));
  // The FileName objects are temporaries, but str() refers to the interned copy, so the addresses
  // can be compared.
  EXPECT_EQ(&FileName(a).str(), &FileName(b).str());
  EXPECT_FALSE(FileName(a) == FileName("dir/b.ozm"));
  EXPECT_TRUE(FileName(a) == "dir/a.ozm");
  EXPECT_TRUE(FileName().empty());
  EXPECT_EQ(FileName(""), FileName());
  EXPECT_EQ(FileName().str(), "");
  EXPECT_TRUE(R(0, 5, a).Overlaps(R(2, 3, b)));
  EXPECT_FALSE(R(0, 5, a).Overlaps(R(2, 3, "dir/b.ozm")));
  EXPECT_EQ(R(0, 5, a).String(), "dir/a.ozm:1,1-6");
}

TEST(RangeTest, ContainsAndEmpty) {
  struct Case {
    Range r;
    int offset;
    bool contains;
  } cases[] = {
      {R(0, 5), 0, true},
      {R(0, 5), 4, true},
      {R(0, 5), 5, false},
      {R(0, 5), -1, false},
      // Empty by bytes even though lines and columns differ.
      {Range{"a.ozm", {1, 1, 3}, {2, 7, 3}}, 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.ContainsOffset(c.offset), c.contains) << c.r.String() << " @" << c.offset;
    EXPECT_EQ(c.r.ContainsPos(Pos{9, 9, c.offset}), c.contains);
  }
  EXPECT_TRUE((Range{"a.ozm", {1, 1, 3}, {2, 7, 3}}).Empty());
  EXPECT_FALSE(R(0, 1).Empty());
}

TEST(RangeTest, String) {
  // The printed end column is the exclusive one, 12 here, as stored in End.
  EXPECT_EQ((Range{"a.ozm", {3, 5, 20}, {3, 12, 27}}).String(), "a.ozm:3,5-12");
  EXPECT_EQ((Range{"a.ozm", {3, 5, 20}, {4, 2, 40}}).String(), "a.ozm:3,5-4,2");
}

TEST(RangeTest, Overlap) {
  // Only the end offset makes these touch: 5 is not inside 0-5 but is the first byte of 5-10.
  const Range a = R(0, 5), b = R(5, 10);
  // Touching ranges overlap in both orders; the overlap is empty at byte 5.
  EXPECT_TRUE(a.Overlaps(b));
  EXPECT_TRUE(b.Overlaps(a));
  for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
    Range o = x.Overlap(y);
    EXPECT_TRUE(o.Empty());
    EXPECT_EQ(o.Start, b.Start);  // from the range that starts at 5
    EXPECT_EQ(o.End, a.End);      // from the range that ends at 5
    Partition p = x.PartitionAround(y);
    // An empty overlap is returned for all three parts, so neither 0-5 nor 5-10 shows up in the
    // partition.
    EXPECT_EQ(p.Before, o);
    EXPECT_EQ(p.Overlap, o);
    EXPECT_EQ(p.After, o);
  }

  // Without an overlap the wanted result is an empty range at the start of `x`, in its file. That
  // covers ranges of different files, ranges apart, and the empty range 3-3, which does not
  // overlap 0-10 although it lies within it.
  struct Case {
    Range x, y;
    bool overlaps;
    Range want;
  } cases[] = {
      {R(0, 5), R(0, 5, "b.ozm"), false, Range{"a.ozm", R(0, 5).Start, R(0, 5).Start}},
      {R(2, 8), R(4, 12), true, Range{"a.ozm", R(4, 12).Start, R(2, 8).End}},
      {R(0, 10), R(3, 4), true, R(3, 4)},
      {R(3, 3), R(0, 10), false, R(3, 3)},
      {R(6, 9), R(0, 2), false, Range{"a.ozm", R(6, 9).Start, R(6, 9).Start}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.x.Overlaps(c.y), c.overlaps) << c.x.String() << " " << c.y.String();
    EXPECT_EQ(c.x.Overlap(c.y), c.want) << c.x.String() << " " << c.y.String();
  }

  // Identical ranges: the other range's positions win.
  Range same{"a.ozm", {7, 7, 0}, {7, 9, 5}};
  EXPECT_EQ(R(0, 5).Overlap(same), (Range{"a.ozm", same.Start, same.End}));

  // The parts join without gaps: 0-3, 3-6 and 6-10 cover 0-10.
  Partition p = R(0, 10).PartitionAround(R(3, 6));
  EXPECT_EQ(p.Before, R(0, 3));
  EXPECT_EQ(p.Overlap, R(3, 6));
  EXPECT_EQ(p.After, R(6, 10));
}

TEST(RangeTest, SliceBytes) {
  // Slicing clamps where CanSliceBytes refuses: 3-100 is cut to 3-10 and -4-2 to 0-2, yet both
  // report false. The empty range 10-10 at the end of the buffer is allowed.
  const std::string buf = "0123456789";
  struct Case {
    int start, end;
    std::string want;
    size_t at;
    bool can;
  } cases[] = {
      {3, 100, "3456789", 3, false},
      {-4, 2, "01", 0, false},
      {8, 4, "", 8, false},
      {2, 5, "234", 2, true},
      {10, 10, "", 10, true},
  };
  for (const auto& c : cases) {
    Range r{"", {1, 1, c.start}, {1, 1, c.end}};
    std::string_view got = r.SliceBytes(buf);
    EXPECT_EQ(got, c.want) << c.start << "-" << c.end;
    // Compares addresses, so a copy with equal text would fail; even an empty slice must point at
    // its clamped start.
    EXPECT_EQ(got.data(), buf.data() + c.at) << "a view into the buffer";
    EXPECT_EQ(r.CanSliceBytes(buf), c.can) << c.start << "-" << c.end;
  }
}

TEST(RangeTest, RangeBetween) {
  // The result runs over the gap between 4 and 7, and the second file name "y" is dropped.
  Range r = RangeBetween(R(2, 4, "x"), R(7, 9, "y"));
  EXPECT_EQ(r, (Range{"x", R(2, 4).Start, R(7, 9).End}));
}

}  // namespace
}  // namespace ozm
