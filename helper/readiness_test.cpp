#include "helper/readiness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli_errors/cli_errors.h"
#include "libs/base/core/text.h"
#include "libs/base/os/testing/scoped_env.h"
#include "system/testing/mocks.h"
#include "tests/fakes/testing/emulator_process.h"
#include "util/git/testing/temp_repo.h"

namespace helper {
namespace {

using ::testing::NiceMock;
using ::testing::Return;

version::Version V(const std::string& text) {
  auto [v, err] = version::NewVersion(text);
  EXPECT_FALSE(err) << err.Message();
  return v;
}

TEST(ZarnithReadinessTest, ChecksInOrder) {
  struct Case {
    std::string name;
    bool on_path = true;
    std::string version = "1.9.5";  // empty: the version cannot be read
    std::string minimum = "1.0.0";
    bool skip_token = false;
    base::Error token_err{};
    std::string token = "tok";
    std::string want_err{}, want_remedy{};
  };
  const std::string tail = ". zarnith migrate will not generate migration configuration.";
  Case cases[] = {
      {.name = "not on path", .on_path = false,
       .want_err = "zarnith not found in the system path, err: zarnith not found in path" + tail,
       .want_remedy = "Install Zarnith and make sure it is available in PATH to proceed."},
      {.name = "no version", .version = "",
       .want_err = "error getting zarnith version, err: error getting zarnith version details: no version here" + tail,
       .want_remedy = "Run 'zarnith version' and ensure it returns a valid version number."},
      {.name = "metadata only", .version = "1.5.7+ent",
       .want_err = "error: zarnith version is not a stable release, zarnith version 1.5.7+ent is pre-release or beta "
                   "version and is not supported for migration.",
       .want_remedy = std::string("Upgrade Zarnith to a stable release above v1.0.0. A list can be found here - ") +
                      kZarnithReleasesLink},
      {.name = "bad minimum", .minimum = "x.y",
       .want_err = "error getting minimum required zarnith version err: error getting minimum zarnith version details: ",
       .want_remedy = "Contact Quorvane support for assistance."},
      {.name = "below minimum", .version = "1.12.2", .minimum = "1.13.0",
       .want_err = "minimum required version 1.13.0 your version 1.12.2, err: minimum zarnith version not met. no "
                   "migration config will be generated.",
       .want_remedy = "Upgrade Zarnith to version 1.13.0 or above to proceed."},
      {.name = "unreadable credentials", .token_err = base::Error::New("Bad JSON In File"),
       .want_err = "error reading ulv zarnith token err: error reading ulv zarnith token details: bad json in file" +
                   tail,
       .want_remedy = "Zarnith Migrate cannot read /Users/redacted/.zarnith.d/credentials.znrc.json. Verify that "
                      "credentials.znrc.json is a valid JSON file.\nAlternatively, run 'zarnith login' to generate a "
                      "new token."},
      {.name = "no token", .token = "",
       .want_err = "ulv zarnith token not found, err ulv zarnith token found not found" + tail,
       .want_remedy = "Run 'zarnith login' to log in to Ulv Zarnith."},
      {.name = "token skipped", .version = "1.13.0", .minimum = "1.13.0", .skip_token = true, .token_err = base::Error::New("unread"),
       .token = ""},
      {.name = "ready"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fu = std::make_shared<NiceMock<sys::testing::MockFileUtil>>();
    auto zn = std::make_shared<NiceMock<sys::testing::MockZarnithOperations>>();
    zn->DelegateVersionChecksToReal();
    ON_CALL(*fu, CommandExists("zarnith")).WillByDefault(Return(c.on_path));
    if (c.version.empty()) {
      ON_CALL(*zn, Version()).WillByDefault(Return(base::Result<version::Version>{{}, base::Error::New("No Version Here")}));
    } else {
      ON_CALL(*zn, Version()).WillByDefault(Return(base::Result<version::Version>{V(c.version), {}}));
    }
    ON_CALL(*zn, ReadZncToken("app.example.test"))
        .WillByDefault(Return(base::Result<std::string>{c.token, c.token_err}));
    if (c.skip_token) EXPECT_CALL(*zn, ReadZncToken).Times(0);
    zarnithDataExtractor x;
    x.fileUtil = fu, x.znOps = zn, x.minRequiredZnVersion = c.minimum;
    auto got = x.CheckZarnithReadiness("app.example.test", c.skip_token);
    EXPECT_EQ(got.remedy, c.want_remedy);
    if (c.want_err.empty()) {
      EXPECT_FALSE(got.err) << got.err.Message();
      EXPECT_EQ(got.version, c.version);
      EXPECT_EQ(got.token, c.skip_token ? "" : c.token);
    } else {
      EXPECT_EQ(got.err.Message().substr(0, c.want_err.size()), c.want_err);
      EXPECT_EQ(got.token, "");
      EXPECT_EQ(got.version, "");
    }
  }
}

const std::string kBitbucket = "ATCTT3xFfGN0" + std::string(100, 'r') + "=0A1B2C3D";

std::string Fixture() {
  return R"({
  "github": {"tokens": ["ghp_readiness"], "repos": {"owner/readonly": {"permissions": {"pull": true, "push": false}}}},
  "bitbucket": {"tokens": [")" + kBitbucket + R"("], "repos": {
    "ws/writeonly": {"scopes": "repository:write", "credential_type": "repo_access_token"},
    "ws/full": {"scopes": "repository:write pullrequest:write", "credential_type": "repo_access_token"}}}
})";
}

class GitReadinessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    emu_ = new fakes::EmulatorProcess(Fixture());
    emu_->UseFromThisProcess();
  }
  static void TearDownTestSuite() { delete emu_; }
  void SetUp() override {
    qvlog::LoggerOptions o;
    o.Level = qvlog::Level::kTrace;
    o.Output = std::make_shared<qvlog::StreamWriter>(log_);
    auto logger = qvlog::New(o);
    x_.fileUtil = std::make_shared<sys::fileUtil>(logger);
    x_.git = std::make_shared<sys::gitOperations>(logger, std::make_shared<git::gitUtil>(logger));
    x_.tokenValidatorFactory = std::make_shared<token_validator::tokenValidatorFactory>(base::Background(), logger);
    repo_.Enter();
  }
  void TearDown() override {
    for (const auto& secret : {kBitbucket, std::string("ghp_readiness")}) {
      EXPECT_EQ(log_.str().find(secret), std::string::npos);
      for (const auto& line : emu_->RequestLog()) EXPECT_EQ(line.find(secret), std::string::npos);
    }
  }
  void Remote(const std::string& url) { repo_.Git({"remote", "set-url", "origin", url}); }

  static fakes::EmulatorProcess* emu_;
  git::testing::TempRepo repo_;
  std::stringstream log_;
  gitDataExtractor x_;
};
fakes::EmulatorProcess* GitReadinessTest::emu_ = nullptr;

