/*
 * Runs the GitHub, GitLab and Bitbucket clients against one emulator process seeded from a JSON
 * fixture, and checks what each makes of the reply. The suite starts the emulator once and points
 * this process at it; each test then sets the token variable, builds a client and asks for a
 * repository or project from the fixture. Log output goes to a stream that is searched for the
 * tokens after every fixture test. The scope matching test at the end works on plain strings and
 * needs no emulator.
 */
#include "util/git/code_hosts.h"

#include <gtest/gtest.h>

#include <sstream>

#include "libs/base/os/testing/scoped_env.h"
#include "tests/fakes/testing/emulator_process.h"

namespace git {
namespace {

// Both tokens are also written out in kFixture, so a change here has to be made there too.
constexpr const char* kToken = "ghp_codehoststoken";
constexpr const char* kGitlabToken = "glpat-codehoststoken";

const char* kFixture = R"({
  "github": {"tokens": ["ghp_codehoststoken"],
             "repos": {"owner/repo": {"permissions": {"pull": true, "push": false, "admin": false}}}},
  "gitlab": {"tokens": ["glpat-codehoststoken"],
             "projects": {"group/sub/repo": {"permissions": {"project_access": null,
                                                             "group_access": {"access_level": 40}}}}},
  "bitbucket": {"tokens": ["ghp_codehoststoken"],
                "repos": {"my ws/repo": {"scopes": "repository:write, pullrequest:write",
                                         "credential_type": "repo_access_token"}}}
})";

class CodeHostsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    emu_ = new fakes::EmulatorProcess(kFixture);
    emu_->UseFromThisProcess();
  }
  static void TearDownTestSuite() { delete emu_; }

  void SetUp() override {
    qvlog::LoggerOptions o;
    // Trace level gives the token search in TearDown the most text to look through.
    o.Level = qvlog::Level::kTrace;
    o.Output = std::make_shared<qvlog::StreamWriter>(log_);
    logger_ = qvlog::New(o);
  }
  void TearDown() override {
    // Being in TearDown, the search covers failing requests as well as good ones, without a line
    // in each test.
    EXPECT_EQ(log_.str().find(kToken), std::string::npos) << log_.str();
    EXPECT_EQ(log_.str().find(kGitlabToken), std::string::npos) << log_.str();
  }

  static fakes::EmulatorProcess* emu_;
  // Declared before logger_, which writes to it: members are destroyed in reverse order, so the
  // logger goes first.
  std::stringstream log_;
  qvlog::LoggerPtr logger_;
};
fakes::EmulatorProcess* CodeHostsTest::emu_ = nullptr;

TEST_F(CodeHostsTest, GithubRepositoryPermissions) {
  // All three hosts take their token from this one variable, so each test sets it before it builds
  // its client.
  base::ScopedEnv env("ZN_GIT_PAT_TOKEN", kToken);
  githubUtil gh(base::Background(), logger_);
  auto r = gh.GetRepository("owner", "repo");
  ASSERT_FALSE(r.err) << r.err.Message();
  ASSERT_TRUE(r.details);
  EXPECT_EQ(r.details->FullName, "owner/repo");
  // The map is ordered by key, so the fixture's order does not matter, but a missing or extra
  // permission fails.
  EXPECT_EQ(r.details->Permissions, (std::map<std::string, bool>{{"admin", false}, {"pull", true}, {"push", false}}));
  EXPECT_EQ(r.response->status, 200);

  // A second call keeps the client; an unknown repository is an error that
  // still carries the reply.
  auto missing = gh.GetRepository("owner", "nope");
  ASSERT_TRUE(missing.err);
  EXPECT_FALSE(missing.details);
  ASSERT_TRUE(missing.response);
  EXPECT_EQ(missing.response->status, 404);
}

TEST_F(CodeHostsTest, GitlabProjectByItsFullPath) {
  base::ScopedEnv env("ZN_GIT_PAT_TOKEN", kGitlabToken);
  gitlabUtil gl(base::Background(), logger_);
  auto r = gl.GetProject("group/sub/repo");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.details->PathWithNamespace, "group/sub/repo");
  // A null in the reply has to arrive as absent, not as a level of 0.
  EXPECT_FALSE(r.details->ProjectAccess);
  ASSERT_TRUE(r.details->GroupAccess);
  EXPECT_EQ(r.details->GroupAccess->AccessLevel, 40);
}

TEST_F(CodeHostsTest, BitbucketScopesFromHeadersWithEscapedNames) {
  base::ScopedEnv env("ZN_GIT_PAT_TOKEN", kToken);
  bitbucketUtil bb(net::NewHttpClientWithRetryConfig(10 * base::kSecond, 0, base::kMillisecond, base::kMillisecond),
                   base::Background(), logger_);
  auto r = bb.CheckTokenTypeAndScopes("my ws", "repo");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.response->status, 200);
  EXPECT_EQ(r.scopes, "repository:write, pullrequest:write");
  EXPECT_EQ(r.credential_type, "repo_access_token");
  // A name holding "/" stays one segment: it cannot reach another path.
  auto other = bb.CheckTokenTypeAndScopes("my ws/repo", "x");
  // Unlike GetRepository above, a 404 is no error here: the caller has to look at the status.
  ASSERT_FALSE(other.err);
  EXPECT_EQ(other.response->status, 404);
  bool saw_escaped = false, saw_slash = false;
  for (const auto& line : emu_->RequestLog()) {
    // The closing quote in the pattern pins the end of the path, so a longer path does not match.
    saw_escaped = saw_escaped || line.find("/2.0/repositories/my%20ws/repo\"") != std::string::npos;
    saw_slash = saw_slash || line.find("/2.0/repositories/my%20ws%2Frepo/x\"") != std::string::npos;
    EXPECT_EQ(line.find(kToken), std::string::npos);
  }
  EXPECT_TRUE(saw_escaped);
  EXPECT_TRUE(saw_slash);
}

TEST_F(CodeHostsTest, UnsetTokenFailsBeforeAnyRequest) {
  base::ScopedEnv env("ZN_GIT_PAT_TOKEN", nullptr);
  githubUtil gh(base::Background(), logger_);
  auto r = gh.GetRepository("owner", "repo");
  EXPECT_EQ(r.err.Message(), "ZN_GIT_PAT_TOKEN environment variable not set");
  // With no client built, no request can have gone out.
  EXPECT_FALSE(gh.client);
}

TEST(ScopeTest, ContainsScopeSplitsAtCommasAndBlanks) {
  bitbucketUtil bb(nullptr, base::Background(), nullptr);
  // A scope matches as a whole piece: "repository" is not found in "repository:write". An empty
  // scope matches nothing, even where the text holds only separators.
  struct Case {
    std::string scopes, scope;
    bool want;
  } cases[] = {
      {"repository:write, pullrequest:write", "pullrequest:write", true},
      {"repository:write, pullrequest:write", "repository", false},
      {"a,,b  c", "c", true},
      {"", "a", false},
      {" , ", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bb.ContainsScope(c.scopes, c.scope), c.want) << c.scopes << "|" << c.scope;
}

}  // namespace
}  // namespace git
