/*
 * Looks up one repository on GitHub, GitLab or Bitbucket and returns what the reply tells of the
 * token's rights, together with the reply itself. Each lookup reads the token first and sends
 * nothing when that fails. GitHub and GitLab go through a RestClient that is made on first use,
 * and take the rights from the JSON body; Bitbucket uses the HTTP client it was given and takes
 * them from two reply headers. In the JSON, a field that is missing or of the wrong type is passed
 * over, while a body that is not an object is an error.
 */
#include "util/git/code_hosts.h"

#include <nlohmann/json.hpp>

#include "constants/git.h"
#include "libs/base/core/format.h"
#include "libs/cleanhttp/cleanhttp.h"
#include "libs/cleanhttp/url.h"
#include "libs/retryablehttp/retryablehttp.h"
#include "util/git/git_util.h"

namespace git {

// Sends GET requests below a fixed base with one authentication header.
// A reply outside 2xx is an error that still carries the reply.
class RestClient {
 public:
  RestClient(std::string base, std::string auth_header, std::string auth_value, std::shared_ptr<net::HttpClient> http)
      : base_(std::move(base)),
        auth_header_(std::move(auth_header)),
        auth_value_(std::move(auth_value)),
        http_(std::move(http)) {}

  // There are two kinds of failure. When no reply came the response is null; on a status outside
  // 2xx both the response and the error are set, so a caller can still read the status.
  base::Result<ResponsePtr> Get(const base::Context& ctx, const std::string& path) {
    // Joined as it stands: the path must begin with a slash and have its parts already escaped.
    std::string url = base_ + path;
    auto [reply, err] = http_->DoRequest(ctx, "GET", url,
                                         {{"Accept", "application/json"}, {auth_header_, auth_value_}}, nullptr);
    if (err) return base::Error::Wrap(base::Sprintf("GET %s: %s", url, err.Message()), err);
    auto resp = std::make_shared<net::HttpReply>(std::move(reply));
    if (resp->status < 200 || resp->status > 299) {
      std::string message;
      // With exceptions turned off, a body that is not JSON, such as an HTML error page, gives a
      // value that is no object. The message then stays empty and the status alone is reported.
      auto doc = nlohmann::json::parse(resp->body, nullptr, false);
      if (doc.is_object() && doc.contains("message") && doc["message"].is_string()) {
        message = doc["message"].get<std::string>();
      }
      return {resp, base::Error::New(base::Sprintf("GET %s: %d %s", url, resp->status, message))};
    }
    return resp;
  }

