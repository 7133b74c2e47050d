#include "system/git_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "libs/base/os/testing/scoped_env.h"
#include "util/git/testing/temp_repo.h"

namespace sys {
namespace {

using git::testing::TempRepo;

class GitOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvlog::LoggerOptions o;
    o.Level = qvlog::Level::kTrace;
    o.Output = std::make_shared<qvlog::StreamWriter>(log_);
    auto logger = qvlog::New(o);
    ops_ = std::make_unique<gitOperations>(logger, std::make_shared<git::gitUtil>(logger));
    repo_.Enter();
  }

  TempRepo repo_;
  std::stringstream log_;
  std::unique_ptr<gitOperations> ops_;
};

TEST_F(GitOpsTest, BranchExistsOnlyForTheWholeName) {
  repo_.Git({"push", "-q", "origin", "main:feature/dev"});
  auto [dev, err] = ops_->BranchExists("origin", "dev");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_FALSE(dev);
  auto [feature, ferr] = ops_->BranchExists("origin", "feature/dev");
  ASSERT_FALSE(ferr);
  EXPECT_TRUE(feature);
  repo_.Git({"push", "-q", "origin", "main:dev"});
  EXPECT_TRUE(ops_->BranchExists("origin", "dev").value);

  auto [unknown, uerr] = ops_->BranchExists("nosuch", "dev");
  EXPECT_TRUE(uerr);
  EXPECT_FALSE(unknown);
  EXPECT_NE(log_.str().find("error checking if branch exists, branch: dev, remote: nosuch, error: "),
            std::string::npos);
}

TEST_F(GitOpsTest, NamesThatGitWouldReadAsOptionsAreRefused) {
  struct Case {
    std::string remote, branch, mentions;
  } cases[] = {
      {"origin", "-x", "invalid branch name '-x'"},
      {"origin", "--upload-pack=touch hacked", "invalid branch name"},
      {"-x", "main", "invalid remote name '-x'"},
      {"origin", "a..b", "invalid branch name 'a..b'"},
  };
  for (const auto& c : cases) {
    auto [exists, err] = ops_->BranchExists(c.remote, c.branch);
    ASSERT_TRUE(err) << c.branch;
    EXPECT_NE(err.Message().find(c.mentions), std::string::npos) << err.Message();
    base::Error perr = ops_->PushCommit(c.remote, c.branch);
    ASSERT_TRUE(perr);
    EXPECT_NE(perr.Message().find(c.mentions), std::string::npos) << perr.Message();
  }
  EXPECT_TRUE(ops_->GetRemoteURL("-v").err);
  EXPECT_FALSE(std::filesystem::exists(repo_.work() + "/hacked"));
  EXPECT_EQ(TempRepo::Git(repo_.remote(), {"branch", "--list"}), "* main\n");
}

TEST_F(GitOpsTest, CurrentBranchAndDetachedHead) {
  EXPECT_EQ(ops_->GetCurrentBranch().value, "main");
  repo_.Git({"checkout", "-q", "--detach"});
  auto [branch, err] = ops_->GetCurrentBranch();
  ASSERT_TRUE(err);
  EXPECT_EQ(branch, "");
  EXPECT_EQ(err.Message().rfind("err: exit status 128, details: error getting current branch name: fatal: ", 0), 0u)
      << err.Message();
  EXPECT_NE(err.Message().find("HEAD"), std::string::npos);
  EXPECT_NE(log_.str().find("error getting current branch name"), std::string::npos);
}

TEST_F(GitOpsTest, RemotesAndTheirAddresses) {
  EXPECT_EQ(ops_->GetRemoteName().value, "origin");
  repo_.Git({"remote", "add", "aaa", "https://deploy:s3cret@github.com/owner/name.git"});
  EXPECT_EQ(ops_->GetRemoteName().value, "origin");  // several remotes: origin is chosen
  repo_.Git({"remote", "remove", "origin"});
  EXPECT_EQ(ops_->GetRemoteName().value, "aaa");
  // The address comes back whole; the caller needs its parts.
  EXPECT_EQ(ops_->GetRemoteURL("aaa").value, "https://deploy:s3cret@github.com/owner/name.git");
  auto [none, err] = ops_->GetRemoteURL("nosuch");
  EXPECT_EQ(err.Message().rfind("err: exit status 2, details: error getting remote url: ", 0), 0u) << err.Message();
  repo_.Git({"remote", "remove", "aaa"});
  auto [empty, eerr] = ops_->GetRemoteName();
  EXPECT_EQ(eerr.Message(), "no remote set for the current branch.");
}

