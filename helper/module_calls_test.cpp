/*
 * Tests the walk over module calls on a tree held in memory: FakeTree stands in for the
 * configuration inspector, so no module directory has to exist on disk. One table holds trees that
 * are followed to the end, another those that are refused, with the whole error text, and a last
 * one fixes which sources count as local paths. FakeTree also records the directories it was asked
 * for, which shows whether a module was inspected twice.
 */
#include "helper/module_calls.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace helper {
namespace {

using Dirs = std::vector<std::string>;

// A tree of modules by directory below /w: each with its calls (name to
// source), all in its main.zn, one a line.
struct FakeTree {
  std::map<std::string, std::map<std::string, std::string>> modules;
  Dirs inspected;

  // The function returned holds a pointer to this tree, so the tree must stay in place for as long
  // as it is called.
  ModuleInspector Inspector() {
    return [this](const std::string& dir) -> base::Result<std::shared_ptr<znconfig::Module>> {
      // Noted before the lookup, so a directory that is not in the tree counts as inspected too.
      inspected.push_back(dir);
      auto it = modules.find(dir);
      if (it == modules.end()) return base::Error::New("no such directory");
      auto mod = std::make_shared<znconfig::Module>();
      int line = 0;
      for (const auto& [name, source] : it->second) {
        znconfig::ModuleCall call;
        call.Name = name;
        call.Source = source;
        call.Pos = {dir + "/main.zn", ++line};
        mod->ModuleCalls[name] = call;
      }
      return mod;
    };
  }
};

TEST(FollowLocalModuleCallsTest, ReachesEveryCalledDirectoryOnce) {
  struct Case {
    const char* name;
    std::map<std::string, std::map<std::string, std::string>> modules;
    Dirs starts;
    Dirs want;
  };
  // In the third case ../util/ seen from shared/lib becomes shared/util, without its trailing
  // slash, and acme/net/aws is passed over as no local path. In the cycle, a and b are starts and
  // ../ from a is the root, so only b/c is new.
  const Case cases[] = {
      {"no calls", {{"/w/modules/app", {}}}, {"modules/app"}, {}},
      {"a module beside the root's",
       {{"/w/modules/app", {{"lib", "../../shared/lib"}}}, {"/w/shared/lib", {}}},
       {"./modules/app"},
       {"shared/lib"}},
      {"calls of the called modules, to the end",
       {{"/w/modules/app", {{"lib", "../../shared/lib"}, {"reg", "acme/net/aws"}}},
        {"/w/shared/lib", {{"util", "../util/"}}},
        {"/w/shared/util", {}}},
       {"modules/app"},
       {"shared/lib", "shared/util"}},
      // A cycle, a call back to the root and one to a start end there.
      {"cycles and the root",
       {{"/w/a", {{"b", "../b"}, {"root", "../"}}}, {"/w/b", {{"a", "../a"}, {"c", "./c"}}}, {"/w/b/c", {}}},
       {"a", "b"},
       {"b/c"}},
  };
  for (const auto& c : cases) {
    FakeTree tree{c.modules, {}};
    auto [got, err] = FollowLocalModuleCalls(tree.Inspector(), "/w", c.starts);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(got, c.want) << c.name;
    // Each module is read once.
    std::set<std::string> once(tree.inspected.begin(), tree.inspected.end());
    // A set drops repeats, so equal sizes mean that no directory was inspected twice.
    EXPECT_EQ(once.size(), tree.inspected.size()) << c.name;
  }
}

TEST(FollowLocalModuleCallsTest, RefusalsNameTheCallAndItsFile) {
  struct Case {
    const char* name;
    std::map<std::string, std::map<std::string, std::string>> modules;
    std::string want;
    bool leaves;  // the refusal of a call that leaves, which the user mends by moving the module
  };
  // From modules/app, ../../../a climbs to ../a, outside /w. In the second case shared/lib/y is
  // not in the tree and its inspection fails, yet the error names only the call that leaves, which
  // takes precedence. With several, out comes before the calls of shared/lib because modules are
  // handled in the order reached.
  const Case cases[] = {
      {"climbs out",
       {{"/w/modules/app", {{"lib", "../../../outside/lib"}}}},
       "the module call \"lib\" in modules/app/main.zn, line 1, has the source \"../../../outside/lib\", which "
       "leads outside the current working directory",
       true},
      {"climbs out a level deeper",
       {{"/w/modules/app", {{"lib", "../../shared/lib"}}}, {"/w/shared/lib", {{"x", "./y"}, {"z", "../../../z"}}}},
       "the module call \"z\" in shared/lib/main.zn, line 2, has the source \"../../../z\", which leads outside the "
       "current working directory",
       true},
      // Every call that leaves is named at once, the called module's too,
      // in the order the modules are reached.
      {"several climb out, in several modules",
       {{"/w/modules/app", {{"lib", "../../shared/lib"}, {"out", "../../../a"}}},
        {"/w/shared/lib", {{"abs", "/opt/x"}, {"z", "../../../z"}}}},
       "3 module calls lead outside the current working directory:\n"
       "  \u2022 the module call \"out\" in modules/app/main.zn, line 2, has the source \"../../../a\"\n"
       "  \u2022 the module call \"abs\" in shared/lib/main.zn, line 1, has the source \"/opt/x\"\n"
       "  \u2022 the module call \"z\" in shared/lib/main.zn, line 2, has the source \"../../../z\"",
       true},
      {"an absolute path",
       {{"/w/modules/app", {{"abs", "/opt/modules/x"}}}},
       "the module call \"abs\" in modules/app/main.zn, line 1, has the source \"/opt/modules/x\", which leads "
       "outside the current working directory",
       true},
      {"a called module that cannot be read",
       {{"/w/modules/app", {{"gone", "../gone"}}}},
       "error inspecting the module in modules/gone, called from modules/app/main.zn: no such directory",
       false},
      {"a start that cannot be read", {}, "error inspecting the module in modules/app: no such directory", false},
  };
  for (const auto& c : cases) {
    FakeTree tree{c.modules, {}};
    auto [got, err] = FollowLocalModuleCalls(tree.Inspector(), "/w", {"modules/app"});
    EXPECT_EQ(err.Message(), c.want) << c.name;
    EXPECT_EQ(base::Is(err, ErrCallLeavesWorkingDir), c.leaves) << c.name;
    // A refusal gives no partial list, even where shared/lib had already been found.
    EXPECT_TRUE(got.empty()) << c.name;
  }
}

TEST(IsLocalModuleSourceTest, OnlyPathsOfThisMachine) {
  struct Case {
    const char* source;
    bool local;
  };
  // The slash is part of the prefix: .. and ..notes/x lack it and do not count, while ./ alone
  // does.
  const Case cases[] = {
      {"./x", true},
      {"../x", true},
      {"/opt/x", true},
      {"./", true},
      {"..", false},
      {".", false},
      {"x", false},
      {"modules/x", false},
      {"..notes/x", false},
      {".\\x", false},
      {"", false},
      {"acme/net/aws", false},
      {"git::https://h/x.git", false},
      {"s3::https://b/x.zip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalModuleSource(c.source), c.local) << c.source;
}

}  // namespace
}  // namespace helper
