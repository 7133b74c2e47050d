/*
 * Checks token validation for GitHub, GitLab and Bitbucket from the outside, then the handlers
 * behind it on their own. The fixture tests send real requests to an emulator process that is
 * started once for the suite and answers from a JSON description of repositories and their
 * permissions. A case goes from a URL to its provider, from there to a validator made by the
 * factory, and ends in an outcome holding an error and a remedy. The handler tests need no
 * emulator: they pass in hand-made errors and replies, then read the outcome and the log text.
 */
#include "util/token_validator/token_validator.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli_errors/cli_errors.h"
#include "libs/base/os/testing/scoped_env.h"
#include "tests/fakes/testing/emulator_process.h"

namespace token_validator {
namespace {

const std::string kGithub = "ghp_validatortoken";
const std::string kGitlab = "glpat-validatortoken";
// The two Bitbucket tokens share their prefix and length, but only this one is placed in the
// fixture. The other is well formed and unknown to the emulator, which is how the expired-token
// case comes about.
const std::string kBitbucket = "ATCTT3xFfGN0" + std::string(100, 'k') + "=0A1B2C3D";
const std::string kBitbucketOther = "ATCTT3xFfGN0" + std::string(100, 'z') + "=FFFFFFFF";

// The raw string is closed and reopened around each token, so the emulator accepts exactly the
// constants the cases use. Each repository stands for one permission state. On GitLab the
// project's own level counts before the group's: g/reporter has 20 and 50 and is still refused
// writing, while g/sub/grp has no project access and passes on the group's 40.
std::string Fixture() {
  return R"({
  "github": {"tokens": [")" + kGithub + R"("], "repos": {
    "owner/name": {"permissions": {"pull": true, "push": true}},
    "owner/readonly": {"permissions": {"pull": true, "push": false}},
    "owner/nopull": {"permissions": {"pull": false, "push": true}},
    "owner/noperms": {}}},
  "gitlab": {"tokens": [")" + kGitlab + R"("], "projects": {
    "g/dev": {"permissions": {"project_access": {"access_level": 30}, "group_access": null}},
    "g/reporter": {"permissions": {"project_access": {"access_level": 20}, "group_access": {"access_level": 50}}},
    "g/sub/grp": {"permissions": {"project_access": null, "group_access": {"access_level": 40}}},
    "g/none": {}}},
  "bitbucket": {"tokens": [")" + kBitbucket + R"("], "repos": {
    "ws/full": {"scopes": "repository:write, pullrequest:write", "credential_type": "repo_access_token"},
    "ws/pronly": {"scopes": "pullrequest:write", "credential_type": "repo_access_token"},
    "ws/writeonly": {"scopes": "repository:write", "credential_type": "repo_access_token"},
    "ws/neither": {"scopes": "repository:read", "credential_type": "repo_access_token"},
    "ws/app": {"scopes": "pullrequest:write", "credential_type": "app_password"},
    "ws/fail": {"scopes": "pullrequest:write", "credential_type": "repo_access_token"}}}
})";
}