TEST_F(GitReadinessTest, BitbucketTokenWithoutPullRequestsGoesOnWithoutThem) {
  base::ScopedEnv env("ZN_GIT_PAT_TOKEN", kBitbucket.c_str());
  Remote("https://x-token-auth:" + kBitbucket + "@bitbucket.org/ws/writeonly.git");
  auto got = x_.GetGitData();
  ASSERT_FALSE(got.err) << got.err.Message();
  ASSERT_TRUE(got.data);
  EXPECT_EQ(got.remedy, "Authorize the token to create a pull request in the required repository.");
  EXPECT_FALSE(got.data->CreatePullRequest);
  EXPECT_EQ(got.data->CurrentBranch, "main");
  EXPECT_EQ(got.data->RemoteName, "origin");
  EXPECT_EQ(got.data->RepoIdentifier, "ws/writeonly");

  Remote("git@bitbucket.org:ws/full.git");
  auto full = x_.GetGitData();
  ASSERT_FALSE(full.err);
  EXPECT_EQ(full.remedy, "");
  EXPECT_TRUE(full.data->CreatePullRequest);
}

TEST_F(GitReadinessTest, TokenFailuresKeepTheirKind) {
  base::ScopedEnv env("ZN_GIT_PAT_TOKEN", "ghp_readiness");
  Remote("https://github.com/owner/readonly.git");
  auto got = x_.GetGitData();
  EXPECT_FALSE(got.data);
  EXPECT_TRUE(base::Is(got.err, cli_errors::ErrTokenNoWritePermission));
  EXPECT_EQ(got.remedy, "Authorize the token to write to the required repository.");
}

