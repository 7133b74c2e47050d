#include "util/git/git_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "libs/base/os/files.h"
#include "util/git/door.h"
#include "util/git/first_reads.h"
#include "util/git/index_view.h"
#include "util/git/testing/temp_repo.h"

namespace git {
namespace {

using testing::TempRepo;

class GitUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvlog::LoggerOptions o;
    o.Level = qvlog::Level::kTrace;
    o.Output = std::make_shared<qvlog::StreamWriter>(log_);
    util_ = std::make_unique<gitUtil>(qvlog::New(o));
  }
  Worktree Open(const std::string& path) {
    auto [repo, err] = util_->OpenRepository(path);
    EXPECT_FALSE(err) << err.Message();
    auto [wt, werr] = util_->GetWorktree(repo);
    EXPECT_FALSE(werr) << werr.Message();
    return wt;
  }

  TempRepo repo_;
  std::stringstream log_;
  std::unique_ptr<gitUtil> util_;
};

TEST_F(GitUtilTest, OpenSearchesParentsOnlyWhenAsked) {
  repo_.Write("a/b/c.txt", "x");
  EXPECT_EQ(Open(repo_.work() + "/a/b").root, repo_.work());
  auto [r, err] = util_->PlainOpenWithOptions(repo_.work() + "/a", {});
  ASSERT_TRUE(err);
  EXPECT_NE(log_.str().find("Failed to open repository"), std::string::npos);

  auto [bare, berr] = util_->OpenRepository(repo_.remote());
  ASSERT_FALSE(berr) << berr.Message();
  auto [wt, werr] = util_->GetWorktree(bare);
  EXPECT_TRUE(werr);
}

TEST_F(GitUtilTest, StatusCodesAndTheCleanTest) {
  Worktree wt = Open(repo_.work());
  auto [clean, err] = util_->GetStatus(wt);
  ASSERT_FALSE(err);
  EXPECT_TRUE(IsClean(clean));

  repo_.Write("README.md", "changed\n");
  repo_.Write("new/file.txt", "n");
  repo_.Write("staged.txt", "s");
  repo_.Git({"add", "staged.txt"});
  auto [st, serr] = util_->GetStatus(wt);
  ASSERT_FALSE(serr);
  EXPECT_FALSE(IsClean(st));
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(st["README.md"].Staging, ' ');
  EXPECT_EQ(st["README.md"].Worktree, 'M');
  EXPECT_EQ(st["new/file.txt"].Worktree, '?');
  EXPECT_EQ(st["staged.txt"].Staging, 'A');
}

// A submodule's status, beside what `git status` says of it at each step a
// user may leave it in; the test program runs sanitized, so a status call
// that loses memory fails it at exit.
TEST_F(GitUtilTest, SubmoduleStatusAsGitTellsIt) {
  const std::string sub = repo_.work() + "/vendor/lib";
  auto git_says = [&] {
    Status said;
    std::istringstream lines(repo_.Git({"status", "--porcelain", "--untracked-files=all"}));
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > 3) said[line.substr(3)] = FileStatus{line[0], line[1]};
    }
    return said;
  };
  struct Step {
    const char* title;
    std::vector<std::string> in_outer;  // git run in the outer work tree
    const char* remove;                 // then these, below the submodule
    const char* write;
    std::vector<std::string> in_sub;  // and git run in the submodule
  } steps[] = {
      {"added, not committed",
       {"-c", "protocol.file.allow=always", "submodule", "add", "-q", repo_.remote(), "vendor/lib"},
       nullptr,
       nullptr,
       {}},
      {"committed", {"commit", "-q", "-m", "a submodule"}, nullptr, nullptr, {}},
      {"an untracked file inside", {}, nullptr, "new.txt", {}},
      {"a tracked file changed inside", {}, "new.txt", "README.md", {}},
      {"another commit checked out", {}, nullptr, nullptr, {"commit", "-q", "-a", "-m", "inside"}},
      {"that commit staged", {"add", "vendor/lib"}, nullptr, nullptr, {}},
      {"that commit committed", {"commit", "-q", "-m", "the submodule moved on"}, nullptr, nullptr, {}},
  };
  for (const auto& step : steps) {
    if (!step.in_outer.empty()) repo_.Git(step.in_outer);
    if (step.remove) std::filesystem::remove(sub + "/" + step.remove);
    if (step.write) repo_.Write(std::string("vendor/lib/") + step.write, "changed\n");
    if (!step.in_sub.empty()) TempRepo::Git(sub, step.in_sub);
    Worktree wt = Open(repo_.work());
    auto [ours, err] = util_->GetStatus(wt);
    ASSERT_FALSE(err) << step.title << ": " << err.Message();
    const Status theirs = git_says();
    EXPECT_EQ(ours.size(), theirs.size()) << step.title;
    for (const auto& [path, st] : theirs) {
      ASSERT_TRUE(ours.count(path)) << step.title << ": " << path;
      EXPECT_EQ(ours[path].Staging, st.Staging) << step.title << ": " << path;
      EXPECT_EQ(ours[path].Worktree, st.Worktree) << step.title << ": " << path;
    }
  }
}

