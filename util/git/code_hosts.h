// The repository lookups on GitHub, GitLab and Bitbucket that tell what the
// code-hosting token may do. Each reads the token variable afresh; the
// token is sent only to the fixed API bases and never logged.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/qvlog/qvlog.h"
#include "util/net/http_client.h"

namespace git {

using ResponsePtr = std::shared_ptr<net::HttpReply>;

struct GithubRepository {
  std::string FullName;
  // Permission name to granted; empty when the reply held none.
  std::map<std::string, bool> Permissions;
  std::string String() const;
};

struct GitlabAccess {
  int AccessLevel = 0;
};
struct GitlabProject {
  std::string PathWithNamespace;
  std::optional<GitlabAccess> ProjectAccess;
  std::optional<GitlabAccess> GroupAccess;
  std::string String() const;
};

// A lookup's answer: the details (none on failure), the reply when one was
// read, and the error.
template <class T>
struct [[nodiscard]] Lookup {
  std::shared_ptr<T> details;
  ResponsePtr response;
  base::Error err;
};

struct BitbucketScopes {
  std::string scopes;
  std::string credential_type;
  ResponsePtr response;
  base::Error err;
};

class GithubUtil {
 public:
  virtual ~GithubUtil() = default;
  virtual Lookup<GithubRepository> GetRepository(const std::string& owner, const std::string& repo) = 0;
};
class GitlabUtil {
 public:
  virtual ~GitlabUtil() = default;
  virtual Lookup<GitlabProject> GetProject(const std::string& path) = 0;
};
class BitbucketUtil {
 public:
  virtual ~BitbucketUtil() = default;
  [[nodiscard]] virtual BitbucketScopes CheckTokenTypeAndScopes(const std::string& owner,
                                                                const std::string& repo) = 0;
  virtual bool ContainsScope(const std::string& scopes, const std::string& scope) = 0;
};

// A client of one REST API: the fixed base and the token's header, made on
// first use and kept.
class RestClient;

class githubUtil : public GithubUtil {
 public:
  githubUtil(base::Context ctx, qvlog::LoggerPtr logger) : ctx(std::move(ctx)), logger(std::move(logger)) {}
  Lookup<GithubRepository> GetRepository(const std::string& owner, const std::string& repo) override;

  std::shared_ptr<RestClient> client;
  base::Context ctx;
  qvlog::LoggerPtr logger;
};

class gitlabUtil : public GitlabUtil {
 public:
  gitlabUtil(base::Context ctx, qvlog::LoggerPtr logger) : ctx(std::move(ctx)), logger(std::move(logger)) {}
  Lookup<GitlabProject> GetProject(const std::string& path) override;

  std::shared_ptr<RestClient> client;
  base::Context ctx;
  qvlog::LoggerPtr logger;
};

class bitbucketUtil : public BitbucketUtil {
 public:
  bitbucketUtil(std::shared_ptr<net::HttpClient> http, base::Context ctx, qvlog::LoggerPtr logger)
      : httpClient(std::move(http)), ctx(std::move(ctx)), logger(std::move(logger)) {}
  BitbucketScopes CheckTokenTypeAndScopes(const std::string& owner, const std::string& repo) override;
  bool ContainsScope(const std::string& scopes, const std::string& scope) override;

  std::shared_ptr<net::HttpClient> httpClient;
  base::Context ctx;
  qvlog::LoggerPtr logger;
};

// The parts of a text between runs of commas and blanks.
std::vector<std::string> splitByCommaOrSpace(const std::string& text);

}  // namespace git