TEST_F(GitOpsTest, FailedPushShowsGitsMessageWithoutTheToken) {
  repo_.Git({"remote", "add", "bad", "https://deploy:s3cret@127.0.0.1:9/owner/name.git"});
  base::Error err = ops_->PushCommit("bad", "main");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("failed to push the commit: ", 0), 0u) << err.Message();
  EXPECT_NE(err.Message().find("127.0.0.1"), std::string::npos) << err.Message();
  EXPECT_EQ(err.Message().find("s3cret"), std::string::npos) << err.Message();
  EXPECT_EQ(log_.str().find("s3cret"), std::string::npos);

  ASSERT_FALSE(ops_->PushCommit("origin", "main"));
  EXPECT_NE(log_.str().find("pushed the commit to remote origin branch main"), std::string::npos);
}

TEST_F(GitOpsTest, RepositoryAndCleanTree) {
  EXPECT_TRUE(ops_->IsGitRepo());
  EXPECT_TRUE(ops_->IsGitTreeClean());
  repo_.Write("untracked.txt", "u");
  EXPECT_FALSE(ops_->IsGitTreeClean());
  EXPECT_NE(log_.str().find("Git tree is not clean"), std::string::npos);
  ASSERT_EQ(chdir((repo_.work() + "/.git").c_str()), 0);
  EXPECT_TRUE(ops_->IsGitRepo());
  ASSERT_EQ(chdir(std::filesystem::path(repo_.remote()).parent_path().c_str()), 0);
  EXPECT_FALSE(ops_->IsGitRepo());
  EXPECT_NE(log_.str().find("Not a git repository: git names none here"), std::string::npos);
}

TEST_F(GitOpsTest, CreateCommit) {
  // Refused before anything, even the repository path.
  auto [h1, long_err] = ops_->CreateCommit("no/such/dir", std::string(256, 'm'), ".");
  EXPECT_EQ(long_err.Message(), "commit message too long: must be 255 characters or less");
  // Bytes count, not characters: 128 two-byte characters are 256 bytes.
  std::string wide;
  for (int i = 0; i < 128; ++i) wide += "é";
  EXPECT_TRUE(ops_->CreateCommit(repo_.work(), wide, ".").err);

  auto [clean, cerr] = ops_->CreateCommit(repo_.work(), "nothing", ".");
  ASSERT_FALSE(cerr) << cerr.Message();
  EXPECT_EQ(clean, "");
  EXPECT_EQ(repo_.Git({"rev-list", "--count", "HEAD"}), "1\n");

  repo_.Write("staged-by-user.txt", "s");
  repo_.Git({"add", "staged-by-user.txt"});
  repo_.Write("state/zn.state", "{}");
  repo_.Write("other.txt", "not staged");
  auto [hash, err] = ops_->CreateCommit(repo_.work(), std::string(255, 'm'), "state");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(repo_.Git({"rev-parse", "HEAD"}), hash + "\n");
  EXPECT_EQ(repo_.Git({"show", "--name-only", "--format=%an <%ae>", "HEAD"}),
            std::string(git::testing::kUserName) + " <" + git::testing::kUserEmail +
                ">\n\nstaged-by-user.txt\nstate/zn.state\n");
  EXPECT_EQ(repo_.Git({"status", "--porcelain"}), "?? other.txt\n");
}