TEST_F(GitUtilTest, AddTakesAPathLiterallyAndCommitRecordsTheAuthor) {
  repo_.Write("dir/one.txt", "1");
  repo_.Write("dir/sub/two.txt", "2");
  repo_.Write("dirx/other.txt", "3");  // shares the prefix, not the directory
  repo_.Write("[ab].txt", "4");
  repo_.Write("a.txt", "5");  // would match the pattern "[ab].txt"
  Worktree wt = Open(repo_.work());
  ASSERT_FALSE(util_->Add(wt, "dir"));
  ASSERT_FALSE(util_->Add(wt, "[ab].txt"));
  EXPECT_TRUE(util_->Add(wt, "missing.txt"));

  CommitOptions opts;
  opts.Author = Signature{"A U Thor", "author@example.test", base::Time::Unix(1700000000).In(3600)};
  auto [hash, err] = util_->Commit(wt, "add files", opts);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(hash.size(), 40u);
  EXPECT_EQ(repo_.Git({"rev-parse", "HEAD"}), hash + "\n");
  EXPECT_EQ(repo_.Git({"show", "--name-only", "--format=%an <%ae> %at %ai|%cn|%P", "HEAD"}),
            "A U Thor <author@example.test> 1700000000 2023-11-14 23:13:20 +0100|A U Thor|" +
                repo_.Git({"rev-parse", "HEAD~1"}).substr(0, 40) + "\n\n[ab].txt\ndir/one.txt\ndir/sub/two.txt\n");
}

TEST_F(GitUtilTest, AddOfADirectoryStagesDeletions) {
  repo_.Write("d/x.txt", "x");
  repo_.Git({"add", "d"});
  repo_.Git({"commit", "-q", "-m", "d"});
  std::filesystem::remove_all(repo_.work() + "/d");
  Worktree wt = Open(repo_.work());
  ASSERT_FALSE(util_->Add(wt, "d"));
  auto [st, err] = util_->GetStatus(wt);
  ASSERT_FALSE(err);
  EXPECT_EQ(st["d/x.txt"].Staging, 'D');
}

TEST_F(GitUtilTest, AFileNamedByItsPathIsStagedWhateverTheIgnoreRules) {
  // The directory itself is excluded: git never looks inside it again, so a
  // re-include of a file below cannot take effect.
  repo_.Write(".gitignore", "cfg/\n*.state\n!cfg/keep.state\n");
  repo_.Write("cfg/keep.state", "{}");
  repo_.Write("cfg/other.state", "{}");
  repo_.Write("cfg/notes.txt", "n");
  Worktree wt = Open(repo_.work());
  ASSERT_FALSE(util_->Add(wt, "cfg/keep.state"));
  auto [state, err] = util_->GetIndexState(wt, "cfg/keep.state");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(state.HasPath);
  EXPECT_TRUE(state.ChangesHead);
  // A directory brings along only what the rules let through.
  ASSERT_FALSE(util_->Add(wt, "cfg"));
  EXPECT_EQ(repo_.Git({"diff", "--cached", "--name-only"}), "cfg/keep.state\n");
}

TEST_F(GitUtilTest, IndexStateAgainstTheHeadCommit) {
  Worktree wt = Open(repo_.work());
  struct Case {
    const char* path;
    bool has, changes;
  };
  auto check = [&](const char* step, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
      auto [st, err] = util_->GetIndexState(wt, c.path);
      ASSERT_FALSE(err) << err.Message();
      EXPECT_EQ(st.HasPath, c.has) << step << ": " << c.path;
      EXPECT_EQ(st.ChangesHead, c.changes) << step << ": " << c.path;
    }
  };
  repo_.Write("d/x.txt", "x");  // not staged: the index still equals the head
  check("unstaged", {{"README.md", true, false}, {"d", false, false}, {"d/x.txt", false, false},
                     {"READ", false, false}, {".", true, false}});
  ASSERT_FALSE(util_->Add(wt, "d"));
  check("staged", {{"d", true, true}, {"d/", true, true}, {"d/x.txt", true, true}});
}

