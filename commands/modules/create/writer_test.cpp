// The modularized configuration as written, compared file for file with the
// expected trees in testdata/golden (ZN_UPDATE_GOLDEN=1 rewrites them).
#include <sys/stat.h>

#include <functional>
#include <set>

#include "commands/modules/create/testing/workdir.h"
#include "version/app_version.h"

namespace modcreate {
namespace {

using testing::Snapshot;
using testing::Workdir;
using testing::WriteText;
namespace fs = std::filesystem;

// The expected tree with the program's version put in.
std::map<std::string, std::string> Golden(const fs::path& dir) {
  auto want = Snapshot(dir);
  for (auto& [path, text] : want) {
    for (size_t at; (at = text.find("@VERSION@")) != std::string::npos;) {
      text.replace(at, 9, appversion::Get().Version);
    }
  }
  return want;
}

void ExpectGolden(const std::string& name, const fs::path& out) {
  const fs::path golden = fs::current_path() / "testdata/golden" / name;
  if (std::getenv("ZN_UPDATE_GOLDEN")) {
    fs::remove_all(golden);
    fs::create_directories(golden);
    fs::copy(out, golden, fs::copy_options::recursive);
    const std::string by = "by zn-migrate " + appversion::Get().Version + " ";
    for (const auto& [path, text] : Snapshot(golden)) {
      if (text.find(by) == std::string::npos || fs::is_symlink(golden / path)) continue;
      std::string t = text;
      t.replace(t.find(by), by.size(), "by zn-migrate @VERSION@ ");
      WriteText(golden / path, t);
    }
  }
  auto got = Snapshot(out);
  auto want = Golden(golden);
  for (const auto& [path, text] : want) {
    auto it = got.find(path);
    if (it == got.end()) {
      ADD_FAILURE() << name << ": missing " << path;
      continue;
    }
    EXPECT_EQ(it->second, text) << name << ": " << path;
  }
  for (const auto& [path, text] : got) {
    EXPECT_TRUE(want.count(path)) << name << ": unexpected " << path << "\n" << text;
  }
}

struct GoldenCase {
  std::string root;
  std::vector<std::string> args;
};

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

// `full`: variables in one file, outputs with and without description and
// sensitivity, a default and an aliased provider, a local module, a cloud
// block with workspace tags in its own file. `tricky`: two root files with
// `zarnith` blocks, the cloud block in the second block of its file and a
// "*/" in its text, no variables.
TEST_P(GoldenTest, WritesTheExpectedTree) {
  const GoldenCase& gc = GetParam();
  // The golden trees are found from the test's source directory.
  const fs::path src = fs::current_path();
  Workdir w(gc.root);
  const auto rootBefore = Snapshot(w.dir());
  ASSERT_EQ(w.Run(gc.args), 0) << w.ui().Text() << w.log();
  fs::path out = w.dir() / kModularizedConfigDir;
  {
    fs::path keep = fs::current_path();
    fs::current_path(src);
    ExpectGolden(gc.root, out);
    fs::current_path(keep);
  }
  // The user's own files are left as they were.
  auto rootAfter = Snapshot(w.dir());
  for (auto it = rootAfter.begin(); it != rootAfter.end();) {
    it = it->first.starts_with(kModularizedConfigDir) ? rootAfter.erase(it) : std::next(it);
  }
  EXPECT_EQ(rootAfter, rootBefore);
  EXPECT_NE(w.ui().Text("output").find("Successfully generated modularized configuration in modularized_config"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Roots, GoldenTest,
                         ::testing::Values(GoldenCase{"full", {}}, GoldenCase{"tricky", {}}),
                         [](const auto& info) { return info.param.root; });

// A linked file, a root file or one of a module, is copied by the content of
// the regular file it leads to inside the working directory, so that the
// child stands on its own; the rewrite of the back-end file changes only
// the child's copy.
TEST(WriterTest, LinkedFilesAreCopiedByContent) {
  Workdir w("full");
  fs::create_directories(w.dir() / "shared");
  const std::string cloud = [&] {
    std::ifstream in(w.dir() / "zarnith.zn");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  fs::rename(w.dir() / "zarnith.zn", w.dir() / "shared/zarnith.zn");
  fs::create_symlink("shared/zarnith.zn", w.dir() / "zarnith.zn");
  fs::rename(w.dir() / "modules/vpc/main.zn", w.dir() / "shared/vpc.zn");
  fs::create_symlink("../../shared/vpc.zn", w.dir() / "modules/vpc/main.zn");

  ASSERT_EQ(w.Run(), 0) << w.ui().Text() << w.log();

  const fs::path child = w.dir() / kModularizedConfigDir / kChildDir;
  auto files = Snapshot(child);
  for (const char* copy : {"zarnith.zn", "modules/vpc/main.zn"}) {
    EXPECT_FALSE(fs::is_symlink(child / copy)) << copy;
  }
  EXPECT_EQ(files["modules/vpc/main.zn"], "output \"id\" {\n  value = \"vpc-1\"\n}\n");
  EXPECT_NE(files["zarnith.zn"].find("/* The cloud/backend block is commented out"), std::string::npos);
  EXPECT_EQ(Snapshot(w.dir() / "shared")["zarnith.zn"], cloud) << "the user's file stays as it was";
}

// A link that leads out of the working directory, or to anything but a
// regular file, is refused by its name before anything is written.
TEST(WriterTest, LinksThatCannotBeCopiedAreRefusedFirst) {
  struct Case {
    const char* name;
    std::function<void(Workdir&)> plant;
    std::string shown;
  };
  const Case cases[] = {
      {"a root file out of the working directory",
       [](Workdir& w) {
         WriteText(w.scratch() / "elsewhere/extra.zn", "locals {\n  x = 1\n}\n");
         fs::create_symlink(w.scratch() / "elsewhere/extra.zn", w.dir() / "extra.zn");
       },
       "Failed to copy Zarnith files: extra.zn is a link to @SCRATCH@/elsewhere/extra.zn, outside the working "
       "directory"},
      {"a module file out of the working directory",
       [](Workdir& w) {
         WriteText(w.scratch() / "elsewhere/notes.md", "notes");
         fs::create_symlink("../../../elsewhere/notes.md", w.dir() / "modules/vpc/notes.md");
       },
       "Failed to copy local module directories: modules/vpc/notes.md is a link to ../../../elsewhere/notes.md, "
       "outside the working directory"},
      {"a module file that leads up the tree", [](Workdir& w) { fs::create_symlink("..", w.dir() / "modules/vpc/up"); },
       "Failed to copy local module directories: modules/vpc/up is a link to .., which is not a regular file"},
  };
  for (const auto& c : cases) {
    Workdir w("full");
    c.plant(w);
    std::string shown = c.shown;
    if (auto at = shown.find("@SCRATCH@"); at != std::string::npos) shown.replace(at, 9, w.scratch().string());
    const auto before = Snapshot(w.dir());
    EXPECT_EQ(w.Run(), 1) << c.name;
    EXPECT_NE(w.ui().Text("error").find(shown), std::string::npos) << c.name << "\n" << w.ui().Text();
    EXPECT_EQ(Snapshot(w.dir()), before) << c.name << ": nothing is written";
  }
}

// A JSON-syntax root file is part of the root: its resources and outputs
// reach the child with the native files, so every output the new root
// re-exports is one the child declares.
TEST(WriterTest, JsonSyntaxRootFilesGoToTheChild) {
  Workdir w("full");
  const std::string json =
      "{\n  \"resource\": {\"null_resource\": {\"extra\": {}}},\n"
      "  \"output\": {\"extra_id\": {\"value\": \"${null_resource.extra.id}\"}}\n}\n";
  WriteText(w.dir() / "extra.zn.json", json);
  WriteText(w.dir() / "notes.json", "{}\n");  // not a configuration file

  ASSERT_EQ(w.Run(), 0) << w.ui().Text() << w.log();

  const fs::path out = w.dir() / kModularizedConfigDir;
  auto child = Snapshot(out / kChildDir);
  EXPECT_EQ(child["extra.zn.json"], json);
  EXPECT_FALSE(child.count("notes.json"));
  EXPECT_NE(Snapshot(out)["outputs.zn"].find("module.zarnith_module.extra_id"), std::string::npos);
}

// A module folder holding something that is not a file stops the copy
// midway: no part of `modularized_config` is left for the user or the next
// run to take for the modularized configuration.
TEST(WriterTest, AFailureMidwayLeavesNoFolder) {
  Workdir w("full");
  ASSERT_EQ(mkfifo((w.dir() / "modules/vpc/pipe").c_str(), 0644), 0);
  std::set<std::string> before;
  for (const auto& e : fs::directory_iterator(w.dir())) before.insert(e.path().filename().string());

  EXPECT_EQ(w.Run(), 1) << w.ui().Text() << w.log();

  EXPECT_NE(w.ui().Text().find("Failed to copy local module directories"), std::string::npos) << w.ui().Text();
  std::set<std::string> after;
  for (const auto& e : fs::directory_iterator(w.dir())) after.insert(e.path().filename().string());
  EXPECT_EQ(after, before);
}

// The folder is written whole by a writer that reports none of its own
// failures: the step reports each failure once, by what failed, the
// writer's own (its folder's parent gone before it could stage there) as
// the folder structure's and an action's under the action's text.
TEST(WriterTest, EachFailureIsReportedOnceByWhatFailed) {
  // The real writer, given the folder below a parent that is not there.
  struct LostParent : sys::fileUtil {
    using fileUtil::fileUtil;
    base::Error StageDirectoriesWhole(const std::vector<std::string>& paths, const sys::FillStaged& fill) override {
      std::vector<std::string> moved;
      for (const auto& p : paths) moved.push_back(base::files::Join("gone", p));
      return fileUtil::StageDirectoriesWhole(moved, fill);
    }
  };
  struct Case {
    const char* name;
    bool lostParent;
    std::function<void(Workdir&)> plant;
    std::string shown, notShown;
  };
  const Case cases[] = {
      {"the writer's own failure", true, [](Workdir&) {},
       "Failed to create module folder structure: ", "Failed to copy"},
      {"an action's failure", false,
       [](Workdir& w) { ASSERT_EQ(mkfifo((w.dir() / "modules/vpc/pipe").c_str(), 0644), 0); },
       "Failed to copy local module directories", "Failed to create module folder structure"},
  };
  for (const auto& c : cases) {
    Workdir w("full");
    c.plant(w);
    if (c.lostParent) w.adjust = [](Services& s) { s.fileUtil = std::make_shared<LostParent>(); };
    EXPECT_EQ(w.Run(), 1) << c.name << "\n" << w.ui().Text();
    const std::string errors = w.ui().Text("error");
    // Once as the step's message (the run's closing line repeats it in
    // lower case).
    size_t count = 0;
    for (size_t at = errors.find(c.shown); at != std::string::npos; at = errors.find(c.shown, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << c.name << "\n" << errors;
    EXPECT_EQ(errors.find(c.notShown), std::string::npos) << c.name << "\n" << errors;
  }
}

TEST(WriterTest, LineCommentsWhenTheBlockTextWouldEndABlockComment) {
  auto toks = BackendComment("cloud {\n  # a */ b\n}\n", "1.2.3");
  std::string text = toks.Bytes();
  EXPECT_EQ(text.find("/*"), std::string::npos) << text;
  EXPECT_NE(text.find("# The cloud/backend block is commented out by zn-migrate 1.2.3 during modularization.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("# cloud {\n#   # a */ b\n# }\n"), std::string::npos) << text;
  EXPECT_NE(text.find("replicated in the backend.zn file"), std::string::npos) << text;

  std::string plain = BackendComment("cloud {}\n", "1.2.3").Bytes();
  EXPECT_TRUE(plain.starts_with("\n/* The cloud/backend block")) << plain;
  EXPECT_TRUE(plain.ends_with("cloud {}\n\n*/\n\n")) << plain;
}

}  // namespace
}  // namespace modcreate