TEST_F(GitOpsTest, CreateCommitStagesTheNamedFileWhateverTheIgnoreRules) {
  // What a repository may hold before the state file is committed: the
  // whole directory ignored (an earlier run's line, or the user's own), or
  // every state file ignored, committed or not.
  const char* ignores[] = {
      "cfg/\n",
      "*.znstate\n",
      "cfg/*\n*.znstate\n!cfg*/zarnith.znstate\n",
  };
  for (const char* ignore : ignores) {
    for (bool committed : {false, true}) {
      TempRepo repo;
      repo.Enter();
      repo.Write(".gitignore", ignore);
      if (committed) {
        repo.Git({"add", ".gitignore"});
        repo.Git({"commit", "-q", "-m", "ignore"});
      }
      repo.Write("cfg/zarnith.znstate", "{\"serial\": 1}");
      repo.Write("cfg/main.zn", "");
      auto [hash, err] = ops_->CreateCommit(repo.work(), "state", "cfg/zarnith.znstate");
      ASSERT_FALSE(err) << ignore << err.Message();
      ASSERT_EQ(hash.size(), 40u) << ignore;
      EXPECT_EQ(repo.Git({"show", "--name-only", "--format=", "HEAD"}), "cfg/zarnith.znstate\n")
          << ignore << " committed first: " << committed;
    }
  }
}

TEST_F(GitOpsTest, CreateCommitNeverMakesAnEmptyCommit) {
  repo_.Write("state.json", "{}");
  repo_.Git({"add", "state.json"});
  repo_.Git({"commit", "-q", "-m", "state"});
  repo_.Write("unrelated.txt", "u");
  struct Case {
    const char* name;
    const char* path;
    const char* error;
  } cases[] = {
      {"the file is unchanged", "state.json", "nothing to commit: state.json is unchanged"},
      {"the file is missing", "cfg/zarnith.znstate", "entry not found: cfg/zarnith.znstate"},
  };
  for (const auto& c : cases) {
    auto [hash, err] = ops_->CreateCommit(repo_.work(), "state", c.path);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message(), c.error) << c.name;
    EXPECT_EQ(hash, "") << c.name;
    EXPECT_EQ(repo_.Git({"rev-list", "--count", "HEAD"}), "2\n") << c.name;
  }
}

// The state file as git itself would stage it: through the filter its
// attributes name (an encrypting one stands in as base64), or not at all
// when git refuses, in git's words.
TEST_F(GitOpsTest, CreateCommitStagesWhatGitWouldStore) {
  const std::string state = "{\"serial\": 1, \"secret\": \"plain\"}\n";
  struct Case {
    const char* name;
    const char* clean;  // the driver's clean command; null: no filter
    bool sparse;        // the state's folder outside a sparse checkout
    const char* words;  // git's words of the refusal; null: committed
  } cases[] = {
      {"a clean filter", "base64 -w0", false, nullptr},
      {"a required filter that fails", "false", false, "cfg/zarnith.znstate: clean filter 'b64' failed"},
      {"outside the sparse checkout", nullptr, true, "outside of your sparse-checkout definition"},
  };
  for (const auto& c : cases) {
    TempRepo repo;
    repo.Enter();
    if (c.clean != nullptr) {
      repo.Write(".gitattributes", "*.znstate filter=b64\n");
      repo.Git({"config", "filter.b64.clean", c.clean});
      repo.Git({"config", "filter.b64.smudge", "base64 -d"});
      repo.Git({"config", "filter.b64.required", "true"});
      repo.Git({"add", ".gitattributes"});
      repo.Git({"commit", "-q", "-m", "attributes"});
    }
    if (c.sparse) repo.Git({"sparse-checkout", "set", "--cone", "network"});
    repo.Write("cfg/zarnith.znstate", state);
    auto [hash, err] = ops_->CreateCommit(repo.work(), "state", "cfg/zarnith.znstate");
    if (c.words != nullptr) {
      ASSERT_TRUE(err) << c.name;
      EXPECT_NE(err.Message().find(c.words), std::string::npos) << c.name << ": " << err.Message();
      EXPECT_EQ(err.Message().find("hint:"), std::string::npos) << err.Message();
      EXPECT_EQ(repo.Git({"ls-files", "cfg"}), "") << c.name;
      continue;
    }
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    // The blob is what git stores of the file, not the file's plain bytes,
    // and git sees the file as committed.
    const std::string stored = repo.Git({"hash-object", "cfg/zarnith.znstate"});
    EXPECT_EQ(repo.Git({"rev-parse", "HEAD:cfg/zarnith.znstate"}), stored) << c.name;
    EXPECT_NE(repo.Git({"cat-file", "blob", "HEAD:cfg/zarnith.znstate"}), state) << c.name;
    EXPECT_EQ(repo.Git({"status", "--porcelain"}), "") << c.name;
    auto [same, merr] = ops_->FileMatchesHead(repo.work(), "cfg/zarnith.znstate");
    EXPECT_FALSE(merr) << merr.Message();
    EXPECT_TRUE(same) << c.name;
  }
}

