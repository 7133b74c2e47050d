#include "util/git/door.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "libs/base/os/files.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "util/git/config_files.h"

namespace git {
namespace {

namespace fs = std::filesystem;

// A home of its own with the given ~/.gitconfig ("" for none), no system
// configuration, and a folder to run in; each test's folder is new, so the
// door's kept answers of other tests do not reach it.
class DoorTest : public ::testing::Test {
 protected:
  void Home(const std::string& gitconfig) {
    if (!gitconfig.empty()) std::ofstream(scratch_ / "home/.gitconfig") << gitconfig;
  }
  std::string Dir(const std::string& name) { return scratch_.Write(name + "/"); }
  // A `git` first on the PATH that notes each run in `log`, then waits
  // `sleep` seconds, then runs the real one.
  void WrapGit(const std::string& sleep = "0") {
    auto [real, err] = base::LookPath("git");
    ASSERT_FALSE(err);
    const std::string script = scratch_.Write(
        "bin/git", "#!/bin/sh\necho \"$*\" >> " + Log() + "\nsleep " + sleep + "\nexec " + real + " \"$@\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    path_.emplace("PATH", (scratch_ / "bin:" + std::string(getenv("PATH"))).c_str());
  }
  std::string Log() { return scratch_ / "runs.log"; }
  std::vector<std::string> Runs() {
    std::vector<std::string> out;
    std::ifstream in(Log());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  base::ScratchDir scratch_;
  std::string home_ = (scratch_.Write("home/"), scratch_ / "home");
  base::ScopedEnv env_home_{"HOME", home_.c_str()};
  base::ScopedEnv env_xdg_{"XDG_CONFIG_HOME", nullptr};
  base::ScopedEnv env_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  base::ScopedEnv env_global_{"GIT_CONFIG_GLOBAL", nullptr};
  std::optional<base::ScopedEnv> path_;
};

TEST_F(DoorTest, CheckedOnceARunAndTheAnswerKept) {
  WrapGit();
  const std::string gitconfig = home_ + "/.gitconfig";
  ASSERT_EQ(::mkfifo(gitconfig.c_str(), 0600), 0);
  const std::string here = Dir("here");
  base::Error err = Door::Check(here);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), gitconfig + " is not a regular file");
  EXPECT_TRUE(base::Is(err, ErrConfigRefused));
  EXPECT_TRUE(base::Is(err, base::files::ErrNotRegular));
  EXPECT_EQ(RefusalRemedy(err), "Replace it with a regular file, or remove it, and run the command again.");

  // Mended meanwhile: the answer of the run stands, for the library's
  // open and for a git run from there alike, and git itself is not run.
  fs::remove(gitconfig);
  Home("[user]\n\tname = x\n");
  EXPECT_EQ(Door::Check(here).Message(), err.Message());
  EXPECT_EQ(Door::Open(here, true).err.Message(), err.Message());
  base::Command status = GitCommand({"status"});
  status.dir = here;
  base::RunResult r = Door::Run(status, GitAccess::kReads);
  EXPECT_FALSE(r.started);
  EXPECT_TRUE(base::Is(r.err, ErrConfigRefused));
  EXPECT_EQ(Runs(), std::vector<std::string>{});

