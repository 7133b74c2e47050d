#include <gtest/gtest.h>

#include "libs/zarnith-exec/znexec/testing/testutil.h"

namespace znexec {
namespace {

using testing::Fixture;

const base::Context kCtx;

TEST(Version, DetectedOncePerDriver) {
  Fixture f({{"FAKE_VERSION", "1.9.0"}});
  auto [v, providers, err] = f.tf->Version(kCtx, false);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v->String(), "1.9.0");
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers.at("example/null").String(), "2.1.2");
  // Later gates use the cache.
  // Only the runs they make matter here, not what the stand-in answers.
  (void)f.tf->Validate(kCtx);
  EXPECT_FALSE(f.tf->Version(kCtx, false).err);
  EXPECT_EQ(f.Runs(), (std::vector<std::string>{"version -json", "validate -no-color -json"}));
  // Skipping the cache asks again.
  f.tf->Version(kCtx, true);
  EXPECT_EQ(f.Runs().size(), 3u);
}

TEST(Version, Detection) {
  struct Case {
    std::string name;
    std::string mode;
    std::string version;
    std::vector<std::string> runs;
    std::string want;  // the version, or the error
  };
  const Case cases[] = {
      {"json", "json", "1.6.0", {"version -json"}, "1.6.0"},
      {"plain text", "plain", "0.11.14", {"version -json", "version"}, "0.11.14"},
      {"empty output is not JSON", "empty", "0.11.14", {"version -json", "version"}, "0.11.14"},
      {"JSON of the wrong shape", "badtype", "", {"version -json"},
       "cannot decode a number into field zarnith_version of VersionOutput (a string)"},
      {"unparsable version", "json", "1.x", {"version -json"},
       "unable to parse version \"1.x\": malformed version: 1.x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({{"FAKE_VERSION_MODE", c.mode}, {"FAKE_VERSION", c.version}});
    auto r = f.tf->Version(kCtx, false);
    EXPECT_EQ(r.err ? r.err.Message() : r.version->String(), c.want);
    EXPECT_EQ(f.Runs(), c.runs);
    if (!r.err) {
      EXPECT_EQ(r.providers.at("example/null").String(), "2.1.2");
    }
  }
}

TEST(Version, FailedDetectionIsNotCached) {
  Fixture f({{"FAKE_VERSION_JSON_STDOUT", "x"}, {"FAKE_VERSION_JSON_EXIT", "3"}});
  EXPECT_EQ(f.tf->Validate(kCtx).err.Message(), "zarnith validate -json was added in 0.12.0: exit status 3\n");
  EXPECT_EQ(f.tf->Validate(kCtx).err.Message(), "zarnith validate -json was added in 0.12.0: exit status 3\n");
  EXPECT_EQ(f.Runs(), (std::vector<std::string>{"version -json", "version -json"}));
}

TEST(ParsePlaintextVersionOutput, Texts) {
  struct Case {
    std::string text;
    std::string want;  // "tool provider=version ..." or the error
  };
  const Case cases[] = {
      {"Zarnith v0.11.14\n+ provider.example/null v2.1.2\n", "0.11.14 example/null=2.1.2"},
      {"  Zarnith 1.0.0-beta.2\non linux\n+ provider example/a 1.0.0\n+ provider.example/a v1.1.0",
       "1.0.0-beta.2 example/a=1.1.0"},
      {"Zarnith v1.5.7\n", "1.5.7"},
      {"Something else 1.0.0\n", "unexpected number of version matches 0 for Something else 1.0.0"},
      {"Zarnith v99999999999999999999.0",
       "unable to parse version \"99999999999999999999.0\": error parsing version: strconv.ParseInt: parsing "
       "\"99999999999999999999\": value out of range"},
  };
  for (const auto& c : cases) {
    auto r = ParsePlaintextVersionOutput(c.text);
    std::string got;
    if (r.err) {
      got = r.err.Message();
    } else {
      got = r.version->String();
      for (const auto& [addr, v] : r.providers) got += " " + addr + "=" + v.String();
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

}  // namespace
}  // namespace znexec