// The commit's author and committer are the ones git itself would record.
TEST_F(GitOpsTest, CreateCommitTakesGitsOwnIdentity) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    const char* want;  // author|committer: name <address>, and with dates given the time and zone
  } cases[] = {
      {"the configured one", {}, "Zed Tester <zed@example.test>|Zed Tester <zed@example.test>"},
      {"a CI's author and committer",
       {{"GIT_AUTHOR_NAME", "CI Bot"},
        {"GIT_AUTHOR_EMAIL", "ci@example.test"},
        {"GIT_COMMITTER_NAME", "Gate"},
        {"GIT_COMMITTER_EMAIL", "gate@example.test"}},
       "CI Bot <ci@example.test>|Gate <gate@example.test>"},
      {"dates given",
       {{"GIT_AUTHOR_DATE", "2020-01-02T03:04:05+0200"}, {"GIT_COMMITTER_DATE", "2021-06-07T08:09:10-0130"}},
       "Zed Tester <zed@example.test> 1577927045 +0200|Zed Tester <zed@example.test> 1623058750 -0130"},
      {"the command line's configuration",
       {{"GIT_CONFIG_COUNT", "2"},
        {"GIT_CONFIG_KEY_0", "user.name"},
        {"GIT_CONFIG_VALUE_0", "Pipeline"},
        {"GIT_CONFIG_KEY_1", "user.email"},
        {"GIT_CONFIG_VALUE_1", "pipeline@example.test"}},
       "Pipeline <pipeline@example.test>|Pipeline <pipeline@example.test>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<base::ScopedEnv>> env;
    for (const auto& [k, v] : c.env) env.push_back(std::make_unique<base::ScopedEnv>(k, v));
    const std::string file = "state" + std::to_string(n++) + ".json";
    repo_.Write(file, "{}");
    auto [hash, err] = ops_->CreateCommit(repo_.work(), "state", file);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    const bool dated = std::string(c.want).find(" +0200") != std::string::npos;
    const std::string got =
        repo_.Git({"log", "-1", dated ? "--format=%an <%ae> %at %ad|%cn <%ce> %ct %cd" : "--format=%an <%ae>|%cn <%ce>",
                   "--date=format:%z"});
    // With dates: the time and the zone each was given in.
    EXPECT_EQ(got, std::string(c.want) + "\n") << c.name;
  }
  // No identity at all: git's words, and no commit.
  const std::string before = repo_.Git({"rev-parse", "HEAD"});
  base::ScopedEnv name("GIT_COMMITTER_NAME", "");
  repo_.Write("state-last.json", "{}");
  auto [hash, err] = ops_->CreateCommit(repo_.work(), "state", "state-last.json");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("empty ident name"), std::string::npos) << err.Message();
  EXPECT_EQ(repo_.Git({"rev-parse", "HEAD"}), before);
}

TEST_F(GitOpsTest, FileMatchesHeadFindsTheRepositoryFromADirectoryInside) {
  // What a second execute meets: the state committed by the first, another
  // file left uncommitted, the repository named by the configuration folder.
  repo_.Write("cfg/zarnith.znstate", "{\"serial\": 1}");
  repo_.Git({"add", "cfg/zarnith.znstate"});
  repo_.Git({"commit", "-q", "-m", "state"});
  repo_.Write(".gitignore", "cfg/.zarnith\n");
  auto [matches, err] = ops_->FileMatchesHead(repo_.work() + "/cfg", "cfg/zarnith.znstate");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(matches);
  repo_.Write("cfg/zarnith.znstate", "{\"serial\": 2}");
  EXPECT_FALSE(ops_->FileMatchesHead(repo_.work() + "/cfg", "cfg/zarnith.znstate").value);

  auto [outside, oerr] = ops_->FileMatchesHead(std::filesystem::path(repo_.remote()).parent_path(), "x");
  EXPECT_TRUE(oerr);
  EXPECT_FALSE(outside);
  EXPECT_NE(log_.str().find("Failed to open repository"), std::string::npos);
}

