#include "util/git/door.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "util/git/first_reads.h"
#include "util/git/testing/temp_repo.h"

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

  // Mended meanwhile: the answer of the run stands, for git's place and
  // for a git run from there alike, and git itself is not run.
  fs::remove(gitconfig);
  Home("[user]\n\tname = x\n");
  EXPECT_EQ(Door::Check(here).Message(), err.Message());
  EXPECT_EQ(Door::Where(here).err.Message(), err.Message());
  GitCommand status({"status"});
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
  EXPECT_FALSE(Door::Where(there).value.in_repository);
  EXPECT_EQ(Runs(), (std::vector<std::string>{"config --list -z",
                                              "rev-parse --absolute-git-dir --path-format=absolute --git-common-dir "
                                              "--is-inside-work-tree --show-prefix --show-toplevel",
                                              "status"}));
}

// A configuration git cannot read is refused in git's own words, whatever
// asks.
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
    EXPECT_TRUE(base::Is(Door::Where(dir).err, ErrConfigRefused)) << c.name;
  }
}

// Git's own answer in `dir`: the lines of its answer to where the
// repository is, or its words when it fails.
struct GitsAnswer {
  bool ok = false;
  std::vector<std::string> lines;  // git folder, common folder, inside, prefix, top
  std::string words;
};
GitsAnswer AskGitItself(const std::string& dir) {
  base::Command cmd;
  cmd.path = "git";
  cmd.args = {"rev-parse",        "--absolute-git-dir",    "--path-format=absolute",
              "--git-common-dir", "--is-inside-work-tree", "--show-prefix",
              "--show-toplevel"};
  cmd.stdout_to = base::Output::Capture();
  cmd.dir = dir;
  cmd.stderr_to = base::Output::Capture();
  base::RunResult r = base::RunCommand(base::Background(), cmd);
  GitsAnswer out;
  out.ok = !r.err;
  for (auto line : base::Split(r.stdout_text, '\n')) out.lines.emplace_back(line);
  std::string err(base::TrimSpace(r.stderr_text));
  out.words = err.starts_with("fatal: ") ? err.substr(7) : err;
  return out;
}

