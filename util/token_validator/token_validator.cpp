/*
 * Checks what the git token may do with a repository and turns a failure into an error with a
 * remedy for the user. The factory picks a validator by provider, and each validator runs its own
 * check inside Validate, which looks the token up first. A check yields a status and an error; for
 * replies outside success both come from handleNonSuccessResponse. gitTokenErrorHandler then picks
 * the remedy, so a new error kind needs a rule there or it ends as the general failure.
 */
#include "util/token_validator/token_validator.h"

#include <nlohmann/json.hpp>

#include "cli_errors/cli_errors.h"
#include "libs/base/core/format.h"

namespace token_validator {

const char* const kRemedyProviderNotSupported =
    "Repository must be hosted on GitHub, Gitlab or Bitbucket to see all git operation related options.";
// The fallback remedy, given when no rule in gitTokenErrorHandler knows the error.
const char* const kRemedyGeneral =
    "Verify the following:\n"
    "1. Please check that you are connected to the internet.\n"
    "2. Try setting ZN_MIGRATE_ENABLE_LOG=true to enable logs and check the logs for more information.\n"
    "3. Optionally, you can set ZN_MIGRATE_LOG_LEVEL=debug to see debug logs.\n"
    "   This is not recommended for production environments, as it may expose sensitive information.\n"
    "4. If the issue persists, please contact Quorvane support.";

namespace {

// Puts the token variable's name into a message format. The Bitbucket check builds its error with
// this and gitTokenErrorHandler searches for the same text, so the two agree only while both use
// the same format.
std::string Env(base::FormatString<const char*> format) { return base::Sprintf(format, constants::kGitTokenEnv); }

// A substring search, so a message is still found when other text has been put before or after it.
bool Contains(const base::Error& err, const std::string& text) {
  return err.Message().find(text) != std::string::npos;
}

// GitLab's reporter and developer access levels.
constexpr int kReporterAccess = 20;
constexpr int kDeveloperAccess = 30;

}  // namespace

// Answers the four token formats that gitTokenErrorHandler looks for by text.
std::string InvalidTokenRemedy() {
  return base::Sprintf(
      "Set the value of the %s environment variable with a proper VCS token to see all git operation related "
      "options.\nFor GitHub, use a classic token.\nFor Gitlab, use a personal access token.\nFor Bitbucket, use a "
      "repository access token.",
      constants::kGitTokenEnv);
}

std::string ServerRemedy() {
  return std::string("Verify the following:\n1. Please check the API ") + constants::kGithubApiBase +
         "/repos/<owner>/<repo-name>"
         " is reachable and is giving proper response.\n"
         "2. Check the API documentation for more information.\n"
         "3. Try setting ZN_MIGRATE_ENABLE_LOG=true to enable logs and check the logs for more information.\n"
         "   This is not recommended for production environments, as it may expose sensitive information.\n"
         "4. If the issue persists, please contact Quorvane support.";
}

// Rules are tried from top to bottom and the first match returns. No error gives an empty Outcome
// and logs nothing. Of `status_codes` only the first entry is read, and only for a server error.
Outcome gitTokenErrorHandler(const base::Error& err, const qvlog::LoggerPtr& logger,
                             const std::vector<int>& status_codes) {
  using namespace cli_errors;
  if (!err) return {};
  logger->Error(base::Sprintf("error validating git token err: %v", err));
  if (base::Is(err, ErrGitProviderNotSupported)) return {kRemedyProviderNotSupported, err};
  static constexpr base::FormatString<const char*> kTokenFormats[] = {
      kEnvVarNotSetFormat, kEnvVarEmptyFormat, kGithubFineGrainedTokenFormat, kTokenInvalidFormat};
  // These errors are recognized by message text, not by kind, because the variable's name is
  // formatted into them.
  for (const auto& f : kTokenFormats) {
    if (Contains(err, Env(f))) return {InvalidTokenRemedy(), err};
  }
  // Fixed texts by kind value, in the order they are tried.
  const struct {
    const GitTokenError& kind;
    std::string remedy;
  } by_kind[] = {
      {ErrTokenExpired,
       Env("Set the %s environment variable with a non-expired classic GitHub PAT token, a Gitlab PAT token or a "
           "Bitbucket Repository Access Token to enable all git operation related options.")},
      {ErrTokenNoOrgAccess, "Authorize the token to access the required organization."},
      {ErrTokenNoReadPermission, "Authorize the token to read the required repository."},
      {ErrTokenNoWritePermission, "Authorize the token to write to the required repository."},
      {ErrTokenNoPullRequestPermission, "Authorize the token to create a pull request in the required repository."},
  };
  for (const auto& r : by_kind) {
    if (base::Is(err, r.kind)) return {r.remedy, err};
  }
  // Matches the error that the Bitbucket check creates for a credential of another type.
  if (Contains(err, Env(kNotBitbucketRepoTokenFormat))) {
    return {"Use a Bitbucket repository access token to perform git operations.", err};
  }
  if (base::Is(err, ErrRepositoryNotFound)) {
    return {"Ensure the repository name is correct or authorize the token to access the repository.", err};
  }
  if (base::Is(err, ErrTokenPermissionsEmpty) || base::Is(err, ErrApiUnexpectedStatus)) {
    return {"Check the API documentation for more information.", err};
  }
  // Whatever is still unmatched, apart from a server error, reaches the caller as ErrApiUnknown;
  // its own text stays in the log line written at the top. The server error comes last because its
  // message is built anew with the status: a 503 reply ends in "status code: 503".
  if (!base::Is(err, ErrApiServer)) return {kRemedyGeneral, ErrApiUnknown};
  // A server error always arrives with its status from the validators.
  std::string code = status_codes.empty() ? "unknown" : base::Sprintf("%d", status_codes.front());
  return {ServerRemedy(), base::Error::New("server error occurred during API call with status code: " + code)};
}

// The ordered JSON type keeps the keys in the order the body had them. Parsing throws on malformed
// input, an empty body included, and then the body comes back unchanged beside the error.
base::Result<std::string> prettifyJsonResponseBody(const std::string& body) {
  try {
    return nlohmann::ordered_json::parse(body).dump(2);
  } catch (const std::exception& e) {
    return {body, base::Error::New(e.what())};
  }
}

std::string getResponseBodyFromHttpResponse(const net::HttpReply& resp, const qvlog::LoggerPtr& logger) {
  auto [pretty, err] = prettifyJsonResponseBody(resp.body);
  if (err) {
    logger->Error(base::Sprintf("error while pretty printing json, err: %v ", err));
    return resp.body;
  }
  return pretty;
}

// Dumping throws when a header value is not valid UTF-8; the headers are then formatted without
// JSON, so the log line still shows them.
std::string getHeaderFromHttpResponse(const net::HttpReply& resp, const qvlog::LoggerPtr& logger) {
  try {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [name, values] : resp.headers.map()) doc[name] = values;
    return doc.dump(2);
  } catch (const std::exception& e) {
    logger->Error(base::Sprintf("error while pretty printing headers, err: %v ", e.what()));
    return base::Sprintf("%v", resp.headers.map());
  }
}

