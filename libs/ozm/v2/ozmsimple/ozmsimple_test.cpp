/*
 * Checks how the suffix selects the syntax, which stage's errors are returned, and how reading
 * failures are worded. Most cases decode in-memory text under an invented file name; only the last
 * test reads from disk, by paths relative to the working directory.
 */
#include "libs/ozm/v2/ozmsimple/ozmsimple.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "libs/ozm/v2/diagnostic.h"

namespace ozmsimple {
namespace {

struct Module {
  std::string source;
  std::vector<std::string> outputs;
  ZN_FIELDS(Module, ZN_FIELD(source, "ozm:\"source\""), ZN_FIELD(outputs, "ozm:\"outputs,optional\""))
};

struct Counter {
  int count = 0;
  ZN_FIELDS(Counter, ZN_FIELD(count, "ozm:\"count\""))
};

TEST(DecodeTest, SyntaxBySuffix) {
  Counter c;
  EXPECT_FALSE(Decode("dir/X.OZM", "count = 4\n", nullptr, &c));
  EXPECT_EQ(c.count, 4);
  EXPECT_FALSE(Decode("x.Json", R"({"count": 5})", nullptr, &c));
  EXPECT_EQ(c.count, 5);

  struct Case {
    const char* name;
    const char* suffix;
  };
  // Only the last suffix counts, so "a.json.bak" is not JSON. In "conf.ozm/main" the full stop
  // belongs to the directory, which leaves no suffix at all.
  const Case cases[] = {{"a.json.bak", ".bak"}, {"conf.ozm/main", ""}, {"plain", ""}};
  for (const auto& cs : cases) {
    base::Error err = Decode(cs.name, "count = 1\n", nullptr, &c);
    ASSERT_TRUE(err) << cs.name;
    EXPECT_EQ(err.Message(), std::string("Unsupported file format; Cannot read from ") + cs.name +
                                 ": unrecognized file format suffix \"" + cs.suffix + "\".");
    // The error must still carry its diagnostics, not just the joined message.
    const auto* de = base::As<ozm::DiagnosticsError>(err);
    ASSERT_TRUE(de);
    EXPECT_EQ(de->Diags().size(), 1u);
  }
}

TEST(DecodeTest, FirstFailingStage) {
  Counter c;
  base::Error parse = Decode("a.ozm", "count = \n", nullptr, &c);
  ASSERT_TRUE(parse);
  EXPECT_TRUE(base::As<ozm::DiagnosticsError>(parse)->Diags().HasErrors());

  // Two separate errors: a bool does not convert to the number that count needs, and "other" is no
  // field of Counter. Getting both shows that decoding goes on after the first.
  base::Error decode = Decode("a.ozm", "count = true\nother = 1\n", nullptr, &c);
  ASSERT_TRUE(decode);
  const auto& diags = base::As<ozm::DiagnosticsError>(decode)->Diags();
  ASSERT_EQ(diags.size(), 2u) << diags.Error();
  for (const auto& d : diags) EXPECT_EQ(d.Severity, ozm::DiagError);
}

TEST(DecodeFileTest, RealFileMissingFileAndDirectory) {
  Module m;
  ASSERT_FALSE(DecodeFile("testdata/module.json", nullptr, &m));
  EXPECT_EQ(m.source, "./modules/network");
  EXPECT_EQ(m.outputs, (std::vector<std::string>{"vpc_id", "subnet_ids"}));

  base::Error missing = DecodeFile("testdata/absent.ozm", nullptr, &m);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.Message(),
            "Configuration file not found; The configuration file testdata/absent.ozm does not exist.");

  // A directory exists, so this takes the general reading failure and not the "not found" branch.
  // Only the start of the message is compared, which leaves the reason's wording open.
  base::Error dir = DecodeFile("testdata", nullptr, &m);
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir.Message().starts_with("Failed to read configuration; Can't read testdata: ")) << dir.Message();
}

}  // namespace
}  // namespace ozmsimple