// The layouts git knows, each beside git's own answer in the same place:
// the door's answer, the finder's, and the repository the library opens.
TEST_F(DoorTest, TheRepositoryIsWhereGitHasIt) {
  auto git = [](const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "user.name=t", "-c", "user.email=t@example.test", "-c", "init.defaultBranch=main",
                               "-c", "protocol.file.allow=always"});
    testing::TempRepo::Git(dir, args);
  };
  auto repo = [&](const std::string& dir) {
    fs::create_directories(dir);
    git(dir, {"init", "-q"});
    git(dir, {"commit", "-q", "--allow-empty", "-m", "first"});
    return dir;
  };
  auto write = [](const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  };
  using Env = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    const char* name;
    // Makes the layout under a folder of its own; gives where to ask.
    std::function<std::string(const std::string& at, Env& env)> make;
  };
  const Row rows[] = {
      {"plain, at the top", [&](const std::string& at, Env&) { return repo(at + "/plain-repository-at-its-top"); }},
      {"plain, in a subfolder",
       [&](const std::string& at, Env&) {
         const std::string top = repo(at + "/plain");
         fs::create_directories(top + "/sub/deeper");
         return top + "/sub/deeper";
       }},
      {"a linked work tree, absolute gitdir",
       [&](const std::string& at, Env&) {
         git(repo(at + "/main"), {"worktree", "add", "-q", "-b", "side", at + "/linked-work-tree-absolute"});
         return at + "/linked-work-tree-absolute";
       }},
      {"a linked work tree, relative gitdir",
       [&](const std::string& at, Env&) {
         git(repo(at + "/main"), {"worktree", "add", "-q", "-b", "side", at + "/linked"});
         write(at + "/linked/.git", "gitdir: ../main/.git/worktrees/linked\n");
         return at + "/linked";
       }},
      {"a submodule",
       [&](const std::string& at, Env&) {
         const std::string outer = repo(at + "/outer");
         git(outer, {"submodule", "add", "-q", repo(at + "/module-source"), "module-of-the-outer-repository"});
         return outer + "/module-of-the-outer-repository";
       }},
      {"a separate git folder",
       [&](const std::string& at, Env&) {
         git(at, {"clone", "-q", "--separate-git-dir", at + "/apart.git", repo(at + "/source"), at + "/tree"});
         return at + "/tree";
       }},
      {"a .git link",
       [&](const std::string& at, Env&) {
         const std::string top = repo(at + "/top");
         fs::rename(top + "/.git", at + "/kept.git");
         fs::create_directory_symlink("../kept.git", top + "/.git");
         return top;
       }},
      {"GIT_DIR alone",
       [&](const std::string& at, Env& env) {
         env.emplace_back("GIT_DIR", repo(at + "/named") + "/.git");
         fs::create_directories(at + "/elsewhere");
         return at + "/elsewhere";
       }},
      {"GIT_DIR and GIT_WORK_TREE, the git folder inside",
       [&](const std::string& at, Env& env) {
         const std::string top = repo(at + "/top");
         env.emplace_back("GIT_DIR", top + "/.git");
         env.emplace_back("GIT_WORK_TREE", top);
         fs::create_directories(top + "/sub");
         return top + "/sub";
       }},
      {"GIT_DIR and GIT_WORK_TREE, the git folder outside",
       [&](const std::string& at, Env& env) {
         const std::string top = repo(at + "/top");
         fs::rename(top + "/.git", at + "/outside.git");
         env.emplace_back("GIT_DIR", at + "/outside.git");
         env.emplace_back("GIT_WORK_TREE", top);
         return top;
       }},
      {"the top through a link",
       [&](const std::string& at, Env&) {
         fs::create_directory_symlink(repo(at + "/real-top"), at + "/link-to-the-top");
         return at + "/link-to-the-top";
       }},
      {"a subfolder through a link",
       [&](const std::string& at, Env&) {
         const std::string top = repo(at + "/real-top");
         fs::create_directories(top + "/sub");
         fs::create_directories(at + "/links");
         fs::create_directory_symlink(top + "/sub", at + "/links/sub");
         return at + "/links/sub";
       }},
      {"a submodule through a link",
       [&](const std::string& at, Env&) {
         const std::string outer = repo(at + "/outer");
         git(outer, {"submodule", "add", "-q", repo(at + "/module-source"), "mod"});
         fs::create_directories(at + "/links/deeper");
         fs::create_directory_symlink(outer + "/mod", at + "/links/deeper/mod");
         return at + "/links/deeper/mod";
       }},
      {"an empty .git folder below the top",
       [&](const std::string& at, Env&) {
         const std::string top = repo(at + "/top");
         fs::create_directories(top + "/sub/.git");
         return top + "/sub";
       }},
      {"a garbage .git file below the top, at the top",
       [&](const std::string& at, Env&) {
         const std::string top = repo(at + "/top");
         write(top + "/sub/.git", "garbage\n");
         return top;
       }},
      {"a garbage .git file below the top, there",
       [&](const std::string& at, Env&) {
         const std::string top = repo(at + "/top");
         write(top + "/sub/.git", "garbage\n");
         return top + "/sub";
       }},
      {"a gitdir naming nothing",
       [&](const std::string& at, Env&) {
         const std::string top = repo(at + "/top");
         write(top + "/sub/.git", "gitdir: ../nothing-there\n");
         return top + "/sub";
       }},
      {"core.worktree, at its top",
       [&](const std::string& at, Env&) {
         const std::string meta = repo(at + "/meta");
         fs::create_directories(meta + "/tree");
         git(meta, {"config", "core.worktree", "../tree"});
         return meta + "/tree";
       }},
      {"core.worktree, where the git folder is",
       [&](const std::string& at, Env&) {
         const std::string meta = repo(at + "/meta");
         fs::create_directories(meta + "/tree");
         git(meta, {"config", "core.worktree", "../tree"});
         return meta;
       }},
      {"a .. after a link in gitdir",
       [&](const std::string& at, Env&) {
         git(repo(at + "/main"), {"worktree", "add", "-q", "-b", "side", at + "/linked"});
         // hop/.. is main/.git/worktrees by the file system, the work tree's
         // own folder by the text.
         fs::create_directory_symlink(at + "/main/.git/worktrees/linked", at + "/linked/hop");
         write(at + "/linked/.git", "gitdir: hop/../linked\n");
         return at + "/linked";
       }},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string at = Dir("layout" + std::to_string(n++));
    Env env;
    const std::string dir = row.make(at, env);
    std::list<base::ScopedEnv> set;
    for (const auto& [name, value] : env) set.emplace_back(name.c_str(), value.c_str());
    const GitsAnswer want = AskGitItself(dir);
    auto [place, err] = Door::Where(dir);
    if (!want.ok && want.words.starts_with("not a git repository (or any")) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_FALSE(place.in_repository);
      continue;
    }
    if (!want.ok) {
      // Git's own words, and no repository taken for the one git refuses.
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), want.words);
      EXPECT_EQ(RefusedReading(err), "the repository");
      EXPECT_FALSE(FindRepository(dir));
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    ASSERT_EQ(want.lines.size(), 6u);
    const std::string& git_dir = want.lines[0];
    const std::string& top = want.lines[4];
    EXPECT_TRUE(place.in_repository);
    EXPECT_EQ(place.dirs.git_dir, git_dir);
    EXPECT_EQ(place.dirs.common_dir, want.lines[1]);
    EXPECT_EQ(place.dirs.work_root, top);
    EXPECT_EQ(place.in_work_tree, want.lines[2] == "true");
    EXPECT_EQ(place.prefix, want.lines[3]);
    const std::optional<RepositoryDirs> found = FindRepository(dir);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->git_dir, git_dir);
    EXPECT_EQ(found->common_dir, want.lines[1]);
  }
}

