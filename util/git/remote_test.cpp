#include <gtest/gtest.h>

#include "cli_errors/cli_errors.h"
#include "libs/base/os/testing/scoped_env.h"
#include "util/git/git_util.h"

namespace git {
namespace {

const std::string kBitbucketBody(100, 'a');

TEST(RemoteTest, ProviderAndIdentifierOfRemoteAddresses) {
  struct Case {
    std::string url;
    const constants::GitServiceProvider* provider;
    std::string id;
  } cases[] = {
      {"git@github.com:owner/name.git", &constants::kGitHub, "owner/name"},
      {"https://github.com/owner/name.git", &constants::kGitHub, "owner/name"},
      {"https://user:ghp_tok@github.com/owner/name", &constants::kGitHub, "owner/name"},
      {"https://gitlab.com/a/b/c/name.git", &constants::kGitLab, "a/b/c/name"},
      {"git@bitbucket.org:ws/repo.git", &constants::kBitbucket, "ws/repo"},
      {"https://github.com/owner/name.git.git", &constants::kGitHub, "owner/name.git"},
      {"https://example.com/owner/name.git", &constants::kUnknownProvider, ""},
      {"https://github.com:443/owner/name", &constants::kGitHub, ""},  // no "host/" separator
      // Both host names: the earlier test wins.
      {"https://gitlab.com/mirror/github.com/x", &constants::kGitHub, "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoteServiceProvider(c.url), c.provider) << c.url;
    EXPECT_EQ(RepoIdentifier(c.url), c.id) << c.url;
  }
}

TEST(RemoteTest, OrgAndRepoNameAreTheFirstTwoParts) {
  EXPECT_EQ(OrgAndRepoName("group/sub/name"), (std::pair<std::string, std::string>{"group", "sub"}));
  EXPECT_EQ(OrgAndRepoName("owner/name"), (std::pair<std::string, std::string>{"owner", "name"}));
  EXPECT_EQ(OrgAndRepoName("alone"), (std::pair<std::string, std::string>{"alone", ""}));
}

TEST(TokenTest, KindsByForm) {
  struct Case {
    std::string token, kind;
  } cases[] = {
      {"ghp_abc", kTokenClassic},
      {"github_pat_abc", kTokenFineGrained},
      {"glpat-abc", kTokenGitlab},
      {"ATCTT3xFfGN0" + kBitbucketBody + "=0A1B2C3D", kTokenBitbucketRepoAccess},
      {"x ATCTT3xFfGN0" + kBitbucketBody + "_-=FFFFFFFF tail", kTokenBitbucketRepoAccess},
      {"ATCTT3xFfGN0" + kBitbucketBody.substr(1) + "=0A1B2C3D", kTokenUnrecognized},  // 99 characters
      {"ATCTT3xFfGN0" + kBitbucketBody + "=0a1b2c3d", kTokenUnrecognized},            // lower-case digits
      {"ATCTT3xFfGN0" + kBitbucketBody + "=0A1B2C3", kTokenUnrecognized},             // seven digits
      {"gh_abc", kTokenUnrecognized},
      {"", kTokenUnrecognized},
  };
  for (const auto& c : cases) EXPECT_EQ(TokenType(c.token), c.kind) << c.token;
}

TEST(TokenTest, TokenMustSuitTheProvider) {
  std::string bb = "ATCTT3xFfGN0" + kBitbucketBody + "=0A1B2C3D";
  struct Case {
    const char* token;  // null: unset
    const constants::GitServiceProvider* provider;
    std::string want_err;  // empty: the token comes back
  } cases[] = {
      {"ghp_x", &constants::kGitHub, ""},
      {"github_pat_x", &constants::kGitHub, "ZN_GIT_PAT_TOKEN is a Github fine-grained token"},
      {"glpat-x", &constants::kGitHub, "ZN_GIT_PAT_TOKEN is invalid"},
      {"glpat-x", &constants::kGitLab, ""},
      {"ghp_x", &constants::kGitLab, "ZN_GIT_PAT_TOKEN is invalid"},
      {bb.c_str(), &constants::kBitbucket, ""},
      {"ghp_x", &constants::kBitbucket, "ZN_GIT_PAT_TOKEN is invalid"},
      {nullptr, &constants::kGitHub, "ZN_GIT_PAT_TOKEN environment variable not set"},
      {"", &constants::kGitHub, "ZN_GIT_PAT_TOKEN environment variable is empty"},
      {"ghp_x", &constants::kUnknownProvider, "git service provider not supported"},
      {"ghp_x", nullptr, "git service provider not supported"},
  };
  for (const auto& c : cases) {
    base::ScopedEnv env("ZN_GIT_PAT_TOKEN", c.token);
    auto [token, err] = GitToken(c.provider);
    SCOPED_TRACE(c.token ? c.token : "<unset>");
    if (c.want_err.empty()) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(token, c.token);
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), c.want_err);
      EXPECT_EQ(err.Message().find("ghp_x"), std::string::npos);
    }
  }
  base::ScopedEnv env("ZN_GIT_PAT_TOKEN", "ghp_x");
  auto [t, err] = GitToken(&constants::kUnknownProvider);
  EXPECT_TRUE(base::Is(err, cli_errors::ErrGitProviderNotSupported));
}

TEST(NameTest, NamesThatCouldBeOptionsOrBadRefsAreRefused) {
  struct Case {
    std::string name;
    bool ok;
    std::string mentions;
  } cases[] = {
      {"main", true, ""},
      {"feature/dev", true, ""},
      {"ulv-migrate-main", true, ""},
      {"-x", false, "cannot begin with '-'"},
      {"--upload-pack=touch", false, "cannot begin with '-'"},
      {"", false, "cannot be empty"},
      {"a..b", false, "not a valid git"},
      {"a b", false, "not a valid git"},
      {"x.lock", false, "not a valid git"},
      {"a~1", false, "not a valid git"},
      {"ends/", false, "not a valid git"},
  };
  for (const auto& c : cases) {
    for (auto* validate : {&ValidateBranchName, &ValidateRemoteName}) {
      base::Error err = (*validate)(c.name);
      EXPECT_EQ(!err, c.ok) << c.name << ": " << err.Message();
      if (!c.ok) {
        EXPECT_NE(err.Message().find(c.mentions), std::string::npos) << err.Message();
      }
    }
  }
  EXPECT_NE(ValidateBranchName("-x").Message().find("invalid branch name '-x'"), std::string::npos);
  EXPECT_NE(ValidateRemoteName("-x").Message().find("invalid remote name '-x'"), std::string::npos);
  // "origin\nupstream": what `git remote` prints for two remotes.
  EXPECT_TRUE(ValidateRemoteName("origin\nupstream"));
}

}  // namespace
}  // namespace git