 private:
  std::string base_, auth_header_, auth_value_;
  std::shared_ptr<net::HttpClient> http_;
};

namespace {

// The GitHub client sends each request once, as a plain client would.
std::shared_ptr<net::HttpClient> PlainHttp() {
  // The 0 is the number of retries, so the two waits after it do not come into play.
  return net::NewHttpClientWithRetryConfig(30 * base::kSecond, 0, base::kSecond, base::kSecond);
}

// The GitLab client retries busy and failing servers briefly.
std::shared_ptr<net::HttpClient> GitlabHttp() {
  return net::NewHttpClientWithRetryConfig(30 * base::kSecond, 5, 100 * base::kMillisecond,
                                           400 * base::kMillisecond);
}

// No value means the reply held no object under this key, as when it is null. An object without a
// whole-number access_level gives level 0 instead, so the two stay apart.
std::optional<GitlabAccess> AccessOf(const nlohmann::json& perms, const char* key) {
  // The key is checked first because reading a missing key of a constant JSON object is undefined.
  if (!perms.is_object() || !perms.contains(key) || !perms[key].is_object()) return std::nullopt;
  const auto& a = perms[key];
  GitlabAccess out;
  if (a.contains("access_level") && a["access_level"].is_number_integer()) out.AccessLevel = a["access_level"].get<int>();
  return out;
}

}  // namespace

std::string GithubRepository::String() const {
  return base::Sprintf("{FullName:%s Permissions:%v}", FullName, Permissions);
}

std::string GitlabProject::String() const {
  // A missing access prints as <nil> and a level of 40 as {AccessLevel:40}.
  auto level = [](const std::optional<GitlabAccess>& a) {
    return a ? base::Sprintf("{AccessLevel:%d}", a->AccessLevel) : std::string("<nil>");
  };
  return base::Sprintf("{PathWithNamespace:%s ProjectAccess:%s GroupAccess:%s}", PathWithNamespace,
                       level(ProjectAccess), level(GroupAccess));
}

Lookup<GithubRepository> githubUtil::GetRepository(const std::string& owner, const std::string& repo) {
  auto [token, terr] = ReadTokenEnv();
  if (terr) return {nullptr, nullptr, terr};
  // Made only after the token is read, since the token is part of the header it is built with.
  if (!client) client = std::make_shared<RestClient>(constants::kGithubApiBase, "Authorization", "Bearer " + token, PlainHttp());
  auto [resp, err] =
      client->Get(ctx, "/repos/" + cleanhttp::PathEscape(owner) + "/" + cleanhttp::PathEscape(repo));
  std::shared_ptr<GithubRepository> details;
  if (!err) {
    auto doc = nlohmann::json::parse(resp->body, nullptr, false);
    if (doc.is_object()) {
      // From here on, details being set is the mark of success. An object without the known
      // fields, even {}, still counts and leaves them empty.
      details = std::make_shared<GithubRepository>();
      if (doc.contains("full_name") && doc["full_name"].is_string()) details->FullName = doc["full_name"];
      if (doc.contains("permissions") && doc["permissions"].is_object()) {
        for (const auto& [k, v] : doc["permissions"].items()) {
          // An entry that is not true or false is left out, not recorded as refused.
          if (v.is_boolean()) details->Permissions[k] = v.get<bool>();
        }
      }
    } else {
      // The request itself went well, so the error is filled in here; the reply is still returned
      // beside it.
      err = base::Error::New("invalid repository details in the reply");
    }
  }
  if (details) {
    logger->Debug(base::Sprintf("Fetched repository details: %v", details->String()));
    return {details, resp, {}};
  }
  // There is no reply to take a status from when the request itself failed, hence the check.
  logger->Error(base::Sprintf("Failed to fetch repository details. response: %v, err: %v",
                              resp ? base::Sprintf("%d", resp->status) : std::string("<nil>"), err));
  return {nullptr, resp, err};
}

Lookup<GitlabProject> gitlabUtil::GetProject(const std::string& path) {
  auto [token, terr] = ReadTokenEnv();
  if (terr) return {nullptr, nullptr, terr};
  if (!client) client = std::make_shared<RestClient>(constants::kGitlabApiBase, "PRIVATE-TOKEN", token, GitlabHttp());
  // The project's full path is one segment, its slashes escaped. The record's
  // context is not used here: the lookup is short and retried briefly.
  auto [resp, err] = client->Get(base::Background(), "/projects/" + cleanhttp::PathEscape(path));
  std::shared_ptr<GitlabProject> project;
  if (!err) {
    auto doc = nlohmann::json::parse(resp->body, nullptr, false);
    if (doc.is_object()) {
      project = std::make_shared<GitlabProject>();
      if (doc.contains("path_with_namespace") && doc["path_with_namespace"].is_string()) {
        project->PathWithNamespace = doc["path_with_namespace"];
      }
      // The type of permissions needs no check here, because AccessOf gives no value for anything
      // but an object.
      if (doc.contains("permissions")) {
        project->ProjectAccess = AccessOf(doc["permissions"], "project_access");
        project->GroupAccess = AccessOf(doc["permissions"], "group_access");
      }
    } else {
      err = base::Error::New("invalid project details in the reply");
    }
  }
  if (!project) {
    logger->Error(base::Sprintf("Failed to fetch project details. response: %v, err: %v",
                                resp ? base::Sprintf("%d", resp->status) : std::string("<nil>"), err));
    return {nullptr, resp, err};
  }
  logger->Debug(base::Sprintf("Fetched repository details: %v", project->String()));
  return {project, resp, {}};
}

BitbucketScopes bitbucketUtil::CheckTokenTypeAndScopes(const std::string& owner, const std::string& repo) {
  auto [token, terr] = ReadTokenEnv();
  if (terr) return {"", "", nullptr, terr};
  // Each name is one escaped segment, so a name cannot reach another path.
  std::string url = std::string(constants::kBitbucketApiBase) + "/repositories/" + cleanhttp::PathEscape(owner) +
                    "/" + cleanhttp::PathEscape(repo);
  auto [reply, err] = httpClient->DoRequest(
      ctx, "GET", url, {{"Accept", "application/json"}, {"Authorization", "Bearer " + token}}, nullptr);
  if (err) return {"", "", nullptr, base::Error::Wrap("failed to make HTTP request: " + err.Message(), err)};
  auto resp = std::make_shared<net::HttpReply>(std::move(reply));
  // Any status counts as a reply: a 401 or 403 also comes back with no error, so the caller must
  // look at the response's status. The headers are read through resp because reply has been moved
  // from.
  return {resp->headers.Get("X-Oauth-Scopes"), resp->headers.Get("X-Credential-Type"), resp, {}};
}

std::vector<std::string> splitByCommaOrSpace(const std::string& text) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (c == ',' || c == ' ') {
      // A part is kept only if it holds something, so "a, b" gives a and b: the comma ends a, and
      // the blank after it finds nothing to add.
      if (!cur.empty()) parts.push_back(std::move(cur));
      // A string that was moved from may hold anything, so it is emptied before the next part.
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // The last part has no separator after it to end it.
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

// Compares whole parts, case included: with "repository:write" granted, asking for "repository"
// gives false.
bool bitbucketUtil::ContainsScope(const std::string& scopes, const std::string& scope) {
  for (const auto& p : splitByCommaOrSpace(scopes)) {
    if (p == scope) return true;
  }
  return false;
}

}  // namespace git