TEST_F(GitOpsTest, CreateAndSwitchBranch) {
  repo_.Write("README.md", "uncommitted\n");
  ASSERT_FALSE(ops_->CreateAndSwitchBranch(repo_.work(), "ulv-migrate-main"));
  EXPECT_EQ(repo_.Git({"symbolic-ref", "--short", "HEAD"}), "ulv-migrate-main\n");
  EXPECT_EQ(repo_.Git({"rev-parse", "ulv-migrate-main"}), repo_.Git({"rev-parse", "main"}));
  EXPECT_EQ(repo_.Git({"status", "--porcelain"}), " M README.md\n");
  auto [names, lerr] = ops_->ListBranches(repo_.work());
  ASSERT_FALSE(lerr);
  EXPECT_EQ(names, (std::vector<std::string>{"refs/heads/main", "refs/heads/ulv-migrate-main"}));

  // The branch exists now: switching there again is fine.
  repo_.Git({"checkout", "-q", "main"});
  ASSERT_FALSE(ops_->CreateAndSwitchBranch(repo_.work(), "ulv-migrate-main"));
  EXPECT_EQ(repo_.Git({"symbolic-ref", "--short", "HEAD"}), "ulv-migrate-main\n");

  EXPECT_EQ(ops_->CreateAndSwitchBranch(repo_.work(), "feature.x").Message(),
            "invalid branch name 'feature.x'. Branch names can only contain letters, digits, '_', '-', and '/'");
  EXPECT_NE(ops_->CreateAndSwitchBranch(repo_.work(), "-x").Message().find("cannot begin with '-'"),
            std::string::npos);
  EXPECT_NE(ops_->CreateAndSwitchBranch(repo_.work(), "a//b").Message().find("not a valid git"), std::string::npos);
  EXPECT_TRUE(ops_->CreateAndSwitchBranch("/", "x"));
  EXPECT_NE(log_.str().find("Error creating branch x, err "), std::string::npos);
}

// A migration branch left from an earlier run: switched to while it holds
// the current commit, refused as it is once the current branch has moved on.
TEST_F(GitOpsTest, AnExistingBranchIsSwitchedToOnlyWhenItHoldsTheCurrentCommit) {
  struct Case {
    const char* name;
    std::function<void()> after_first;  // on main, once the branch was made
    const char* error;                  // null: switched to
  } cases[] = {
      {"the same commit", [] {}, nullptr},
      {"main moved on",
       [&] {
         repo_.Write("network/main.zn", "# network\n");
         repo_.Git({"add", "network"});
         repo_.Git({"commit", "-q", "-m", "network"});
       },
       "the branch ulv-migrate-main already exists and lacks the last commits of main"},
  };
  for (const auto& c : cases) {
    repo_.Git({"checkout", "-q", "main"});
    repo_.Git({"branch", "-q", "-D", "ulv-migrate-main"}, true);
    ASSERT_FALSE(ops_->CreateAndSwitchBranch(repo_.work(), "ulv-migrate-main")) << c.name;
    // The first run's branch gets a commit of its own (the state file).
    repo_.Write("state.json", "{}");
    repo_.Git({"add", "state.json"});
    repo_.Git({"commit", "-q", "-m", "state"});
    repo_.Git({"checkout", "-q", "main"});
    c.after_first();
    const std::string head = repo_.Git({"rev-parse", "HEAD"});
    base::Error err = ops_->CreateAndSwitchBranch(repo_.work(), "ulv-migrate-main");
    if (c.error == nullptr) {
      ASSERT_FALSE(err) << c.name << ": " << err.Message();
      EXPECT_EQ(repo_.Git({"symbolic-ref", "--short", "HEAD"}), "ulv-migrate-main\n") << c.name;
      continue;
    }
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_TRUE(base::Is(err, ErrBranchLacksHead));
    // Nothing moved: still on main, its files all there.
    EXPECT_EQ(repo_.Git({"symbolic-ref", "--short", "HEAD"}), "main\n") << c.name;
    EXPECT_EQ(repo_.Git({"rev-parse", "HEAD"}), head);
    EXPECT_TRUE(std::filesystem::exists(repo_.work() + "/network/main.zn"));
  }
}

