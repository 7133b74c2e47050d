// The code-hosting services the migration knows, named by their host names,
// and the API addresses their lookups use.
#pragma once

#include <string>
#include <vector>

namespace constants {

// A code-hosting provider, named by its host name (or "unknown"). Providers
// are handed around as pointers to the shared values below and compared by
// their text.
using GitServiceProvider = std::string;

inline const GitServiceProvider kGitHub = "github.com";
inline const GitServiceProvider kGitLab = "gitlab.com";
inline const GitServiceProvider kBitbucket = "bitbucket.org";
inline const GitServiceProvider kUnknownProvider = "unknown";

// The providers a migration can open pull requests on, in the order offered.
inline const std::vector<const GitServiceProvider*> kSupportedGitProviders = {&kGitHub, &kGitLab, &kBitbucket};

// The public API bases. They are fixed in the program on purpose: the token
// is sent only to these, never to an address that comes from outside.
inline constexpr const char* kGithubApiBase = "https://api.github.com";
inline constexpr const char* kGitlabApiBase = "https://gitlab.com/api/v4";
inline constexpr const char* kBitbucketApiBase = "https://api.bitbucket.org/2.0";

// The environment variable that holds the run's code-hosting token.
inline constexpr const char* kGitTokenEnv = "ZN_GIT_PAT_TOKEN";

}  // namespace constants