// The settings as git lists them (`git config --list -z`), read as git
// reads them: the last value stands, a key's case does not count but a
// subsection's does, a key given alone is true.
TEST(GitSettingsTest, ReadAsGitReadsThem) {
  const std::string listed(
      "core.ignorecase\nfalse\0core.ignorecase\nYes\0core.bare\0core.filemode\n\0"
      "core.symlinks\n2\0core.logallrefupdates\nmaybe\0remote.Origin.url\nhere\0"
      "core.excludesfile\n~/ignore-of-the-user\0core.attributesfile\nrelative/attributes\0",
      213);
  const GitSettings settings = GitSettings::Parse(listed);
  struct Case {
    const char* key;
    bool otherwise, want;
  } cases[] = {
      {"Core.IgnoreCase", false, true},       // the last one, any case
      {"core.bare", false, true},             // alone
      {"core.filemode", true, false},         // "key =" with nothing after
      {"core.symlinks", false, true},         // a number other than 0
      {"core.logAllRefUpdates", true, true},  // unreadable: as if unset
      {"core.unset", true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(settings.Bool(c.key, c.otherwise), c.want) << c.key;
  EXPECT_EQ(settings.Get("REMOTE.Origin.URL"), "here");
  EXPECT_EQ(settings.Get("remote.origin.url"), std::nullopt);
  EXPECT_EQ(settings.Path("core.excludesFile", "/top"), std::string(getenv("HOME")) + "/ignore-of-the-user");
  EXPECT_EQ(settings.Path("core.attributesFile", "/top"), "/top/relative/attributes");
  EXPECT_EQ(settings.Path("core.unset", "/top"), "");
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
       "external filter 'false' failed 1; cfg/zarnith.znstate: clean filter 'b64' failed"},
      {"a message told again longer is kept in its longer form", "error: it failed\nerror: it failed 2\n",
       "it failed 2"},
      {"a message that merely begins with another word is its own", "error: failed\nerror: failedly\n",
       "failed; failedly"},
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
  std::ofstream(repo + "/.git/HEAD") << "ref: refs/heads/main\n";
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
    // Read while the refused file is there, as a run reads it.
    const std::string remedy = RefusalRemedy(err);
    fs::remove(path);
    // A git folder has a HEAD: each case but its own finds one there.
    std::ofstream(repo + "/.git/HEAD") << "ref: refs/heads/main\n";
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(remedy, c.remedy) << c.name;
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
    const char* dir;
    std::vector<std::string> args;
    GitAccess access;
    std::string told;  // after the command and the time
  } cases[] = {
      {"reads",
       {"version"},
       GitAccess::kReads,
       ": it may be waiting on a hook, on a command its configuration names or on a file that never ends. "
       "Press Ctrl+C to stop the run."},
      // Let finish by a stop, up to the stop's limit: said so. A write that
      // speaks to no remote does not say it may wait on one.
      {"writes",
       {"-c", "a.b=c", "version"},
       GitAccess::kWrites,
       ": it may be waiting on a hook, on a command its configuration names or on a file that never ends. Press "
       "Ctrl+C to stop the run: git is let finish first, for up to 30 seconds, and then ended."},
      // One that speaks to a remote names it (git's answer does not matter).
      {"remote",
       {"ls-remote", "--heads", "upstream"},
       GitAccess::kReads,
       ": it may be waiting on the remote 'upstream', on a hook, on a command its configuration names or on a file "
       "that never ends. Press Ctrl+C to stop the run."},
  };
  for (const auto& c : cases) {
    GitCommand cmd(c.args);
    cmd.dir = Dir(c.dir);
    ASSERT_FALSE(Door::Check(cmd.dir));  // its own slow run is told of too
    {
      std::lock_guard<std::mutex> lock(mu);
      said.clear();
    }
    base::RunResult r = Door::Run(cmd, c.access);
    if (c.args[0] == "version") {
      EXPECT_FALSE(r.err) << c.dir;
    }
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(said.size(), 1u) << c.dir;
    std::string line = "git";
    for (const auto& a : c.args) line += " " + a;
    EXPECT_EQ(said[0], "Git has not finished '" + line + "' after 300 milliseconds" + c.told) << c.dir;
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
    GitCommand cmd(args);
    cmd.dir = dir;
    ASSERT_FALSE(Door::Run(cmd, GitAccess::kWrites).err);
  }
  GitCommand head({"rev-parse", "HEAD"});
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
  GitCommand log({"log", "-1", "--format=%s"});
  log.dir = dir;
  base::RunResult r = Door::Run(log, GitAccess::kReads);
  Door::SetSlowNotice(nullptr);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.err.Message(), object + " is not a regular file");
  EXPECT_TRUE(base::Is(r.err, ErrConfigRefused));
  EXPECT_TRUE(base::Is(r.err, base::files::ErrNotRegular));
  // One of git's objects: what git needs it for and how to get it back,
  // not "remove it".
  const std::string remedy = RefusalRemedy(r.err);
  EXPECT_NE(remedy.find("It is git's object "), std::string::npos) << remedy;
  EXPECT_NE(remedy.find("git fetch --refetch"), std::string::npos) << remedy;
  EXPECT_EQ(remedy.find("or remove it"), std::string::npos) << remedy;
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
      GitCommand cmd(std::move(args));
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