// The emulator is shared by the suite's tests, while the log and the factory are made anew for
// each test, so a search of the log sees only the running test's lines.
class TokenValidatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    emu_ = new fakes::EmulatorProcess(Fixture());
    emu_->UseFromThisProcess();
    // The faults answer in place of the fixture: ws/fail is listed there with a usable scope and
    // still yields 501, and owner/boom yields 500 without being listed at all.
    emu_->SetFaults(R"([{"match": {"path": "/2.0/repositories/ws/fail"}, "action": "status", "status": 501},
                        {"match": {"path": "/repos/owner/boom"}, "action": "status", "status": 500}])");
  }
  static void TearDownTestSuite() { delete emu_; }
  void SetUp() override {
    qvlog::LoggerOptions o;
    // The lowest level is let through, so that the search for leaked tokens also covers the most
    // detailed log lines.
    o.Level = qvlog::Level::kTrace;
    o.Output = std::make_shared<qvlog::StreamWriter>(log_);
    factory_ = std::make_unique<tokenValidatorFactory>(base::Background(), qvlog::New(o));
  }

  // Takes one case through the steps a caller would: token in the environment, provider from the
  // URL, validator from the factory, then the check itself.
  Outcome Validate(const std::string& url, const std::string& token) {
    // Lives until the function returns, so the variable is set both while the validator is made
    // and while it validates.
    base::ScopedEnv env("ZN_GIT_PAT_TOKEN", token.c_str());
    auto* provider = git::RemoteServiceProvider(url);
    auto [v, err] = factory_->NewTokenValidator(provider);
    EXPECT_FALSE(err) << err.Message();
    // Without a validator there is nothing to call; the factory's error is handed back with an
    // empty remedy.
    if (err) return {"", err};
    return v->ValidateToken(url, git::RepoIdentifier(url));
  }

  static fakes::EmulatorProcess* emu_;
  // Declared before the factory and so destroyed after it, because the factory's logger writes
  // into this stream.
  std::stringstream log_;
  std::unique_ptr<tokenValidatorFactory> factory_;
};
fakes::EmulatorProcess* TokenValidatorTest::emu_ = nullptr;