// Maps a status to an error kind. The 5xx test comes first, then the single codes, and the rest,
// such as 302 or 429, count as unexpected. A null reply has no status, so it gives 0 and
// ErrApiUnknown.
StatusError handleNonSuccessResponse(const net::HttpReply* resp, const qvlog::LoggerPtr& logger) {
  using namespace cli_errors;
  if (resp == nullptr) {
    logger->Error("error fetching repository details resp <nil>");
    return {0, ErrApiUnknown};
  }
  // The formatters run before this line is written, so a body that is not JSON logs its own parse
  // error ahead of it.
  logger->Error(base::Sprintf("received api response: %s, responseHeaders: %s, statusCode:  %d",
                              getResponseBodyFromHttpResponse(*resp, logger), getHeaderFromHttpResponse(*resp, logger),
                              resp->status));
  int s = resp->status;
  if (s >= 500) return {s, ErrApiServer};
  if (s == 401) return {s, ErrTokenExpired};
  if (s == 403) return {s, ErrTokenNoOrgAccess};
  if (s == 404) return {s, ErrRepositoryNotFound};
  return {s, ErrApiUnexpectedStatus};
}

// A null provider and one that matches none of the three get the same error and a null validator,
// so callers must test the error before using the pointer. The validator shares one git helper and
// the factory's logger.
base::Result<std::shared_ptr<TokenValidator>> tokenValidatorFactory::NewTokenValidator(
    const constants::GitServiceProvider* provider) {
  if (provider == nullptr) return {nullptr, cli_errors::ErrGitProviderNotSupported};
  auto git_util = std::make_shared<git::gitUtil>(logger);
  if (*provider == constants::kGitHub) {
    auto v = std::make_shared<githubTokenValidator>();
    v->ctx = ctx, v->git = git_util, v->logger = logger;
    v->githubUtil = std::make_shared<git::githubUtil>(ctx, logger);
    return {v, {}};
  }
  if (*provider == constants::kGitLab) {
    auto v = std::make_shared<gitlabTokenValidator>();
    v->ctx = ctx, v->git = git_util, v->logger = logger;
    v->gitlabUtil = std::make_shared<git::gitlabUtil>(ctx, logger);
    return {v, {}};
  }
  if (*provider == constants::kBitbucket) {
    auto v = std::make_shared<bitbucketTokenValidator>();
    v->ctx = ctx, v->git = git_util, v->logger = logger;
    // Up to 4 attempts of 30 seconds each, so a host that never answers can hold the caller for
    // about two minutes plus the waits between attempts.
    v->bitbucketUtil = std::make_shared<git::bitbucketUtil>(
        net::NewHttpClientWithRetryConfig(30 * base::kSecond, 3, base::kSecond, 5 * base::kSecond), ctx, logger);
    return {v, {}};
  }
  return {nullptr, cli_errors::ErrGitProviderNotSupported};
}