// Whether the program's stop passes its signal to a git run follows from
// the run's access alone: one that writes may hold a lock and is let
// finish, one that only reads is signalled. No caller sets it.
TEST_F(DoorTest, TheStopLetsARunFinishWhenItWrites) {
  struct Case {
    GitAccess access;
    int signalled;  // groups the stop passed its signal to
  } cases[] = {{GitAccess::kWrites, 0}, {GitAccess::kReads, 1}};
  const std::string dir = Dir("stopped");
  for (const auto& c : cases) {
    // An alias git runs through the shell: says it started, then holds on.
    GitCommand cmd({"-c", "alias.hold=!echo started; sleep 0.5; echo done", "hold"});
    cmd.dir = dir;
    std::mutex mu;
    std::condition_variable cv;
    bool started = false;
    cmd.stdout_to = base::Output::Lines([&](std::string_view line) {
      if (line.starts_with("started")) {
        std::lock_guard<std::mutex> lock(mu);
        started = true;
        cv.notify_all();
      }
      return base::Error{};
    });
    base::RunResult r;
    std::thread run([&] { r = Door::Run(cmd, c.access); });
    {
      std::unique_lock<std::mutex> lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return started; }))
          << (c.access == GitAccess::kWrites ? "writes" : "reads");
    }
    EXPECT_EQ(base::StopChildProcessGroups(SIGTERM, std::chrono::milliseconds(5000)), c.signalled);
    run.join();
    // Let finish, git ends as it would have; signalled, it does not.
    EXPECT_EQ(!r.err, c.access == GitAccess::kWrites) << r.err.Message();
  }
}

}  // namespace
}  // namespace git