TEST_F(TokenValidatorTest, AnswersOfTheThreeCodeHosts) {
  using namespace cli_errors;
  const std::string write_remedy = "Authorize the token to write to the required repository.";
  const std::string read_remedy = "Authorize the token to read the required repository.";
  const std::string pr_remedy = "Authorize the token to create a pull request in the required repository.";
  // One row is one request. A set want_err decides the check, otherwise a non-empty want_text
  // does, and with both empty the validation must succeed.
  struct Case {
    std::string url, token;
    base::Error want_err;  // compared by kind and text; empty: success
    std::string want_text;  // for plain errors
    std::string remedy;
  } cases[] = {
      {"git@github.com:owner/name.git", kGithub, {}, "", ""},
      {"https://x:" + kGithub + "@github.com/owner/name.git", kGithub, {}, "", ""},
      {"https://github.com/owner/readonly", kGithub, ErrTokenNoWritePermission, "", write_remedy},
      {"https://github.com/owner/nopull", kGithub, ErrTokenNoReadPermission, "", read_remedy},
      {"https://github.com/owner/noperms", kGithub, ErrTokenPermissionsEmpty, "",
       "Check the API documentation for more information."},
      {"https://github.com/owner/name", "github_pat_abc", {}, "ZN_GIT_PAT_TOKEN is a Github fine-grained token",
       InvalidTokenRemedy()},
      {"https://github.com/owner/name", kGitlab, {}, "ZN_GIT_PAT_TOKEN is invalid", InvalidTokenRemedy()},
      // The GitHub client fails on any answer outside success: the general rule.
      {"https://github.com/owner/missing", kGithub, ErrApiUnknown, "", kRemedyGeneral},
      {"https://github.com/owner/boom", kGithub, ErrApiUnknown, "", kRemedyGeneral},
      {"https://ghp_wrongtoken@github.com/owner/name", "ghp_wrongtoken", ErrApiUnknown, "", kRemedyGeneral},
      {"https://gitlab.com/g/dev.git", kGitlab, {}, "", ""},
      {"git@gitlab.com:g/reporter.git", kGitlab, ErrTokenNoWritePermission, "", write_remedy},
      {"https://gitlab.com/g/sub/grp", kGitlab, {}, "", ""},
      {"https://gitlab.com/g/none", kGitlab, ErrTokenNoReadPermission, "", read_remedy},
      {"https://bitbucket.org/ws/full.git", kBitbucket, {}, "", ""},
      {"git@bitbucket.org:ws/pronly.git", kBitbucket, {}, "", ""},
      {"https://bitbucket.org/ws/writeonly", kBitbucket, ErrTokenNoPullRequestPermission, "", pr_remedy},
      {"https://bitbucket.org/ws/neither", kBitbucket, ErrTokenNoWritePermission, "", write_remedy},
      {"https://bitbucket.org/ws/app", kBitbucket, {}, "ZN_GIT_PAT_TOKEN is not a Bitbucket Repository Access Token",
       "Use a Bitbucket repository access token to perform git operations."},
      {"https://bitbucket.org/ws/missing", kBitbucket, ErrRepositoryNotFound, "",
       "Ensure the repository name is correct or authorize the token to access the repository."},
      {"https://bitbucket.org/ws/full", kBitbucketOther, ErrTokenExpired, "",
       "Set the ZN_GIT_PAT_TOKEN environment variable with a non-expired classic GitHub PAT token, a Gitlab PAT "
       "token or a Bitbucket Repository Access Token to enable all git operation related options."},
      {"https://bitbucket.org/ws/fail", kBitbucket, {}, "server error occurred during API call with status code: 501",
       ServerRemedy()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Outcome got = Validate(c.url, c.token);
    // Compared for successes too, where the remedy must be empty.
    EXPECT_EQ(got.remedy, c.remedy);
    if (c.want_err) {
      // Matches the kind of error, since the message may carry added detail; the plain errors
      // below have no shared value to match and are compared by their whole text.
      EXPECT_TRUE(base::Is(got.err, c.want_err)) << got.err.Message();
    } else if (!c.want_text.empty()) {
      EXPECT_EQ(got.err.Message(), c.want_text);
    } else {
      EXPECT_FALSE(got.err) << got.err.Message();
    }
  }
  // No token reaches the log, the emulator's record or the errors.
  for (const auto& token : {kGithub, kGitlab, kBitbucket, kBitbucketOther}) {
    EXPECT_EQ(log_.str().find(token), std::string::npos) << token;
    for (const auto& line : emu_->RequestLog()) EXPECT_EQ(line.find(token), std::string::npos) << line;
  }
  // Shows that the failed call was logged, and with it that the searches above did not pass merely
  // because the log was empty. The two spaces belong to the expected text.
  EXPECT_NE(log_.str().find("statusCode:  501"), std::string::npos);
}

// Covers the two refusals that need no request: a missing token, and a provider without a
// validator.
TEST_F(TokenValidatorTest, UnsetTokenAndUnsupportedHosts) {
  base::ScopedEnv env("ZN_GIT_PAT_TOKEN", nullptr);
  auto [v, err] = factory_->NewTokenValidator(&constants::kGitHub);
  // The factory succeeds without a token; its absence is reported only by ValidateToken.
  ASSERT_FALSE(err);
  Outcome got = v->ValidateToken("https://github.com/owner/name", "owner/name");
  EXPECT_EQ(got.err.Message(), "ZN_GIT_PAT_TOKEN environment variable not set");
  EXPECT_EQ(got.remedy, InvalidTokenRemedy());

  // The cast gives both elements the same pointer type; with a bare nullptr the type of the braced
  // list could not be deduced.
  for (const constants::GitServiceProvider* p : {&constants::kUnknownProvider,
                                                 static_cast<const constants::GitServiceProvider*>(nullptr)}) {
    auto [none, ferr] = factory_->NewTokenValidator(p);
    EXPECT_FALSE(none);
    EXPECT_TRUE(base::Is(ferr, cli_errors::ErrGitProviderNotSupported));
  }
}

// Feeds errors straight into the handler, with the status codes a request would have supplied, and
// checks the remedy and the final text chosen for each.
TEST(HandlerTest, RulesInOrder) {
  using namespace cli_errors;
  std::stringstream log;
  qvlog::LoggerOptions o;
  o.Output = std::make_shared<qvlog::StreamWriter>(log);
  auto logger = qvlog::New(o);
  struct Case {
    base::Error in;
    // The codes complete the text of a server error: {503} ends it in "503", an empty list in
    // "unknown".
    std::vector<int> codes;
    std::string remedy, err_text;
  } cases[] = {
      {ErrGitProviderNotSupported, {}, kRemedyProviderNotSupported, "git service provider not supported"},
      {base::Error::Wrap("x: ZN_GIT_PAT_TOKEN environment variable is empty",
                         base::Error::New("ZN_GIT_PAT_TOKEN environment variable is empty")),
       {}, InvalidTokenRemedy(), "x: ZN_GIT_PAT_TOKEN environment variable is empty"},
      {ErrTokenNoOrgAccess, {403}, "Authorize the token to access the required organization.",
       "the provided git token does not have access to the organization"},
      {ErrApiUnexpectedStatus, {418}, "Check the API documentation for more information.", "unexpected API status code"},
      {base::Error::New("request failed: giving up"), {0}, kRemedyGeneral, "unknown error occurred during API call"},
      {ErrApiServer, {503}, ServerRemedy(), "server error occurred during API call with status code: 503"},
      {ErrApiServer, {}, ServerRemedy(), "server error occurred during API call with status code: unknown"},
  };
  for (const auto& c : cases) {
    // A wrapped token error keeps its "x: " prefix in the result, whereas an unrecognised one such
    // as "request failed: giving up" is replaced by the general API error.
    Outcome got = gitTokenErrorHandler(c.in, logger, c.codes);
    EXPECT_EQ(got.remedy, c.remedy) << c.in.Message();
    EXPECT_EQ(got.err.Message(), c.err_text);
  }
  // The codes may be left out, and an unrecognised error still becomes the general one.
  EXPECT_TRUE(base::Is(gitTokenErrorHandler(base::Error::New("x"), logger).err, ErrApiUnknown));
  // No error in gives no error and no remedy out, so the handler can be called on a success as
  // well.
  Outcome none = gitTokenErrorHandler({}, logger);
  EXPECT_FALSE(none.err);
  EXPECT_EQ(none.remedy, "");
}

// Checks how a reply's status becomes an error kind, and that its body reaches the log in readable
// form.
TEST(HandlerTest, NonSuccessRepliesAndTheirLogLine) {
  using namespace cli_errors;
  std::stringstream log;
  qvlog::LoggerOptions o;
  o.Output = std::make_shared<qvlog::StreamWriter>(log);
  auto logger = qvlog::New(o);
  // 500 and 501 share one kind, while 302 has no kind of its own and falls to the unexpected
  // status.
  struct Case {
    int status;
    base::Error want;
  } cases[] = {{500, ErrApiServer}, {501, ErrApiServer}, {401, ErrTokenExpired}, {403, ErrTokenNoOrgAccess},
               {404, ErrRepositoryNotFound}, {302, ErrApiUnexpectedStatus}};
  for (const auto& c : cases) {
    net::HttpReply reply{c.status, R"({"b":1,"a":[2]})", {}};
    reply.headers.Set("Content-Type", "application/json");
    auto got = handleNonSuccessResponse(&reply, logger);
    EXPECT_EQ(got.status, c.status);
    EXPECT_TRUE(base::Is(got.err, c.want)) << c.status;
  }
  // The compact body must be logged indented by two spaces and with its keys in their received
  // order, "b" before "a", not sorted.
  EXPECT_NE(log.str().find("{\n  \"b\": 1,\n  \"a\": [\n    2\n  ]\n}"), std::string::npos) << log.str();
  // A body that is not JSON only adds a log line about the failed formatting; the error still
  // follows from the status 404.
  net::HttpReply text{404, "not json", {}};
  EXPECT_TRUE(base::Is(handleNonSuccessResponse(&text, logger).err, ErrRepositoryNotFound));
  EXPECT_NE(log.str().find("error while pretty printing json"), std::string::npos);
  // A null reply is accepted and reported as status 0 with the general API error.
  auto nil = handleNonSuccessResponse(nullptr, logger);
  EXPECT_EQ(nil.status, 0);
  EXPECT_TRUE(base::Is(nil.err, ErrApiUnknown));
}

}  // namespace
}  // namespace token_validator