// The changes are named as git has them, and the files an earlier run or
// the tool left come with commands that, typed as they stand, leave the
// tree clean.
TEST_F(GitReadinessTest, ChangesNamedAndTheMadeOnesSettled) {
  base::ScopedEnv env("ZN_GIT_PAT_TOKEN", "ghp_readiness");
  struct Case {
    const char* name;
    std::vector<std::string> files;  // written, none committed
    std::vector<std::string> listed;
    std::string made;  // a part of the remedy for the made files; empty: none
  };
  const Case cases[] = {
      {"the ignore file of an earlier run",
       {".gitignore", "app/.zarnith.lock.ozm"},
       {"?? .gitignore"},
       "commit them with 'git add -- .gitignore && git commit -m \"Zarnith lock files and ignore lines\"'."},
      {"the tool's files, no ignore file yet",
       {".zarnith.lock.ozm", "app/.zarnith.lock.ozm", "app/.zarnith/providers/p", "my dir/.zarnith.lock.ozm"},
       {"?? .zarnith.lock.ozm", "?? app/.zarnith.lock.ozm", "?? app/.zarnith/", "?? my dir/.zarnith.lock.ozm"},
       "commit them with 'git add -- .zarnith.lock.ozm app/.zarnith.lock.ozm \"my dir/.zarnith.lock.ozm\" && git "
       "commit -m \"Zarnith lock files and ignore lines\"'. The .zarnith folders hold what the Zarnith tool's init "
       "downloads, which it downloads again: remove them with 'rm -r -- app/.zarnith/'."},
      {"the user's own, more than are listed",
       {"a", "b", "c", "d", "e", "f", "g"},
       {"?? a", "?? b", "?? c", "?? d", "?? e", "  ... and 2 more"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    git::testing::TempRepo repo;
    repo.Enter();
    repo.Git({"remote", "set-url", "origin", "https://github.com/owner/repo.git"});
    for (const auto& f : c.files) {
      repo.Write(f, f == ".gitignore" ? "# These lines were added by the zn-migrate CLI tool\n.zarnith.lock.*\n" : "x");
    }
    // A folder git lists whole is the user's; the tool's files in it are
    // listed once it is tracked.
    if (std::string(c.name) == "the tool's files, no ignore file yet") {
      repo.Write("app/main.zn", "x");
      repo.Write("my dir/main.zn", "x");
      repo.Git({"add", "app/main.zn", "my dir/main.zn"});
      repo.Git({"commit", "-q", "-m", "folders"});
    }
    x_.git = std::make_shared<sys::gitOperations>(qvlog::New(qvlog::LoggerOptions{}),
                                                  std::make_shared<git::gitUtil>(qvlog::New(qvlog::LoggerOptions{})));
    auto got = x_.GetGitData();
    EXPECT_EQ(got.err.Message(), "the git tree is not clean, all git operations will be skipped.");
    for (const auto& l : c.listed) {
      EXPECT_NE(got.remedy.find("\n  " + std::string(base::TrimSpace(l))), std::string::npos) << got.remedy;
    }
    if (!c.made.empty()) {
      EXPECT_NE(got.remedy.find(c.made), std::string::npos) << got.remedy;
    }
    if (c.made.empty() && c.files.front() == "a") {
      EXPECT_EQ(got.remedy.find("Zarnith"), std::string::npos) << got.remedy;
      continue;
    }
    // Each command of the remedy, word for word, in a shell.
    std::smatch m;
    std::string rest = got.remedy;
    int commands = 0;
    while (std::regex_search(rest, m, std::regex("with '([^']*)'\\."))) {
      base::Command sh;
      sh.path = "sh";
      sh.args = {"-c", m[1].str()};
      sh.dir = repo.work();
      sh.stdout_to = base::Output::Capture();
      sh.stderr_to = base::Output::Capture();
      auto r = base::RunCommand(base::Background(), sh);
      EXPECT_FALSE(r.err) << m[1].str() << ": " << r.stderr_text;
      ++commands;
      rest = m.suffix();
    }
    EXPECT_GT(commands, 0) << got.remedy;
    EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");
    x_.git = std::make_shared<sys::gitOperations>(qvlog::New(qvlog::LoggerOptions{}),
                                                  std::make_shared<git::gitUtil>(qvlog::New(qvlog::LoggerOptions{})));
    EXPECT_NE(x_.GetGitData().err.Message(), "the git tree is not clean, all git operations will be skipped.");
  }
  repo_.Enter();
}

TEST_F(GitReadinessTest, StepsThatSkipGit) {
  base::ScopedEnv env("ZN_GIT_PAT_TOKEN", "ghp_readiness");
  Remote("https://deploy:ghp_readiness@git.example.test/Owner/Repo.git");
  auto other = x_.GetGitData();
  ASSERT_TRUE(other.data);
  EXPECT_EQ(other.remedy, "");
  EXPECT_EQ(other.err.Message(),
            "your repository url is https://git.example.test/owner/repo.git. only github, gitlab and bitbucket is "
            "supported. zarnith migrate will skip all git operations.");

  repo_.Git({"checkout", "-q", "--detach"});
  auto detached = x_.GetGitData();
  ASSERT_TRUE(detached.data);
  EXPECT_EQ(detached.data->CurrentBranch, "");
  EXPECT_EQ(detached.err.Message().rfind("error fetching branch, err: err: exit status 128, details: ", 0), 0u)
      << detached.err.Message();
  EXPECT_EQ(detached.remedy, "Run 'git symbolic-ref --short HEAD' and ensure the result is a valid branch name.");
  repo_.Git({"checkout", "-q", "main"});

  repo_.Write("untracked.txt", "u");
  auto dirty = x_.GetGitData();
  EXPECT_FALSE(dirty.data);
  EXPECT_EQ(dirty.err.Message(), "the git tree is not clean, all git operations will be skipped.");
  EXPECT_EQ(dirty.remedy, "Commit or stash your changes to perform Git operations. Git's status:\n  ?? untracked.txt");

  repo_.Write("sub/keep.txt", "k");
  ASSERT_EQ(chdir((repo_.work() + "/sub").c_str()), 0);
  auto below = x_.GetGitData();
  EXPECT_FALSE(below.data);
  EXPECT_EQ(below.err.Message(),
            "current directory is not the git repository root. all git-related operations will be skipped.");

  repo_.Git({"remote", "remove", "origin"});
  ASSERT_EQ(chdir(repo_.work().c_str()), 0);
  std::filesystem::remove_all(repo_.work() + "/sub");
  std::filesystem::remove(repo_.work() + "/untracked.txt");
  auto no_remote = x_.GetGitData();
  ASSERT_TRUE(no_remote.data);
  EXPECT_EQ(no_remote.err.Message(),
            "error fetching remote name, err: no remote set for the current branch., all git operations will be "
            "skipped.");
}

}  // namespace
}  // namespace helper