namespace {

// The frame the three validators share: the token must suit the remote's
// provider before the provider is asked.
template <class Check>
Outcome Validate(git::GitUtil& git, const qvlog::LoggerPtr& logger, const std::string& remote_url, Check check) {
  // The lookup is made for the remote's provider, and its error ends the validation here, so
  // `check` runs only once a token was found.
  auto [token, err] = git.GetGitToken(git.GetRemoteServiceProvider(remote_url));
  (void)token;  // each lookup reads the variable again
  if (err) return gitTokenErrorHandler(err, logger);
  StatusError r = check();
  if (!r.err) return {};
  // The status travels as a one-item list; it is 0 when the check failed without a reply.
  return gitTokenErrorHandler(r.err, logger, {r.status});
}

}  // namespace

Outcome githubTokenValidator::ValidateToken(const std::string& remote_url, const std::string& identifier) {
  return Validate(*git, logger, remote_url, [&]() -> StatusError {
    auto [owner, name] = git->GetOrgAndRepoName(identifier);
    auto r = githubUtil->GetRepository(owner, name);
    if (r.err) {
      logger->Error(base::Sprintf("error fetching repository details err: %v", r.err));
      return {0, r.err};
    }
    // Missing details without an error mean the provider answered with something other than the
    // repository, so the reply's status decides the error.
    if (!r.details) return handleNonSuccessResponse(r.response.get(), logger);
    const auto& perms = r.details->Permissions;
    // An empty map is kept apart from one that lacks "pull": the first says the reply told nothing
    // about permissions, the second that reading is refused.
    if (perms.empty()) return {200, cli_errors::ErrTokenPermissionsEmpty};
    // A permission that is absent counts the same as one set to false.
    auto granted = [&](const char* p) {
      auto it = perms.find(p);
      return it != perms.end() && it->second;
    };
    if (!granted("pull")) return {200, cli_errors::ErrTokenNoReadPermission};
    if (granted("push")) return {200, {}};
    return {200, cli_errors::ErrTokenNoWritePermission};
  });
}

Outcome gitlabTokenValidator::ValidateToken(const std::string& remote_url, const std::string& identifier) {
  return Validate(*git, logger, remote_url, [&]() -> StatusError {
    auto r = gitlabUtil->GetProject(identifier);
    if (r.err) {
      logger->Error(base::Sprintf("error fetching project details err: %v", r.err));
      return {0, r.err};
    }
    if (!r.details) return handleNonSuccessResponse(r.response.get(), logger);
    // Stays 0 when the project reports neither kind of access, which fails the first threshold
    // below as no read permission.
    int level = 0;
    if (r.details->ProjectAccess) {
      level = r.details->ProjectAccess->AccessLevel;
    } else if (r.details->GroupAccess) {
      level = r.details->GroupAccess->AccessLevel;
    }
    // The thresholds are lower bounds: 20 may read but not write, while 30 and above pass.
    if (level < kReporterAccess) return {200, cli_errors::ErrTokenNoReadPermission};
    if (level < kDeveloperAccess) return {200, cli_errors::ErrTokenNoWritePermission};
    return {200, {}};
  });
}

Outcome bitbucketTokenValidator::ValidateToken(const std::string& remote_url, const std::string& identifier) {
  return Validate(*git, logger, remote_url, [&]() -> StatusError {
    auto [owner, name] = git->GetOrgAndRepoName(identifier);
    auto r = bitbucketUtil->CheckTokenTypeAndScopes(owner, name);
    if (r.err) {
      logger->Error(base::Sprintf("error checking token type and scopes: %v", r.err));
      return {0, r.err};
    }
    // This plain error matches no rule in gitTokenErrorHandler, so the user gets the general
    // remedy and ErrApiUnknown.
    if (!r.response) return {0, base::Error::New("received nil response from Bitbucket API")};
    // Only 200 goes on to the credential and scope checks; another success code such as 204 is
    // handled as an unexpected status.
    if (r.response->status != 200) return handleNonSuccessResponse(r.response.get(), logger);
    // The type is tested before the scopes, so a wrong kind of credential is reported as such and
    // not as a missing permission.
    if (r.credential_type != "repo_access_token") {
      return {200, base::Error::New(Env(cli_errors::kNotBitbucketRepoTokenFormat))};
    }
    bool write = bitbucketUtil->ContainsScope(r.scopes, "repository:write");
    bool pull_requests = bitbucketUtil->ContainsScope(r.scopes, "pullrequest:write");
    // The pull request scope alone is enough to pass. Without it, the write scope decides which
    // permission is reported as missing: with "repository:write" it is the pull request one,
    // otherwise the write one.
    if (pull_requests) return {200, {}};
    if (write) return {200, cli_errors::ErrTokenNoPullRequestPermission};
    return {200, cli_errors::ErrTokenNoWritePermission};
  });
}

}  // namespace token_validator