TEST_F(GitUtilTest, FileMatchesHeadComparesTheLastCommitWithTheDisk) {
  // Committed: a state file, a file the attributes store with LF endings,
  // and a file that becomes a link on the disk.
  repo_.Write(".gitattributes", "*.crlf text eol=crlf\n");
  repo_.Write("cfg/zarnith.znstate", "{\"serial\": 1}\n");
  repo_.Write("cfg/lines.crlf", "a\nb\n");
  repo_.Write("cfg/linked", "same\n");
  repo_.Git({"add", "."});
  repo_.Git({"commit", "-q", "-m", "state"});
  repo_.Write("cfg/lines.crlf", "a\r\nb\r\n");  // as a checkout writes it: staging gives the LF form back
  repo_.Write("cfg/same-content", "same\n");
  std::filesystem::remove(repo_.work() + "/cfg/linked");
  std::filesystem::create_symlink("same-content", repo_.work() + "/cfg/linked");
  repo_.Write("cfg/staged.znstate", "{}");
  repo_.Git({"add", "cfg/staged.znstate"});
  repo_.Write("untracked.txt", "u");
  Worktree wt = Open(repo_.work());
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"cfg/zarnith.znstate", true},  // other changes in the tree do not matter
      {"cfg/lines.crlf", true},       // equal once filtered as staging filters it
      {"cfg/linked", false},          // a link now, a file in the commit
      {"cfg/staged.znstate", false},  // staged is not committed
      {"untracked.txt", false},       // never committed
      {"cfg", false},                 // a directory
      {"missing.txt", false},         // nowhere
  };
  for (const auto& c : cases) {
    auto [matches, err] = util_->FileMatchesHead(wt, c.path);
    ASSERT_FALSE(err) << c.path << ": " << err.Message();
    EXPECT_EQ(matches, c.want) << c.path;
  }
  // Changed by one byte, or removed, it no longer matches.
  repo_.Write("cfg/zarnith.znstate", "{\"serial\": 2}\n");
  EXPECT_FALSE(util_->FileMatchesHead(wt, "cfg/zarnith.znstate").value);
  std::filesystem::remove(repo_.work() + "/cfg/zarnith.znstate");
  EXPECT_FALSE(util_->FileMatchesHead(wt, "cfg/zarnith.znstate").value);
  // A branch without any commit holds nothing.
  repo_.Git({"checkout", "-q", "--orphan", "fresh"});
  auto [unborn, uerr] = util_->FileMatchesHead(wt, "README.md");
  ASSERT_FALSE(uerr) << uerr.Message();
  EXPECT_FALSE(unborn);
}

// A leftover folder's entries go, and only they: a neighbour whose name
// begins alike stays staged, and the files stay on the disk.
TEST_F(GitUtilTest, RemoveFromIndexTakesThePathAndWhatLiesBelowIt) {
  Worktree wt = Open(repo_.work());
  repo_.Write(".out.tmp-ab/secret.ozm", "s\n");
  repo_.Write(".out.tmp-ab/deep/more.ozm", "m\n");
  repo_.Write(".out.tmp-abc/keep.ozm", "k\n");
  repo_.Git({"add", "-A"});
  auto [removed, err] = util_->RemoveFromIndex(wt, ".out.tmp-ab/");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(removed, 2u);
  EXPECT_EQ(repo_.Git({"ls-files"}), ".out.tmp-abc/keep.ozm\nREADME.md\n");
  EXPECT_TRUE(std::filesystem::exists(repo_.work() + "/.out.tmp-ab/secret.ozm"));
  auto [again, aerr] = util_->RemoveFromIndex(wt, ".out.tmp-ab");
  ASSERT_FALSE(aerr) << aerr.Message();
  EXPECT_EQ(again, 0u);
}