  // Another folder gets its own answer, once: git is asked how it reads
  // its configuration one time, however often the door is passed.
  const std::string there = Dir("there");
  EXPECT_FALSE(Door::Check(there));
  EXPECT_FALSE(Door::Check(there + "/"));
  status.dir = there;
  EXPECT_TRUE(Door::Run(status, GitAccess::kReads).started);
  EXPECT_EQ(Door::Open(there, false).err.Message(), "repository does not exist");
  EXPECT_EQ(Runs(), (std::vector<std::string>{"config --list", "status"}));
}

// A configuration git cannot read is refused in git's own words, whatever
// asks: the library would fail on it in words of its own, or not at all.
TEST_F(DoorTest, AConfigurationGitCannotReadIsNamedInGitsWords) {
  struct Case {
    const char* name;
    std::string gitconfig;  // "/" for a folder in its place
    const char* repo_config;
    std::vector<std::string> words;
  } cases[] = {
      {"a bad last line", "[user]\n\tname = a\n\n[broken\n", "", {"bad config line 4 in file ", "/.gitconfig"}},
      {"an include cycle", "[include]\n\tpath = ~/.gitconfig\n", "", {"exceeded maximum include depth", "circular"}},
      {"a folder", "/", "", {"unable to access '", "/.gitconfig': Is a directory"}},
      {"the repository's own", "", "[core\n", {"bad config line 1 in file .git/config"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string dir = Dir("case" + std::to_string(n++));
    fs::remove_all(home_ + "/.gitconfig");
    if (c.gitconfig == "/") {
      fs::create_directory(home_ + "/.gitconfig");
    } else {
      Home(c.gitconfig);
    }
    if (*c.repo_config != '\0') {
      fs::create_directories(dir + "/.git/objects");
      fs::create_directories(dir + "/.git/refs");
      std::ofstream(dir + "/.git/HEAD") << "ref: refs/heads/main\n";
      std::ofstream(dir + "/.git/config") << c.repo_config;
    }
    base::Error err = Door::Check(dir);
    ASSERT_TRUE(err) << c.name;
    for (const auto& w : c.words)
      EXPECT_NE(err.Message().find(w), std::string::npos) << c.name << ": " << err.Message();
    EXPECT_EQ(err.Message().find("fatal:"), std::string::npos) << err.Message();
    EXPECT_EQ(err.Message().find('\n'), std::string::npos) << err.Message();
    EXPECT_TRUE(base::Is(err, ErrConfigRefused)) << c.name;
    EXPECT_FALSE(base::Is(err, base::files::ErrNotRegular)) << c.name;
    EXPECT_TRUE(base::Is(Door::Open(dir, true).err, ErrConfigRefused)) << c.name;
  }
}

TEST(GitsWords, OneLineOfSentences) {
  struct Case {
    const char* name;
    const char* stderr_text;
    const char* words;
  } cases[] = {
      {"an include cycle: the file names continue the line, the next sentence begins after a stop",
       "fatal: exceeded maximum include depth (10) while including\n\t.git/a\nfrom\n\t.git/a\n"
       "This might be due to circular includes.\n",
       "exceeded maximum include depth (10) while including .git/a from .git/a. This might be due to circular "
       "includes."},
      {"git's hints on its own options are left out",
       "The following paths and/or pathspecs matched paths that exist\noutside of your sparse-checkout "
       "definition, so will not be\nupdated in the index:\ncfg/zarnith.znstate\nhint: If you intend to update "
       "such entries, try one of the following:\nhint: * Use the --sparse option.\n",
       "The following paths and/or pathspecs matched paths that exist outside of your sparse-checkout definition, "
       "so will not be updated in the index: cfg/zarnith.znstate"},
      {"a failing filter, each message once",
       "error: external filter 'false' failed 1\nerror: external filter 'false' failed\n"
       "fatal: cfg/zarnith.znstate: clean filter 'b64' failed\n",
       "external filter 'false' failed 1; external filter 'false' failed; cfg/zarnith.znstate: clean filter 'b64' "
       "failed"},
      {"a sentence that ends already", "fatal: one.\nTwo\n", "one. Two"},
  };
  for (const auto& c : cases) EXPECT_EQ(GitsWords(c.stderr_text), c.words) << c.name;
}

// Each refused file gets the remedy that keeps the repository working.
TEST_F(DoorTest, TheRemedyFitsTheFileRefused) {
  const std::string repo = Dir("repo");
  fs::create_directories(repo + "/.git/objects");
  fs::create_directories(repo + "/.git/refs/heads");
  fs::create_directories(repo + "/.git/logs");
  const std::string oid(40, 'a');
  auto branches = [&](std::vector<std::string> names) {
    fs::remove_all(repo + "/.git/refs/heads");
    fs::create_directories(repo + "/.git/refs/heads");
    for (const auto& b : names) {
      fs::create_directories(fs::path(repo + "/.git/refs/heads/" + b).parent_path());
      std::ofstream(repo + "/.git/refs/heads/" + b) << oid << "\n";
    }
  };
  auto log = [&](const std::string& lines) { std::ofstream(repo + "/.git/logs/HEAD") << lines; };
  const std::string entry = oid + " " + oid + " A <a@b> 1700000000 +0000\t";
  struct Case {
    const char* name;
    std::vector<std::string> branches;
    std::string head_log;
    std::string shown;  // "" for another name of the file
    const char* remedy;
  } cases[] = {
      {"HEAD, the last switch in its log",
       {"main", "ulv-migrate-main", "x"},
       entry + "commit (initial): first\n" + entry + "checkout: moving from main to ulv-migrate-main\n" + entry +
           "checkout: moving from ulv-migrate-main to main\n",
       ".git/HEAD",
       "Replace it with a regular file that names the branch: run 'rm .git/HEAD && echo \"ref: refs/heads/main\" "
       "> .git/HEAD' from the top of the work tree (main is the branch the repository was last on), and run the "
       "command again."},
      {"HEAD, a branch renamed since",
       {"trunk", "other"},
       entry + "checkout: moving from other to master\n" + entry +
           "Branch: renamed refs/heads/master to "
           "refs/heads/trunk\n",
       ".git/HEAD",
       "Replace it with a regular file that names the branch: run 'rm .git/HEAD && echo \"ref: refs/heads/trunk\" "
       "> .git/HEAD' from the top of the work tree (trunk is the branch the repository was last on), and run the "
       "command again."},
      {"HEAD, the only branch",
       {"feature/x"},
       entry + "commit (initial): first\n",
       ".git/HEAD",
       "Replace it with a regular file that names the branch: run 'rm .git/HEAD && echo \"ref: "
       "refs/heads/feature/x\" > .git/HEAD' from the top of the work tree (feature/x is the branch the repository "
       "was last on), and run the command again."},
      {"HEAD, the branch not known",
       {"a", "b"},
       "",
       ".git/HEAD",
       "Replace it with a regular file that names the branch you were on, one line such as \"ref: refs/heads/main\" "
       "(the branches are the files below .git/refs/heads and the lines of .git/packed-refs), and run the command "
       "again."},
      {"the index",
       {"main"},
       "",
       ".git/index",
       "Remove it and let git make it again from the last commit: run 'rm .git/index && git reset -q' from the top "
       "of the work tree (your files stay as they are), and run the command again."},
      {"a configuration file",
       {"main"},
       "",
       "",
       "Replace it with a regular file, or remove it, and run the command again."},
  };
  for (const auto& c : cases) {
    branches(c.branches);
    log(c.head_log);
    const std::string rel = c.shown.empty() ? ".git/extra.inc" : c.shown;
    const std::string path = repo + "/" + rel;
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << c.name;
    base::Error err = RefuseEndless(path, rel);
    fs::remove(path);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(RefusalRemedy(err), c.remedy) << c.name;
  }
}

TEST_F(DoorTest, AReadingRunThatGoesOnIsToldOfWithHowToStop) {
  WrapGit("1");
  std::mutex mu;
  std::vector<std::string> said;
  Door::SetSlowNotice(
      [&](std::string_view line) {
        std::lock_guard<std::mutex> lock(mu);
        said.emplace_back(line);
      },
      std::chrono::milliseconds(300));
  struct Case {
    std::vector<std::string> args;
    GitAccess access;
    bool told;
  } cases[] = {
      {{"version"}, GitAccess::kReads, true},
      {{"--version"}, GitAccess::kWrites, false},  // let finish, never cut short: nothing to offer
  };
  for (const auto& c : cases) {
    base::Command cmd = GitCommand(c.args);
    cmd.dir = Dir(c.args[0]);
    ASSERT_FALSE(Door::Check(cmd.dir));  // its own slow run is told of too
    {
      std::lock_guard<std::mutex> lock(mu);
      said.clear();
    }
    EXPECT_FALSE(Door::Run(cmd, c.access).err);
    std::lock_guard<std::mutex> lock(mu);
    if (c.told) {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0],
                "Git has not finished 'git " + c.args[0] +
                    "' after 300 milliseconds: it may be waiting on a hook or on a command its configuration names. "
                    "Press Ctrl+C to stop the run.");
    } else {
      EXPECT_EQ(said, std::vector<std::string>{}) << c.args[0];
    }
  }
  Door::SetSlowNotice(nullptr);
}

}  // namespace
}  // namespace git
