/*
 * Checks the parser's cache and its handling of files that cannot be read. The cache tests parse
 * different sources under one name and compare the returned file pointers, so a second parse would
 * show up even if its content were equal. The file tests work in a scratch directory and look at
 * the exact diagnostic text.
 */
#include "libs/ozm/v2/ozmparse/ozmparse.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "libs/base/os/files.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace ozmparse {
namespace {

// A fresh directory, removed with everything in it at the end of the test.
class TempDirTest : public ::testing::Test {
 protected:
  // Must stay declared before dir_, whose initializer calls it: members are initialized in
  // declaration order.
  base::ScratchDir scratch_;
  std::string dir_ = scratch_.path();
};

TEST(ParserTest, FirstParseOfANameWins) {
  Parser p = NewParser();
  // The value is missing, so this parse has errors and still gives a file, which the next call
  // must return without them.
  auto [first, diags] = p.ParseOZM("a = \n", "x.ozm");
  ASSERT_TRUE(first);
  EXPECT_TRUE(diags.HasErrors());
  auto [second, again] = p.ParseOZM("b = 2\n", "x.ozm");
  EXPECT_EQ(second, first);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(second->Bytes, "a = \n");

  auto [json, jdiags] = p.ParseJSON(R"({"a": 1})", "y.json");
  EXPECT_TRUE(jdiags.empty()) << jdiags.Error();
  auto [native, ndiags] = p.ParseOZM("a = 1\n", "y.json");
  EXPECT_EQ(native, json);
  EXPECT_TRUE(ndiags.empty());
  auto [again_json, adiags] = p.ParseJSON("{}", "x.ozm");
  EXPECT_EQ(again_json, first);
  // Five calls, but only two names: "x.ozm" and "y.json".
  EXPECT_EQ(p.Files().size(), 2u);
}

TEST_F(TempDirTest, MissingFileIsReadOnceItExists) {
  Parser p = NewParser();
  std::string name = dir_ + "/main.ozm";
  auto [none, diags] = p.ParseOZMFile(name);
  EXPECT_FALSE(none);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Summary, "Failed to read file");
  EXPECT_EQ(diags[0].Detail, "The configuration file \"" + name + "\" could not be read.");
  EXPECT_FALSE(diags[0].Subject.has_value());

  ASSERT_FALSE(base::files::WriteFile(name, base::files::Write::kInPlace, base::files::Links::kFollow, "a = 1\n"));
  // Uses the parser that has just failed on this name, which shows that the failure was not
  // cached.
  auto [file, fdiags] = p.ParseOZMFile(name);
  ASSERT_TRUE(file);
  EXPECT_TRUE(fdiags.empty()) << fdiags.Error();
  // The new text is invalid on purpose: reading it again would give diagnostics as well as another
  // file.
  ASSERT_FALSE(base::files::WriteFile(name, base::files::Write::kInPlace, base::files::Links::kFollow, "changed = \n"));
  auto [cached, cdiags] = p.ParseOZMFile(name);
  EXPECT_EQ(cached, file);
  EXPECT_TRUE(cdiags.empty());
}

// A name that is there but is no file to read (a link to a device, a FIFO)
// says why it was not read, and is not waited on.
TEST_F(TempDirTest, RefusedFileSaysWhy) {
  // Reading /dev/zero never reaches an end, and opening a FIFO for reading normally blocks until a
  // writer appears, so reading either one plainly would hang the test.
  ASSERT_EQ(symlink("/dev/zero", (dir_ + "/zero.ozm").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/fifo.ozm").c_str(), 0644), 0);
  for (const std::string& name : {dir_ + "/zero.ozm", dir_ + "/fifo.ozm"}) {
    Parser p = NewParser();
    auto [none, diags] = p.ParseOZMFile(name);
    EXPECT_FALSE(none);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].Summary, "Failed to read file");
    EXPECT_EQ(diags[0].Detail, "The configuration file \"" + name + "\" could not be read: not a regular file.");
  }
}

}  // namespace
}  // namespace ozmparse