TEST_F(GitUtilTest, BranchesCheckoutAndPush) {
  Worktree wt = Open(repo_.work());
  repo_.Write("README.md", "local change\n");
  CheckoutOptions create{"refs/heads/ulv-migrate-main", true, true, false};
  ASSERT_FALSE(util_->Checkout(wt, create));
  EXPECT_EQ(repo_.Git({"symbolic-ref", "HEAD"}), "refs/heads/ulv-migrate-main\n");
  EXPECT_EQ(repo_.Git({"status", "--porcelain"}), " M README.md\n");
  auto [names, err] = util_->Branches(wt.repo);
  ASSERT_FALSE(err);
  EXPECT_EQ(names, (std::vector<std::string>{"refs/heads/main", "refs/heads/ulv-migrate-main"}));
  // Creating it again fails; switching back keeps the change.
  EXPECT_TRUE(util_->Checkout(wt, create));
  EXPECT_NE(log_.str().find("Failed to checkout worktree"), std::string::npos);
  ASSERT_FALSE(util_->Checkout(wt, {"refs/heads/main", false, true, false}));
  EXPECT_EQ(repo_.Git({"status", "--porcelain"}), " M README.md\n");

  ASSERT_FALSE(util_->Push(wt.repo, {"origin", {"refs/heads/ulv-migrate-main:refs/heads/ulv-migrate-main"}}));
  EXPECT_EQ(TempRepo::Git(repo_.remote(), {"branch", "--list", "ulv-migrate-main"}), "  ulv-migrate-main\n");
}

TEST_F(GitUtilTest, IdentityFromTheRepositoryElseTheGlobalSettings) {
  repo_.Enter();
  auto [global, err] = util_->GlobalGitConfig();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(global.Name, testing::kUserName);
  EXPECT_EQ(global.Email, testing::kUserEmail);

  repo_.Git({"config", "user.name", "Repo Person"});
  auto [mixed, merr] = util_->GlobalGitConfig();
  ASSERT_FALSE(merr);
  EXPECT_EQ(mixed.Name, "Repo Person");
  EXPECT_EQ(mixed.Email, testing::kUserEmail);

  auto [local, lerr] = util_->ConfigScoped(Open(repo_.work()).repo, ConfigScope::kLocal);
  ASSERT_FALSE(lerr);
  EXPECT_EQ(local.UserName, "Repo Person");
  EXPECT_EQ(local.UserEmail, "");
}

