#include <gtest/gtest.h>

#include "libs/zarnith-exec/znexec/testing/testutil.h"

namespace znexec {
namespace {

using testing::Fixture;
using testing::Vars;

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
  // The third run is the forced detection; the two before it are the first detection and the
  // validate.
  EXPECT_EQ(f.Runs().size(), 3u);
}

// The list of runs shows which path was taken: a second `version` run means that the JSON answer
// had a syntax error. A wrong field type and a malformed version must fail after one run.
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
    // The provider is looked for only on success, as a failed detection returns none.
    if (!r.err) {
      EXPECT_EQ(r.providers.at("example/null").String(), "2.1.2");
    }
  }
}

// With no shared cache the error is kept nowhere, so the second validate detects again. The exit
// status also rules out the plain text run, and validate itself is never started.
TEST(Version, FailedDetectionIsNotCached) {
  Fixture f({{"FAKE_VERSION_JSON_STDOUT", "x"}, {"FAKE_VERSION_JSON_EXIT", "3"}});
  EXPECT_EQ(f.tf->Validate(kCtx).err.Message(), "zarnith validate -json was added in 0.12.0: exit status 3\n");
  EXPECT_EQ(f.tf->Validate(kCtx).err.Message(), "zarnith validate -json was added in 0.12.0: exit status 3\n");
  EXPECT_EQ(f.Runs(), (std::vector<std::string>{"version -json", "version -json"}));
}

// Two drivers of one run, as a program that makes a driver per operation
// has them: the second gates with the first one's detection and runs only
// its own command.
TEST(SharedVersionCache, DriversOfOneRunShareOneDetection) {
  auto cache = std::make_shared<VersionCache>();
  Fixture a({{"FAKE_VERSION", "1.9.0"}});
  Fixture b({{"FAKE_VERSION", "1.9.0"}});
  a.tf->SetVersionCache(cache);
  b.tf->SetVersionCache(cache);
  (void)a.tf->Validate(kCtx);
  (void)b.tf->Validate(kCtx);
  EXPECT_EQ(a.Runs(), (std::vector<std::string>{"version -json", "validate -no-color -json"}));
  EXPECT_EQ(b.Runs(), (std::vector<std::string>{"validate -no-color -json"}));
  EXPECT_EQ(cache->Detections(), 1);
  // Each driver still applies its own command's gate to that version.
  EXPECT_EQ(b.tf->QueryJSON(kCtx, [](const NextMessage&) { return true; }).Message(),
            "zarnith query -json was added in 1.14.0: unexpected version 1.9.0 (min: 1.14.0, max: -)");
  // Still one run: the gate refused the query from the cached version without starting the tool.
  EXPECT_EQ(b.Runs().size(), 1u);
  // A query that skips the cache asks the tool again, for every driver.
  Fixture c({{"FAKE_VERSION", "1.9.0"}});
  // The forced query replaces the shared entry, which brings the count to 2; the driver made after
  // it then gets by without a run.
  c.tf->SetVersionCache(cache);
  EXPECT_EQ(c.tf->Version(kCtx, true).version->String(), "1.9.0");
  EXPECT_EQ(cache->Detections(), 2);
  Fixture d;
  d.tf->SetVersionCache(cache);
  EXPECT_EQ(d.tf->Version(kCtx, false).version->String(), "1.9.0");
  EXPECT_EQ(d.Runs(), std::vector<std::string>{});
}

// The first driver's exit status 3 is stored with the entry, so the second reports the same
// message without having run anything.
TEST(SharedVersionCache, ErrorsAreSharedUnlessTheCallerGaveUp) {
  auto cache = std::make_shared<VersionCache>();
  const Vars failing{{"FAKE_VERSION_JSON_STDOUT", "x"}, {"FAKE_VERSION_JSON_EXIT", "3"}};
  Fixture a(failing), b(failing);
  a.tf->SetVersionCache(cache);
  b.tf->SetVersionCache(cache);
  const std::string want = "zarnith validate -json was added in 0.12.0: exit status 3\n";
  EXPECT_EQ(a.tf->Validate(kCtx).err.Message(), want);
  EXPECT_EQ(b.tf->Validate(kCtx).err.Message(), want);
  EXPECT_EQ(a.Runs(), std::vector<std::string>{"version -json"});
  EXPECT_EQ(b.Runs(), std::vector<std::string>{});

  // A detection whose context had ended tells nothing of the tool: the next
  // driver detects for itself.
  auto fresh = std::make_shared<VersionCache>();
  Fixture c, e;
  c.tf->SetVersionCache(fresh);
  e.tf->SetVersionCache(fresh);
  // The context is cancelled before the query, so the detection fails while the context has ended,
  // and that result must not be stored.
  auto [cancelled, cancel] = base::WithCancel(kCtx);
  cancel();
  EXPECT_TRUE(c.tf->Version(cancelled, false).err);
  EXPECT_EQ(e.tf->Version(kCtx, false).version->String(), "1.9.0");
  EXPECT_EQ(e.Runs(), std::vector<std::string>{"version -json"});
}

// A copy has the same content but is a different file, so its key differs and the second driver
// must detect for itself.
TEST(SharedVersionCache, OneEntryPerBinary) {
  auto cache = std::make_shared<VersionCache>();
  Fixture a;
  const std::string copy = a.dir / "other-zarnith";
  std::filesystem::copy_file(testing::FakeTool(), copy);
  Fixture b({}, copy);
  a.tf->SetVersionCache(cache);
  b.tf->SetVersionCache(cache);
  EXPECT_FALSE(a.tf->Version(kCtx, false).err);
  EXPECT_FALSE(b.tf->Version(kCtx, false).err);
  EXPECT_EQ(b.Runs(), std::vector<std::string>{"version -json"});
  EXPECT_EQ(cache->Detections(), 2);
}

// Drivers that gate at the same moment wait for one detection.
TEST(SharedVersionCache, ConcurrentDriversRunOneDetection) {
  auto cache = std::make_shared<VersionCache>();
  std::vector<std::unique_ptr<Fixture>> fixtures;
  for (int i = 0; i < 6; ++i) {
    // The delay keeps the first detection open long enough for the other threads to arrive while
    // it runs.
    fixtures.push_back(std::make_unique<Fixture>(Vars{{"FAKE_VERSION_JSON_SLEEP", "0.2"}}));
    fixtures.back()->tf->SetVersionCache(cache);
  }
  // Threads are joined inside the watchdog, so a deadlock between the cache's locks ends the test
  // instead of blocking it.
  testing::WithinSeconds(30, [&] {
    std::vector<std::thread> threads;
    for (auto& f : fixtures) {
      threads.emplace_back([&f] { EXPECT_FALSE(f->tf->Version(kCtx, false).err); });
    }
    for (auto& t : threads) t.join();
  });
  EXPECT_EQ(cache->Detections(), 1);
  // Which driver gets to detect is up to scheduling, so only the sum over the six is fixed.
  size_t runs = 0;
  for (auto& f : fixtures) runs += f->Runs().size();
  EXPECT_EQ(runs, 1u);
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
  // Version and providers are joined into one string, so a missing or surplus provider fails the
  // comparison as well.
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
