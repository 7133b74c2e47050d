// Whether the code-hosting token may read and write the repository and open
// pull requests in it, asked of the provider that hosts the remote. Every
// failure comes back as an error of a kind the caller can tell apart and a
// remedy text for the user; nothing is printed here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "constants/git.h"
#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/qvlog/qvlog.h"
#include "util/git/code_hosts.h"
#include "util/git/git_util.h"
#include "util/net/http_client.h"

namespace token_validator {

// A remedy for the user and the error it answers (both empty on success).
struct [[nodiscard]] Outcome {
  std::string remedy;
  base::Error err;
};

// A reply's status and the error it stands for.
struct [[nodiscard]] StatusError {
  int status = 0;
  base::Error err;
};

class TokenValidator {
 public:
  virtual ~TokenValidator() = default;
  // `identifier` is "owner/name", or the full project path on GitLab.
  virtual Outcome ValidateToken(const std::string& remote_url, const std::string& identifier) = 0;
};

class TokenValidatorFactory {
 public:
  virtual ~TokenValidatorFactory() = default;
  virtual base::Result<std::shared_ptr<TokenValidator>> NewTokenValidator(
      const constants::GitServiceProvider* provider) = 0;
};

class tokenValidatorFactory : public TokenValidatorFactory {
 public:
  tokenValidatorFactory(base::Context ctx, qvlog::LoggerPtr logger) : ctx(std::move(ctx)), logger(std::move(logger)) {}
  base::Result<std::shared_ptr<TokenValidator>> NewTokenValidator(
      const constants::GitServiceProvider* provider) override;

  base::Context ctx;
  qvlog::LoggerPtr logger;
};

class githubTokenValidator : public TokenValidator {
 public:
  Outcome ValidateToken(const std::string& remote_url, const std::string& identifier) override;

  base::Context ctx;
  std::shared_ptr<git::GitUtil> git;
  std::shared_ptr<git::GithubUtil> githubUtil;
  qvlog::LoggerPtr logger;
};

class gitlabTokenValidator : public TokenValidator {
 public:
  Outcome ValidateToken(const std::string& remote_url, const std::string& identifier) override;

  base::Context ctx;
  std::shared_ptr<git::GitUtil> git;
  std::shared_ptr<git::GitlabUtil> gitlabUtil;
  qvlog::LoggerPtr logger;
};

class bitbucketTokenValidator : public TokenValidator {
 public:
  Outcome ValidateToken(const std::string& remote_url, const std::string& identifier) override;

  base::Context ctx;
  std::shared_ptr<git::GitUtil> git;
  std::shared_ptr<git::BitbucketUtil> bitbucketUtil;
  qvlog::LoggerPtr logger;
};

// The remedy for `err` by the first rule that matches; token problems keep
// their error, unknown failures and server errors are replaced.
Outcome gitTokenErrorHandler(const base::Error& err, const qvlog::LoggerPtr& logger,
                             const std::vector<int>& status_codes = {});
// The error a reply outside success stands for, with its status; the reply
// is logged without anything the request carried.
StatusError handleNonSuccessResponse(const net::HttpReply* resp, const qvlog::LoggerPtr& logger);
// Log formatters of a reply: its body pretty-printed when it is JSON, its
// headers as indented JSON.
std::string getResponseBodyFromHttpResponse(const net::HttpReply& resp, const qvlog::LoggerPtr& logger);
std::string getHeaderFromHttpResponse(const net::HttpReply& resp, const qvlog::LoggerPtr& logger);
base::Result<std::string> prettifyJsonResponseBody(const std::string& body);

// The remedies.
extern const char* const kRemedyProviderNotSupported;
extern const char* const kRemedyGeneral;
std::string InvalidTokenRemedy();
std::string ServerRemedy();

}  // namespace token_validator