// Reading the work tree opens every ignore and attribute file git would
// read; one that could hold it up for ever (a FIFO) is refused by name
// before, without being opened. Only the places git reads count: git
// enters no folder that the rules read on the way exclude.
TEST_F(GitUtilTest, RuleFilesThatAreNotRegularFilesAreRefused) {
  struct Case {
    const char* name;
    const char* fifo;    // made below the work tree; "" for none
    const char* link;    // a link at .gitignore to this target; "" for none
    const char* shown;   // the refused file, "" when nothing is refused
    const char* rules;   // "file:content", a rule file written for the case; "" for none
    const char* folder;  // a folder made for the case; "" for none
  } cases[] = {
      {"root ignore file", ".gitignore", "", ".gitignore", "", ""},
      {"attributes deep down", "a/b/.gitattributes", "", "a/b/.gitattributes", "", ""},
      {"the repository's exclusions", ".git/info/exclude", "", ".git/info/exclude", "", ""},
      {"the repository's attributes", ".git/info/attributes", "", ".git/info/attributes", "", ""},
      {"a link to a FIFO", "elsewhere.fifo", "elsewhere.fifo", ".gitignore", "", ""},
      {"a link to a regular file", "", "README.md", "", "", ""},
      {"a link to a device, read as empty", "", "/dev/zero", "", "", ""},
      {"a link that leads nowhere", "", "missing", "", "", ""},
      {"a folder named as an ignore file", "", "", "", "", ".gitignore"},
      {"a folder named as an attribute file", "", "", "", "", "a/.gitattributes"},
      {"inside a repository of its own", "nested/.gitignore", "", "", "", ""},
      {"git's own folder beyond what it reads", ".git/hooks/.gitignore", "", "", "", ""},
      {"a FIFO of another name", "a/notes.fifo", "", "", "", ""},
      {"below a folder the ignore file excludes", "node_modules/pkg/lib/.gitignore", "", "",
       ".gitignore:node_modules/\n", ""},
      {"below a folder the exclusions exclude", "build/.gitattributes", "", "", ".git/info/exclude:/build\n", ""},
      {"below a folder a deeper file excludes", "a/b/c/.gitignore", "", "", "a/.gitignore:b/\n", ""},
      {"a folder that a later line takes back", "a/b/.gitignore", "", "a/b/.gitignore", ".gitignore:*\n!*/\n", ""},
      {"rules for files leave the folder in", "a/b/.gitattributes", "", "a/b/.gitattributes",
       ".gitignore:*.log\n/a/*.txt\nb\n!b/\n", ""},
      {"a rule anchored elsewhere", "a/b/.gitignore", "", "a/b/.gitignore", ".gitignore:/b\nc/b\n", ""},
      // Git enters an excluded folder for the files the index holds there.
      {"beside a tracked file in an excluded folder", "vendor/lib/.gitattributes", "", "vendor/lib/.gitattributes",
       ".gitignore:vendor/\n", ""},
      {"on the way to a tracked file in an excluded folder", "vendor/.gitignore", "", "vendor/.gitignore",
       ".gitignore:vendor/\n", ""},
      {"an untracked folder in an excluded one", "vendor/docs/.gitignore", "", "", ".gitignore:vendor/\n", ""},
      {"an untracked folder in an excluded one that no rule names", "vendor/lib/deeper/.gitignore", "", "",
       ".gitignore:vendor/\n", ""},
  };
  repo_.Write("a/b/file.txt", "x");
  repo_.Write("vendor/lib/kept.txt", "x");
  repo_.Git({"add", "-f", "vendor/lib/kept.txt"});
  TempRepo::Git(repo_.work(), {"init", "-q", "nested"});
  for (const auto& c : cases) {
    const std::string fifo = repo_.work() + "/" + c.fifo;
    const std::string link = repo_.work() + "/.gitignore";
    std::string rules_file;
    if (*c.rules != '\0') {
      const std::string spec = c.rules;
      rules_file = repo_.work() + "/" + spec.substr(0, spec.find(':'));
      repo_.Write(spec.substr(0, spec.find(':')), spec.substr(spec.find(':') + 1));
    }
    if (*c.fifo != '\0') {
      std::filesystem::create_directories(std::filesystem::path(fifo).parent_path());
      std::filesystem::remove(fifo);  // git's own, in its place
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << c.name;
    }
    if (*c.link != '\0') std::filesystem::create_symlink(c.link, link);
    if (*c.folder != '\0') std::filesystem::create_directories(repo_.work() + "/" + c.folder);
    base::Error err = util_->CheckRuleFiles(Open(repo_.work()));
    if (*c.shown == '\0') {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    } else {
      EXPECT_EQ(err.Message(), std::string(c.shown) + " is not a regular file") << c.name;
      EXPECT_TRUE(base::Is(err, base::files::ErrNotRegular)) << c.name;
    }
    if (*c.fifo != '\0') std::filesystem::remove(fifo);
    if (*c.link != '\0') std::filesystem::remove(link);
    if (*c.folder != '\0') std::filesystem::remove(repo_.work() + "/" + c.folder);
    if (!rules_file.empty()) std::filesystem::remove(rules_file);
  }
  // The user's own ignore file, named by the configuration, by its path (in
  // a repository of its own: the door keeps git's settings for a run). Git
  // reads it for any look at the index, so the door refuses it at once.
  TempRepo other;
  const std::string fifo = (std::filesystem::path(other.work()).parent_path() / "user-ignore.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  other.Git({"config", "core.excludesFile", fifo});
  auto [repo, err] = util_->OpenRepository(other.work());
  EXPECT_EQ(err.Message(), fifo + " is not a regular file");
  EXPECT_TRUE(base::Is(err, ErrConfigRefused));
}

// The check takes a folder's own files from its listing, but git opens
// them by name: in a folder it may enter and not list, each is looked at
// all the same; a link at an attribute file is followed as at an ignore file.
TEST_F(GitUtilTest, RuleFilesAreLookedAtWhereTheFolderCannotBeListed) {
  const std::string dir = repo_.work() + "/sealed";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(::mkfifo((repo_.work() + "/away.fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("../away.fifo", dir + "/.gitattributes");
  EXPECT_EQ(util_->CheckRuleFiles(Open(repo_.work())).Message(), "sealed/.gitattributes is not a regular file");
  std::filesystem::remove(dir + "/.gitattributes");

  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  ASSERT_EQ(::mkfifo((dir + "/.gitattributes").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0300), 0);  // entered, not listed
  const std::string got = util_->CheckRuleFiles(Open(repo_.work())).Message();
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(got, "sealed/.gitattributes is not a regular file");
}

// Under core.ignoreCase git lowers a rule's own letters but not the single
// letters of a set: "[F]oo" excludes nothing, so git enters Foo/ and reads
// what is there. Where git enters, the check looks.
TEST_F(GitUtilTest, AFolderGitEntersUnderIgnoreCaseIsLookedInto) {
  repo_.Write(".gitignore", "[F]oo\n\\Bar\n");
  repo_.Git({"config", "core.ignoreCase", "true"});
  for (const char* fifo : {"Foo/.gitignore", "Bar/.gitattributes"}) {
    const std::string path = repo_.work() + "/" + fifo;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(util_->CheckRuleFiles(Open(repo_.work())).Message(), std::string(fifo) + " is not a regular file");
    std::filesystem::remove(path);
  }
  EXPECT_FALSE(util_->CheckRuleFiles(Open(repo_.work())));
}

// Git looks into each submodule checked out in the work tree, through its
// own rules: a FIFO among them is refused, named from the outer root.
TEST_F(GitUtilTest, ASubmodulesRuleFilesAreLookedAtToo) {
  repo_.Git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", repo_.remote(), "module-of-the-repository"});
  repo_.Git({"commit", "-q", "-m", "a submodule"});
  const std::string sub = repo_.work() + "/module-of-the-repository";
  std::filesystem::create_directories(sub + "/deeper");
  for (const std::string rel : {".gitignore", "deeper/.gitattributes"}) {
    const std::string fifo = sub + "/" + rel;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << rel;
    base::Error err = util_->CheckRuleFiles(Open(repo_.work()));
    EXPECT_EQ(err.Message(), "module-of-the-repository/" + rel + " is not a regular file");
    std::filesystem::remove(fifo);
  }
  EXPECT_FALSE(util_->CheckRuleFiles(Open(repo_.work())));
}

// A run's checks need the index twice, for the submodules the files git
// reads first take in and for the excluded folders the walk enters: it is
// read once, and again only once git has written it anew. Where there is
// no index, or no work tree to look into, nothing is read.
TEST_F(GitUtilTest, TheIndexIsReadOnceForTheChecksThatNeedIt) {
  repo_.Write(".gitignore", "vendor/\n");
  repo_.Write("vendor/lib/kept.txt", "x");
  repo_.Git({"add", "-f", ".gitignore", "vendor/lib/kept.txt"});
  repo_.Git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", repo_.remote(), "module"});
  repo_.Git({"commit", "-q", "-m", "an excluded folder and a submodule"});
  const std::string fifo = repo_.work() + "/vendor/lib/.gitattributes";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  size_t reads = IndexFileReads();
  EXPECT_FALSE(CheckFirstReads(repo_.work()));
  // Both walks find what only the index shows: the excluded folder's files,
  // the submodule's own rule files.
  EXPECT_EQ(util_->CheckRuleFiles(Open(repo_.work())).Message(), "vendor/lib/.gitattributes is not a regular file");
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo((repo_.work() + "/module/.gitignore").c_str(), 0600), 0);
  EXPECT_EQ(util_->CheckRuleFiles(Open(repo_.work())).Message(), "module/.gitignore is not a regular file");
  // The outer index once, and the submodule's once.
  EXPECT_EQ(IndexFileReads(), reads + 2);
  std::filesystem::remove(repo_.work() + "/module/.gitignore");

  repo_.Write("more.txt", "x");
  repo_.Git({"add", "more.txt"});
  reads = IndexFileReads();
  EXPECT_FALSE(CheckFirstReads(repo_.work()));
  EXPECT_FALSE(util_->CheckRuleFiles(Open(repo_.work())));
  EXPECT_EQ(IndexFileReads(), reads + 1);

  reads = IndexFileReads();
  const std::string fresh = repo_.work() + "/../fresh";
  TempRepo::Git(repo_.work(), {"init", "-q", fresh});
  EXPECT_FALSE(CheckFirstReads(fresh));
  EXPECT_FALSE(util_->CheckRuleFiles(Open(fresh)));
  EXPECT_FALSE(CheckFirstReads(repo_.remote()));
  EXPECT_EQ(IndexFileReads(), reads);
}

}  // namespace
}  // namespace git
