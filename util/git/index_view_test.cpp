#include "util/git/index_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"
#include "util/git/testing/temp_repo.h"

namespace git {
namespace {

using testing::TempRepo;
using namespace std::string_view_literals;

// One entry as `git ls-files -s` gives it: mode, stage, path.
using Listed = std::tuple<uint32_t, uint32_t, std::string>;

std::vector<Listed> GitsList(const std::string& work) {
  std::vector<Listed> out;
  const std::string text = TempRepo::Git(work, {"ls-files", "-s", "-z"});
  for (const auto record : base::Split(text, '\0')) {
    if (record.empty()) continue;
    // "<mode> <object> <stage>\t<path>"
    const size_t tab = record.find('\t');
    const auto fields = base::Split(record.substr(0, tab), ' ');
    out.emplace_back(std::stoul(std::string(fields[0]), nullptr, 8), std::stoul(std::string(fields[2])),
                     std::string(record.substr(tab + 1)));
  }
  return out;
}

std::vector<Listed> ViewsList(const IndexView& view) {
  std::vector<Listed> out;
  for (size_t i = 0; i < view.size(); ++i) out.emplace_back(view.Mode(i), view.Stage(i), std::string(view.Path(i)));
  return out;
}

// Every folder on the way to a path ("a/", "a/b/"), and names beside them
// that hold nothing.
std::set<std::string> Prefixes(const std::vector<Listed>& list) {
  std::set<std::string> out = {"", "nothing/", "A/", "a/c/"};
  for (const auto& [mode, stage, path] : list) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      out.insert(path.substr(0, slash + 1));
      out.insert(path.substr(0, slash) + "-/");
      out.insert(path.substr(0, slash) + "x/");
    }
    out.insert(path + "/");
  }
  return out;
}

std::string Object(const std::string& work, const std::string& text) {
  const std::string file = work + "/../blob.txt";
  std::ofstream(file) << text;
  return std::string(base::TrimSpace(TempRepo::Git(work, {"hash-object", "-w", file})));
}

// The index git writes, in each of its forms, read for the same paths,
// modes and stages that git lists, and searched as git would be.
TEST(IndexViewTest, PathsModesAndStagesAsGitListsThem) {
  struct Case {
    const char* name;
    const char* init;                             // extra `git init` option; "" for none
    std::vector<std::vector<std::string>> steps;  // git runs; "{blob}", "{commit}" stand for objects
  } cases[] = {
      {"the second version", "", {}},
      {"the third version, an entry with more flags", "", {{"add", "-N", "later.txt"}}},
      {"the fourth version, names sharing their start", "", {{"update-index", "--index-version", "4"}}},
      {"submodules recorded",
       "",
       {{"update-index", "--add", "--cacheinfo", "160000,{commit},mods/one"},
        {"update-index", "--add", "--cacheinfo", "160000,{commit},two"}}},
      {"a name of 4095 bytes and more",
       "",
       {{"update-index", "--add", "--cacheinfo", "100644,{blob}," + std::string(4094, 'l') + "/x"},
        {"update-index", "--add", "--cacheinfo", "100644,{blob},long/" + std::string(5000, 'm')}}},
      {"the same, fourth version",
       "",
       {{"update-index", "--add", "--cacheinfo", "100644,{blob}," + std::string(4094, 'l') + "/x"},
        {"update-index", "--add", "--cacheinfo", "100644,{blob}," + std::string(4094, 'l') + "/y"},
        {"update-index", "--index-version", "4"}}},
      {"a merge's stages", "", {{"update-index", "--index-info"}}},
      {"a split index: added, deleted, replaced",
       "",
       {{"update-index", "--split-index"},
        {"update-index", "--add", "--cacheinfo", "100644,{blob},a/b/added.txt"},
        {"rm", "-q", "--cached", "a/b/f3.txt"},
        {"update-index", "--cacheinfo", "160000,{commit},a/b/f4.txt"},
        {"update-index", "--chmod=+x", "a/b/f5.txt"}}},
      {"a split index, fourth version",
       "",
       {{"update-index", "--split-index"},
        {"update-index", "--index-version", "4"},
        {"rm", "-q", "--cached", "a/f1.txt"},
        {"update-index", "--add", "--cacheinfo", "160000,{commit},a/sub"}}},
      {"objects named by SHA-256", "--object-format=sha256", {{"add", "-N", "later.txt"}}},
  };
  for (const auto& c : cases) {
    TempRepo scratch;
    const std::string work = base::files::Join(scratch.work(), "..", "case");
    std::vector<std::string> init = {"init", "-q"};
    if (*c.init != '\0') init.emplace_back(c.init);
    init.push_back(work);
    TempRepo::Git(scratch.work(), init);
    for (int d = 0; d < 3; ++d) {
      for (int f = 0; f < 10; ++f) {
        const std::string rel = std::string(d == 0 ? "a/" : d == 1 ? "a/b/" : "c/") + "f" + std::to_string(f) + ".txt";
        std::filesystem::create_directories(std::filesystem::path(work + "/" + rel).parent_path());
        std::ofstream(work + "/" + rel) << rel;
      }
    }
    std::ofstream(work + "/later.txt") << "later";
    TempRepo::Git(work, {"add", "a", "c"});
    TempRepo::Git(work, {"commit", "-q", "-m", "tree"});
    const std::string blob = Object(work, "blob\n");
    const std::string commit = std::string(base::TrimSpace(TempRepo::Git(work, {"rev-parse", "HEAD"})));
    for (auto step : c.steps) {
      for (auto& arg : step) {
        for (const auto& [mark, object] : {std::pair<std::string, std::string>{"{blob}", blob}, {"{commit}", commit}}) {
          if (const size_t at = arg.find(mark); at != std::string::npos) arg.replace(at, mark.size(), object);
        }
      }
      if (step.back() == "--index-info") {
        base::Command cmd;
        cmd.path = "sh";
        cmd.args = {"-c", "printf '100644 " + blob + " 1\\tboth.txt\\n100755 " + blob + " 2\\tboth.txt\\n100644 " +
                              blob + " 3\\tboth.txt\\n100644 " + blob +
                              " 3\\ta/b/theirs.txt\\n' | git update-index --index-info"};
        cmd.dir = work;
        ASSERT_FALSE(base::RunCommand(base::Background(), cmd).err) << c.name;
        continue;
      }
      TempRepo::Git(work, step);
    }
    if (std::string_view(c.name).find("split") != std::string_view::npos) {
      bool shared = false;
      for (const auto& e : std::filesystem::directory_iterator(work + "/.git")) {
        shared = shared || e.path().filename().string().starts_with("sharedindex.");
      }
      ASSERT_TRUE(shared) << c.name;
    }
    const std::string index_file = work + "/.git/index";
    auto [data, err] = base::files::ReadRegularFile(index_file, size_t{1} << 30);
    ASSERT_FALSE(err) << c.name;
    const IndexView view = IndexView::Parse(data, work + "/.git");
    const std::vector<Listed> want = GitsList(work);
    ASSERT_GT(want.size(), 20u) << c.name;
    EXPECT_EQ(ViewsList(view), want) << c.name;

    std::vector<std::string> gitlinks;
    for (const auto& [mode, stage, path] : want) {
      if (mode == 0160000 && stage == 0) gitlinks.push_back(path);
    }
    EXPECT_EQ(view.Gitlinks(), gitlinks) << c.name;
    for (const auto& prefix : Prefixes(want)) {
      bool holds = false, folded = false;
      for (const auto& [mode, stage, path] : want) {
        holds = holds || path.starts_with(prefix);
        folded = folded || base::ToLowerASCII(path).starts_with(base::ToLowerASCII(prefix));
      }
      EXPECT_EQ(view.HoldsBelow(prefix), holds) << c.name << ": " << prefix;
      EXPECT_EQ(view.HoldsBelow(base::ToUpperASCII(prefix), true), folded) << c.name << ": " << prefix;
    }
  }
}

