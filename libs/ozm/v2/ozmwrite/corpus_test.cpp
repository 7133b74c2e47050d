// Properties that every file of the corpus in testdata/ must have: an
// unchanged tree writes the input back byte for byte, formatting is
// idempotent, and whatever is written parses cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmwrite/parser.h"
#include "libs/ozm/v2/ozmwrite/sink_testutil.h"

namespace ozmwrite {
namespace {

// The list holds only direct entries of testdata whose extension is .zn. The path is relative, so
// the test has to run from the directory that holds testdata.
std::vector<std::filesystem::path> corpus() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator("testdata")) {
    if (e.path().extension() == ".zn") out.push_back(e.path());
  }
  // Directory iteration has no specified order; sorting makes failures appear in the same order on
  // each run.
  std::sort(out.begin(), out.end());
  return out;
}

// Binary mode keeps line endings as they are, which the byte-for-byte comparison needs. An empty
// file gives an empty string, and so does one that cannot be opened.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Corpus, RoundTripFormatAndReparse) {
  const auto files = corpus();
  // Without a minimum, an empty corpus would pass with nothing checked.
  ASSERT_GE(files.size(), 5u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const std::string src = read(path);
    auto [f, diags] = ParseConfig(src, path.string(), ozm::Pos{1, 1, 0});
    ASSERT_TRUE(f) << diags.Error();
    EXPECT_TRUE(diags.empty());
    // BuildTokens must give the source back with its original spacing, so it is compared before
    // WriteTo produces the formatted text.
    EXPECT_EQ(f->BuildTokens({}).Bytes(), src);

    testing::StringSink sink;
    auto [n, err] = f->WriteTo(sink);
    ASSERT_FALSE(err);
    const std::string once = sink.out;
    EXPECT_EQ(n, static_cast<int64_t>(once.size()));
    auto [native, ndiags] = ozmsyntax::ParseConfig(once, "formatted.zn", ozm::Pos{1, 1, 0});
    EXPECT_TRUE(ndiags.empty()) << ndiags.Error() << "\n" << once;

    auto [g, gdiags] = ParseConfig(once, "formatted.zn", ozm::Pos{1, 1, 0});
    ASSERT_TRUE(g) << gdiags.Error();
    EXPECT_EQ(g->BuildTokens({}).Bytes(), once);
    EXPECT_EQ(g->Bytes(), once) << "formatting twice differs from formatting once";
  }
}

// Removing every attribute and block one by one keeps the file parseable
// and takes each item's lead comments with it.
TEST(Corpus, RemovingItemsKeepsFilesValid) {
  for (const auto& path : corpus()) {
    SCOPED_TRACE(path.string());
    auto [f, diags] = ParseConfig(read(path), path.string(), ozm::Pos{1, 1, 0});
    ASSERT_TRUE(f) << diags.Error();
    auto body = f->Body();
    for (const auto& [name, attr] : body->Attributes()) {
      const std::string lead = ContentAs<comments>(attr->leadComments.get(), "leadComments").tokens.Bytes();
      ASSERT_NE(body->RemoveAttribute(name), nullptr);
      // Searching for an empty string finds it at position 0, so an attribute without lead
      // comments would fail the check.
      if (!lead.empty()) {
        // The search covers the whole file: a corpus file that repeats one lead comment on two
        // attributes fails here while the second is still present.
        EXPECT_EQ(f->Bytes().find(lead), std::string::npos) << lead;
      }
      auto [native, ndiags] = ozmsyntax::ParseConfig(f->Bytes(), "edited.zn", ozm::Pos{1, 1, 0});
      EXPECT_TRUE(ndiags.empty()) << ndiags.Error() << "\n" << f->Bytes();
    }
    // Blocks go after the attributes, so the last parse sees a top-level body with neither.
    for (const auto& b : body->Blocks()) ASSERT_TRUE(body->RemoveBlock(b));
    EXPECT_TRUE(body->Attributes().empty());
    auto [native, ndiags] = ozmsyntax::ParseConfig(f->Bytes(), "edited.zn", ozm::Pos{1, 1, 0});
    EXPECT_TRUE(ndiags.empty()) << ndiags.Error() << "\n" << f->Bytes();
  }
}

}  // namespace
}  // namespace ozmwrite
