/*
 * Runs packContents on a scratch directory, first with paths it must refuse and then with a
 * directory it must pack.
 */
#include "libs/zne/pack.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "libs/base/os/testing/scratch_dir.h"
#include "libs/zne/errors.h"

namespace zne {
namespace {

namespace fs = std::filesystem;

class PackContents : public ::testing::Test {
 protected:
  // Declared before dir_, which is initialized from it; members are initialized in declaration
  // order.
  base::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

TEST_F(PackContents, PathChecksComeFirst) {
  std::ofstream(dir_ / "file.zn") << "x";
  auto [missing, merr] = packContents((dir_ / "nope").string());
  ASSERT_TRUE(merr);
  EXPECT_EQ(merr.Message(), "failed to find files under the path \"" + (dir_ / "nope").string() + "\": stat " +
                                (dir_ / "nope").string() + ": no such file or directory");
  EXPECT_TRUE(missing.empty());

  auto [file, ferr] = packContents((dir_ / "file.zn").string());
  EXPECT_EQ(ferr, ErrMissingDirectory);
  EXPECT_TRUE(file.empty());
}

TEST_F(PackContents, PacksADirectoryIntoGzip) {
  fs::create_directory(dir_ / "cfg");
  std::ofstream(dir_ / "cfg" / "main.zn") << "a = 1\n";
  std::ofstream(dir_ / "secret") << "token";
  fs::create_symlink(dir_ / "secret", dir_ / "cfg" / "leak");
  // The link out is left behind instead of failing the upload.
  auto [buf, err] = packContents((dir_ / "cfg").string());
  ASSERT_FALSE(err) << err.Message();
  // A gzip file has at least a 10-byte header and an 8-byte trailer, 18 in all.
  ASSERT_GE(buf.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0x1f);
  // Where char is signed, 0x8b would read as -117, so the cast is needed for the comparison.
  EXPECT_EQ(static_cast<unsigned char>(buf[1]), 0x8b);
}

}  // namespace
}  // namespace zne
