// What a remote address and the token variable tell about the code host.
#include <cstdlib>

#include "cli_errors/cli_errors.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "util/git/git_util.h"

namespace git {

namespace {

// The first three prefixes count only at the start of a token, as TokenType tests them at position
// 0; the Bitbucket one is searched for anywhere in the text.
constexpr std::string_view kClassicPrefix = "ghp_";
constexpr std::string_view kFineGrainedPrefix = "github_pat_";
constexpr std::string_view kGitlabPrefix = "glpat-";
constexpr std::string_view kBitbucketPrefix = "ATCTT3xFfGN0";

bool IsTokenBodyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsUpperHex(char c) { return (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9'); }

// The prefix, then at least 100 body characters, "=" and eight upper-case
// hexadecimal digits, anywhere in the text. The body class holds neither
// "=" nor anything after it, so the body is the longest run after the
// prefix and one pass per occurrence suffices.
bool HasBitbucketAccessToken(std::string_view t) {
  // An occurrence that fails is passed over and the search resumes one character after its start,
  // so a later occurrence can still match.
  for (size_t at = t.find(kBitbucketPrefix); at != std::string_view::npos; at = t.find(kBitbucketPrefix, at + 1)) {
    size_t i = at + kBitbucketPrefix.size();
    size_t start = i;
    while (i < t.size() && IsTokenBodyChar(t[i])) ++i;
    // A run of 99 body characters is refused and one of 100 goes on. The bounds test must come
    // before t[i], since the run may reach the end of the text.
    if (i - start < 100 || i >= t.size() || t[i] != '=') continue;
    // Here i is below t.size(), so the subtraction cannot wrap; with "=" as the last character it
    // gives 0. This also keeps the loop below, which reads up to t[i + 8], inside the text.
    if (t.size() - (i + 1) < 8) continue;
    bool hex = true;
    for (size_t k = i + 1; k < i + 9; ++k) hex = hex && IsUpperHex(t[k]);
    if (hex) return true;
  }
  return false;
}

// Puts the variable's name, not its value, into a message, so no token ends up in the error text.
std::string Fill(base::FormatString<const char*> format) { return base::Sprintf(format, constants::kGitTokenEnv); }

}  // namespace

// Finds the provider's text anywhere in the address, the first match in the list winning. The
// result is never null and points at one of the constants, so RepoIdentifier can compare it by
// address.
const constants::GitServiceProvider* RemoteServiceProvider(std::string_view url) {
  for (const auto* p : {&constants::kGitHub, &constants::kGitLab, &constants::kBitbucket}) {
    if (url.find(*p) != std::string_view::npos) return p;
  }
  return &constants::kUnknownProvider;
}

std::string RepoIdentifier(std::string_view url) {
  const auto* provider = RemoteServiceProvider(url);
  if (provider == &constants::kUnknownProvider) return "";
  std::string sep = *provider + (url.rfind("git@", 0) == 0 ? ":" : "/");
  size_t at = url.find(sep);
  if (at == std::string_view::npos) return "";
  std::string_view rest = url.substr(at + sep.size());
  // Only the text up to a second occurrence of the separator is kept.
  size_t next = rest.find(sep);
  if (next != std::string_view::npos) rest = rest.substr(0, next);
  // The size test comes first because size() - 4 would wrap on a shorter text.
  if (rest.size() >= 4 && rest.substr(rest.size() - 4) == ".git") rest.remove_suffix(4);
  return std::string(base::TrimSpace(rest));
}

// "org/repo/tree" gives "org" and "repo"; without a slash the whole text is the first part and the
// second is empty.
std::pair<std::string, std::string> OrgAndRepoName(std::string_view identifier) {
  size_t slash = identifier.find('/');
  if (slash == std::string_view::npos) return {std::string(identifier), ""};
  std::string_view rest = identifier.substr(slash + 1);
  return {std::string(identifier.substr(0, slash)), std::string(rest.substr(0, rest.find('/')))};
}

std::string TokenType(std::string_view token) {
  if (token.rfind(kClassicPrefix, 0) == 0) return kTokenClassic;
  if (token.rfind(kFineGrainedPrefix, 0) == 0) return kTokenFineGrained;
  if (token.rfind(kGitlabPrefix, 0) == 0) return kTokenGitlab;
  // Tried last, so a token that starts with one of the other prefixes is never searched.
  if (HasBitbucketAccessToken(token)) return kTokenBitbucketRepoAccess;
  return kTokenUnrecognized;
}

base::Result<std::string> ReadTokenEnv() {
  const char* v = std::getenv(constants::kGitTokenEnv);
  if (v == nullptr) return base::Error::New(Fill(cli_errors::kEnvVarNotSetFormat));
  if (*v == '\0') return base::Error::New(Fill(cli_errors::kEnvVarEmptyFormat));
  return {v, {}};
}

base::Result<std::string> GitToken(const constants::GitServiceProvider* provider) {
  // Compared by value, unlike in RepoIdentifier, and settled before the environment is read: an
  // unsupported provider is reported even when the variable is unset.
  if (provider == nullptr || *provider == constants::kUnknownProvider) {
    return {{}, cli_errors::ErrGitProviderNotSupported};
  }
  auto [token, err] = ReadTokenEnv();
  if (err) return err;
  std::string kind = TokenType(token);
  auto want = [&](const char* ok_kind) -> base::Result<std::string> {
    if (kind == ok_kind) return token;
    return base::Error::New(Fill(cli_errors::kTokenInvalidFormat));
  };
  if (*provider == constants::kGitHub) {
    // Must precede want, which would answer this kind with the general invalid-token message.
    if (kind == kTokenFineGrained) return base::Error::New(Fill(cli_errors::kGithubFineGrainedTokenFormat));
    return want(kTokenClassic);
  }
  if (*provider == constants::kGitLab) return want(kTokenGitlab);
  if (*provider == constants::kBitbucket) return want(kTokenBitbucketRepoAccess);
  return {{}, cli_errors::ErrGitProviderNotSupported};
}

base::Result<std::string> gitUtil::GetGitToken(const constants::GitServiceProvider* provider) {
  return GitToken(provider);
}
std::pair<std::string, std::string> gitUtil::GetOrgAndRepoName(const std::string& identifier) {
  return OrgAndRepoName(identifier);
}
const constants::GitServiceProvider* gitUtil::GetRemoteServiceProvider(const std::string& url) {
  return RemoteServiceProvider(url);
}
std::string gitUtil::GetRepoIdentifier(const std::string& url) { return RepoIdentifier(url); }

}  // namespace git