// What a file is on disk: the stat fields a rewrite changes, and its
// content's hash.
std::string Fingerprint(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return "missing";
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(std::hash<std::string>{}(text.str()));
}

// The work tree's files and git's index, each as Fingerprint gives it.
std::map<std::string, std::string> TreeAndIndex(const std::string& work) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(work)) {
    const std::string rel = std::filesystem::relative(e.path(), work).string();
    if (rel == ".git" || rel.starts_with(".git/") || e.is_directory()) continue;
    out[rel] = Fingerprint(e.path());
  }
  // The index as it reads: git's checkout may write the same entries anew.
  const std::string index = Fingerprint(std::filesystem::path(work) / ".git" / "index");
  out[".git/index"] = index.substr(index.rfind(' ') + 1);
  return out;
}

TEST_F(GitOpsTest, ANewBranchAtHeadChangesNoFileNorTheIndex) {
  repo_.Write("staged.txt", "one\n");
  repo_.Write("gone.txt", "two\n");
  repo_.Git({"add", "staged.txt", "gone.txt"});
  repo_.Git({"commit", "-q", "-m", "second"});
  // Local changes of every kind: staged and changed again, deleted,
  // changed, untracked.
  repo_.Write("staged.txt", "staged\n");
  repo_.Git({"add", "staged.txt"});
  repo_.Write("staged.txt", "changed after staging\n");
  std::filesystem::remove(repo_.work() + "/gone.txt");
  repo_.Write("README.md", "uncommitted\n");
  repo_.Write("new.txt", "untracked\n");
  const std::string status = repo_.Git({"status", "--porcelain"});
  ASSERT_EQ(status, " M README.md\n D gone.txt\nMM staged.txt\n?? new.txt\n");
  const auto before = TreeAndIndex(repo_.work());

  ASSERT_FALSE(ops_->CreateAndSwitchBranch(repo_.work(), "ulv-migrate-main"));
  EXPECT_EQ(TreeAndIndex(repo_.work()), before);
  EXPECT_EQ(repo_.Git({"status", "--porcelain"}), status);
  EXPECT_EQ(repo_.Git({"symbolic-ref", "HEAD"}), "refs/heads/ulv-migrate-main\n");
  EXPECT_EQ(repo_.Git({"rev-parse", "ulv-migrate-main"}), repo_.Git({"rev-parse", "main"}));
  // The logs read as those of `git checkout -b`.
  EXPECT_EQ(repo_.Git({"reflog", "show", "--format=%gs", "ulv-migrate-main"}), "branch: Created from HEAD\n");
  EXPECT_EQ(repo_.Git({"reflog", "show", "--format=%gs", "-1", "HEAD"}),
            "checkout: moving from main to ulv-migrate-main\n");

  // Back to a branch at the same commit: again nothing but HEAD moves.
  repo_.Git({"symbolic-ref", "HEAD", "refs/heads/main"});
  const auto again = TreeAndIndex(repo_.work());
  ASSERT_FALSE(ops_->CreateAndSwitchBranch(repo_.work(), "ulv-migrate-main"));
  EXPECT_EQ(TreeAndIndex(repo_.work()), again);
  EXPECT_EQ(repo_.Git({"symbolic-ref", "HEAD"}), "refs/heads/ulv-migrate-main\n");
}

TEST(BaseUrlTest, HostOfARemoteAddress) {
  gitOperations ops(nullptr, nullptr);
  struct Case {
    std::string url, host;
  } cases[] = {
      {"git@github.com:owner/name.git", "github.com"},
      {"https://gitlab.com/g/name", "gitlab.com"},
      {"bitbucket.org", "bitbucket.org"},
  };
  for (const auto& c : cases) EXPECT_EQ(ops.GetBaseUrlForRemoteHost(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace sys
