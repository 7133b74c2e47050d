#include "helper/config_file_decode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "libs/base/os/files.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace helper {
namespace {

const ozmdec::ObjectSpec& NameSpec() {
  static const ozmdec::ObjectSpec spec = [] {
    ozmdec::ObjectSpec s;
    s["name"] = std::make_shared<ozmdec::AttrSpec>("name", dynval::String, true);
    return s;
  }();
  return spec;
}

// Which stage answers decides the wording: only a file that is not there
// is "does not exist"; whatever else keeps it from being read is reported
// by the parser, in the reader's own words.
TEST(DecodeConfigFileTest, EachStageInTheReadersWords) {
  base::ScratchDir dir;
  ASSERT_FALSE(base::files::WriteFile(dir / "good.json", base::files::Write::kInPlace, base::files::Links::kFollow,
                                      "name = \"a\"\n"));  // native whatever the name
  ASSERT_FALSE(base::files::WriteFile(dir / "syntax.ozm", base::files::Write::kInPlace, base::files::Links::kFollow,
                                      "name = [\n"));
  ASSERT_FALSE(base::files::WriteFile(dir / "other.ozm", base::files::Write::kInPlace, base::files::Links::kFollow,
                                      "other = 1\n"));
  ASSERT_EQ(symlink("none.ozm", (dir / "dangling.ozm").c_str()), 0);
  const ConfigFileTexts texts{.parse = "parse: %v", .decode = "decode: %v"};
  struct Case {
    std::string file;
    std::string want;  // exact text, or a prefix ending in ": "
  };
  const Case cases[] = {
      {"good.json", ""},
      {"none.ozm", "config file does not exist: " + dir / "none.ozm"},
      {"dangling.ozm", "config file does not exist: " + dir / "dangling.ozm"},
      {"good.json/x", "parse: "},
      {"syntax.ozm", "parse: "},
      {"other.ozm", "decode: "},
  };
  for (const auto& c : cases) {
    auto [val, err] = DecodeConfigFile(dir / c.file, NameSpec(), texts);
    if (c.want.empty()) {
      ASSERT_FALSE(err) << c.file << ": " << err.Message();
      EXPECT_EQ(val.GetAttr("name").AsString(), "a");
    } else if (c.want.ends_with(": ")) {
      ASSERT_TRUE(err) << c.file;
      EXPECT_TRUE(err.Message().starts_with(c.want)) << c.file << ": " << err.Message();
      EXPECT_GT(err.Message().size(), c.want.size()) << c.file << ": the diagnostics follow";
    } else {
      EXPECT_EQ(err.Message(), c.want) << c.file;
    }
  }
  // Without texts of its own a reader gets the diagnostics alone.
  auto [val, err] = DecodeConfigFile(dir / "other.ozm", NameSpec());
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.Message().starts_with("decode: ")) << err.Message();
}

}  // namespace
}  // namespace helper
