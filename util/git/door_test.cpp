#include "util/git/door.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"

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
    std::string told;  // after the command and the time
  } cases[] = {
      {{"version"},
       GitAccess::kReads,
       ": it may be waiting on a hook, on a command its configuration names or on a file that never ends. "
       "Press Ctrl+C to stop the run."},
      // Let finish by a stop, up to the stop's limit: said so.
      {{"--version"},
       GitAccess::kWrites,
       ": it may be waiting on the remote, on a hook, on a command its configuration names or on a file that never "
       "ends. Press Ctrl+C to stop the run: git is let finish first, for up to 30 seconds, and then ended."},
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
    ASSERT_EQ(said.size(), 1u) << c.args[0];
    EXPECT_EQ(said[0], "Git has not finished 'git " + c.args[0] + "' after 300 milliseconds" + c.told);
  }
  Door::SetSlowNotice(nullptr);
}

// A git run found waiting to open a file that never ends, one the check
// does not know of, is ended and refused as the check refuses one, by the
// name git opens it by; so is every later entry from there.
TEST_F(DoorTest, ARunWaitingOnAFileThatNeverEndsIsEndedAndRefused) {
  const std::string dir = Dir("repo");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"init", "-q"},
        {"-c", "user.name=a", "-c", "user.email=a@b", "commit", "-q", "--allow-empty", "-m", "first"}}) {
    base::Command cmd = GitCommand(args);
    cmd.dir = dir;
    ASSERT_FALSE(Door::Run(cmd, GitAccess::kWrites).err);
  }
  base::Command head = GitCommand({"rev-parse", "HEAD"});
  head.dir = dir;
  const std::string commit(base::TrimSpace(Door::Run(head, GitAccess::kReads).stdout_text));
  ASSERT_EQ(commit.size(), 40u);
  // The commit's own file, read by every look at the history.
  const std::string object = ".git/objects/" + commit.substr(0, 2) + "/" + commit.substr(2);
  fs::remove(dir + "/" + object);
  ASSERT_EQ(::mkfifo((dir + "/" + object).c_str(), 0644), 0);

  std::mutex mu;
  std::vector<std::string> said;
  Door::SetSlowNotice(
      [&](std::string_view line) {
        std::lock_guard<std::mutex> lock(mu);
        said.emplace_back(line);
      },
      std::chrono::milliseconds(200));
  base::Command log = GitCommand({"log", "-1", "--format=%s"});
  log.dir = dir;
  base::RunResult r = Door::Run(log, GitAccess::kReads);
  Door::SetSlowNotice(nullptr);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.err.Message(), object + " is not a regular file");
  EXPECT_TRUE(base::Is(r.err, ErrConfigRefused));
  EXPECT_TRUE(base::Is(r.err, base::files::ErrNotRegular));
  EXPECT_EQ(RefusalRemedy(r.err), "Replace it with a regular file, or remove it, and run the command again.");
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(said, std::vector<std::string>{}) << "the refusal names the cause; no line guesses at it";
  }
  EXPECT_EQ(Door::Check(dir).Message(), r.err.Message());
  EXPECT_FALSE(Door::Run(log, GitAccess::kReads).started);
}

// A push whose pre-push hook git would start but cannot run waits for ever
// on the remote's side: refused before it starts, wherever git looks for
// the hook; one git passes over (not executable) is no cause.
TEST_F(DoorTest, APushWhoseHookIsNoRegularFileIsRefused) {
  struct Case {
    const char* name;
    const char* hooks_path;  // core.hooksPath, from the work tree; "" for the repository's own
    const char* hook;        // "fifo", "folder", "quiet fifo" (not executable)
    std::string refused;     // "" when the push goes ahead
  } cases[] = {
      {"a FIFO among the repository's own hooks", "", "fifo", ".git/hooks/pre-push is not a regular file"},
      {"a folder there", "", "folder", ".git/hooks/pre-push is not a regular file"},
      {"a FIFO under core.hooksPath", "shared-hooks", "fifo", "shared-hooks/pre-push is not a regular file"},
      {"a FIFO git passes over", "shared-hooks", "quiet fifo", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string dir = Dir("push" + std::to_string(n));
    const std::string remote = Dir("remote" + std::to_string(n++));
    auto git = [&](std::vector<std::string> args, const std::string& in) {
      base::Command cmd = GitCommand(std::move(args));
      cmd.dir = in;
      cmd.merge_stderr = true;
      return Door::Run(cmd, GitAccess::kWrites);
    };
    ASSERT_FALSE(git({"init", "-q", "--bare"}, remote).err) << c.name;
    ASSERT_FALSE(git({"init", "-q"}, dir).err) << c.name;
    ASSERT_FALSE(
        git({"-c", "user.name=a", "-c", "user.email=a@b", "commit", "-q", "--allow-empty", "-m", "x"}, dir).err);
    std::string hooks = dir + "/.git/hooks";
    if (*c.hooks_path != '\0') {
      ASSERT_FALSE(git({"config", "core.hooksPath", c.hooks_path}, dir).err) << c.name;
      hooks = dir + "/" + c.hooks_path;
    }
    fs::create_directories(hooks);
    const std::string hook = hooks + "/pre-push";
    if (std::string(c.hook) == "folder") {
      fs::create_directory(hook);
    } else {
      ASSERT_EQ(::mkfifo(hook.c_str(), std::string(c.hook) == "fifo" ? 0755 : 0644), 0) << c.name;
    }
    base::RunResult r = git({"push", "-q", remote, "HEAD:refs/heads/main"}, dir);
    if (c.refused.empty()) {
      EXPECT_FALSE(r.err) << c.name << ": " << r.err.Message() << r.stdout_text;
      continue;
    }
    EXPECT_FALSE(r.started) << c.name;
    EXPECT_EQ(r.err.Message(), c.refused) << c.name;
    EXPECT_TRUE(base::Is(r.err, base::files::ErrNotRegular)) << c.name;
  }
}

}  // namespace
}  // namespace git