// What git cannot read as an index gives no entries, and a cut one never
// some of them: cut anywhere, the view holds all the entries or none.
TEST(IndexViewTest, WhatIsNoIndexGivesNothing) {
  TempRepo repo;
  for (int f = 0; f < 12; ++f) repo.Write("d" + std::to_string(f % 3) + "/f" + std::to_string(f), "x");
  repo.Git({"add", "."});
  for (const char* version : {"2", "4"}) {
    repo.Git({"update-index", "--index-version", version});
    auto [data, err] = base::files::ReadRegularFile(repo.work() + "/.git/index");
    ASSERT_FALSE(err);
    const size_t full = IndexView::Parse(data, repo.work() + "/.git").size();
    ASSERT_EQ(full, 13u);
    for (size_t cut = 0; cut < data.size(); ++cut) {
      const size_t got = IndexView::Parse(std::string_view(data).substr(0, cut), repo.work() + "/.git").size();
      EXPECT_TRUE(got == 0 || got == full) << version << " cut at " << cut;
    }
    // A name's length that the flags do not give, a version git does not write.
    for (auto [at, byte] : {std::pair<size_t, char>{12 + 61, 3}, std::pair<size_t, char>{7, 5}}) {
      std::string bad = data;
      bad[at] = byte;
      EXPECT_EQ(IndexView::Parse(bad, repo.work() + "/.git").size(), 0u) << version << " at " << at;
    }
  }
  for (const std::string_view text : {""sv, "DIRC"sv, "DIRC\0\0\0\2\0\0\0\1"sv, "DIRC\0\0\0\2\0\0\0\0"sv,
                                      "not an index at all, longer than a header"sv}) {
    EXPECT_EQ(IndexView::Parse(text, "").size(), 0u) << text;
  }
}

// The file is read once for each state of it, whatever path names it; what
// git writes anew is read again.
TEST(IndexViewTest, ReadOnceForEachStateOfTheFile) {
  TempRepo repo;
  const std::string index_file = repo.work() + "/.git/index";
  const size_t before = IndexFileReads();
  const auto first = ReadIndexView(index_file);
  EXPECT_EQ(IndexFileReads(), before + 1);
  EXPECT_EQ(ReadIndexView(index_file), first);
  EXPECT_EQ(ReadIndexView(repo.work() + "/./.git/../.git/index"), first);
  EXPECT_EQ(IndexFileReads(), before + 1);

  repo.Write("more.txt", "x");
  repo.Git({"add", "more.txt"});
  const auto second = ReadIndexView(index_file);
  EXPECT_EQ(IndexFileReads(), before + 2);
  EXPECT_TRUE(second->HoldsBelow("more.txt"));
  EXPECT_FALSE(first->HoldsBelow("more.txt"));

  // Nothing to read: nothing read.
  EXPECT_EQ(ReadIndexView(repo.work() + "/.git/no-index")->size(), 0u);
  EXPECT_EQ(ReadIndexView(repo.work())->size(), 0u);
  EXPECT_EQ(IndexFileReads(), before + 2);
}

}  // namespace
}  // namespace git
