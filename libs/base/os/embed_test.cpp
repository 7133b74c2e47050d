/*
 * Checks the embedded file tree twice: once over a small hand-written list, and once over a
 * generated tree compared with its source folder on disk. The first needs nothing but memory,
 * while the second skips itself when no generated tree is linked in.
 */
#include "libs/base/os/embed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Defined by the generated source when the test target embeds
// testdata/embed with zn_embed_tree(<test target> base_testdata testdata/embed);
// weak so that the test program links, and skips, without it.
__attribute__((weak)) ZN_EMBEDDED_TREE(base_testdata);

namespace base::embed {
namespace {

// Directories are recorded with a trailing slash, so the expected lists show both visiting order
// and kind.
std::vector<std::string> WalkAll(const FS& fs, std::string_view root) {
  std::vector<std::string> seen;
  Error err = fs.WalkDir(root, [&](const std::string& path, const files::DirEntry* e, Error err) {
    // The error is checked first because the entry pointer is null when the root does not exist.
    if (err) return err;
    seen.push_back(path + (e->is_dir ? "/" : ""));
    return Error();
  });
  EXPECT_FALSE(err);
  return seen;
}

TEST(EmbedTest, ReadsListsAndWalks) {
  // The paths are out of order, so lookups work only if the constructor sorts them. "sub.x" sorts
  // between "sub" and "sub/", which tests name order in listings.
  const File files[] = {
      {"z.txt", "z"}, {"sub/b.zn", "b"}, {"sub/a/deep", "d"}, {"a.txt", "a"}, {"sub.x", ""},
  };
  FS fs(files, std::size(files));
  EXPECT_EQ(fs.ReadFile("sub/b.zn").value, "b");
  EXPECT_EQ(fs.ReadFile("./sub//a/deep").value, "d");
  Error missing = fs.ReadFile("nope").err;
  EXPECT_TRUE(Is(missing, files::ErrNotExist));
  EXPECT_EQ(missing.Message(), "open nope: no such file or directory");
  EXPECT_TRUE(fs.ReadFile("sub").err);
  EXPECT_TRUE(fs.IsDir("."));
  EXPECT_TRUE(fs.IsDir("sub/a"));
  // A directory name must match as a whole, not as the beginning of "sub".
  EXPECT_FALSE(fs.IsDir("su"));
  EXPECT_FALSE(fs.IsDir("a.txt"));

  auto [root, err] = fs.ReadDir(".");
  ASSERT_FALSE(err);
  std::vector<std::string> names;
  for (const auto& e : root) names.push_back(e.name + (e.is_dir ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub/", "sub.x", "z.txt"}));
  EXPECT_TRUE(fs.ReadDir("a.txt").err);

  EXPECT_EQ(WalkAll(fs, "."), (std::vector<std::string>{"./", "a.txt", "sub/", "sub/a/",
                                                        "sub/a/deep", "sub/b.zn", "sub.x", "z.txt"}));
  EXPECT_EQ(WalkAll(fs, "sub"), (std::vector<std::string>{"sub/", "sub/a/", "sub/a/deep", "sub/b.zn"}));
  std::vector<std::string> skipped;
  // SkipDir from the function ends that folder only, so the walk itself succeeds.
  EXPECT_FALSE(fs.WalkDir(".", [&](const std::string& path, const files::DirEntry*, Error) {
    skipped.push_back(path);
    return path == "sub" ? files::SkipDir : Error();
  }));
  EXPECT_EQ(skipped, (std::vector<std::string>{".", "a.txt", "sub", "sub.x", "z.txt"}));
}

TEST(EmbedTest, GeneratedTreeMatchesFolder) {
  // An undefined weak function has a null address, so this test must come before the call.
  if (&zn_embed_base_testdata == nullptr) GTEST_SKIP() << "testdata/embed is not embedded in this program";
  const FS& fs = zn_embed_base_testdata();
  EXPECT_EQ(fs.Paths(), (std::vector<std::string>{".hidden", "a.txt", "empty.txt", "sub/deeper/bin.dat",
                                                  "sub/main.zn"}));
  // The folder is opened by a relative path, so the test depends on its working directory.
  for (const std::string& p : fs.Paths()) {
    EXPECT_EQ(fs.ReadFile(p).value, files::ReadFile(files::Join("testdata/embed", p)).value) << p;
  }
  // The length is given because the data starts with a NUL byte, which would otherwise make the
  // expected view empty.
  EXPECT_EQ(fs.ReadFile("sub/deeper/bin.dat").value, std::string_view("\0\xff\x01", 3));
}

}  // namespace
}  // namespace base::embed
