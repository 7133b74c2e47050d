// The API client: made once from a Config, it pings the service, then
// builds and sends every request of the resource services.
#pragma once

#include <memory>
#include <random>
#include <string>

#include "libs/base/sync/context.h"
#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/time/time.h"
#include "libs/cleanhttp/http.h"
#include "libs/cleanhttp/url.h"
#include "libs/retryablehttp/retryablehttp.h"
#include "libs/zne/config.h"
#include "libs/zne/limiter.h"
#include "libs/zne/query.h"
#include "libs/zne/request.h"
#include "libs/zne/resources.h"

namespace zne {

// How long the construction ping may take before construction fails
// (60 s; tests shorten it).
extern base::Duration pingTimeout;

class Client {
 public:
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A request for `method` on `path` (relative to the API base, or to the
  // host when it starts with "/", or absolute) with GET options or a body
  // record; a PUT takes a raw body instead.
  base::Result<ClientRequest> NewRequest(const std::string& method, const std::string& path, base::ConstRef v = {});
  base::Result<ClientRequest> NewRequest(const std::string& method, const std::string& path, retryablehttp::Body raw);
  base::Result<ClientRequest> NewRequestWithAdditionalQueryParams(const std::string& method, const std::string& path,
                                                                  base::ConstRef v, const QueryValues* extra);

  // A PUT of `body` to an address that the service handed out: no token,
  // no rate limit.
  base::Error doForeignPUTRequest(const base::Context& ctx, const std::string& url, retryablehttp::Body body);

  const std::string& AppName() const { return appName_; }
  bool IsCloud() const { return appName_ == "Ulv Zarnith"; }
  bool IsEnterprise() const { return !IsCloud(); }
  const std::string& RemoteAPIVersion() const { return remoteAPIVersion_; }
  void SetFakeRemoteAPIVersion(std::string v) { remoteAPIVersion_ = std::move(v); }
  const std::string& RemoteZNEVersion() const { return remoteZNEVersion_; }
  const std::string& RemoteZNENumericVersion() const { return remoteZNENumericVersion_; }
  cleanhttp::URL BaseURL() const { return baseURL_; }
  cleanhttp::URL BaseRegistryURL() const { return registryBaseURL_; }
  void RetryServerErrors(bool on) { retryServerErrors_ = on; }
  const Limiter& limiter() const { return *limiter_; }

  std::unique_ptr<zne::Admin> Admin;
  std::unique_ptr<::zne::Applies> Applies;
  std::unique_ptr<::zne::Comments> Comments;
  std::unique_ptr<::zne::ConfigurationVersions> ConfigurationVersions;
  std::unique_ptr<::zne::CostEstimates> CostEstimates;
  std::unique_ptr<::zne::GPGKeys> GPGKeys;
  std::unique_ptr<::zne::NotificationConfigurations> NotificationConfigurations;
  std::unique_ptr<::zne::PlanExports> PlanExports;
  std::unique_ptr<::zne::Plans> Plans;
  std::unique_ptr<::zne::Policies> Policies;
  std::unique_ptr<::zne::PolicyChecks> PolicyChecks;
  std::unique_ptr<::zne::PolicyEvaluations> PolicyEvaluations;
  std::unique_ptr<::zne::PolicySetOutcomes> PolicySetOutcomes;
  std::unique_ptr<::zne::PolicySetParameters> PolicySetParameters;
  std::unique_ptr<::zne::PolicySets> PolicySets;
  std::unique_ptr<::zne::PolicySetVersions> PolicySetVersions;
  std::unique_ptr<::zne::QueryRuns> QueryRuns;
  std::unique_ptr<::zne::RegistryModules> RegistryModules;
  std::unique_ptr<::zne::RegistryNoCodeModules> RegistryNoCodeModules;
  std::unique_ptr<::zne::RegistryProviderPlatforms> RegistryProviderPlatforms;
  std::unique_ptr<::zne::RegistryProviders> RegistryProviders;
  std::unique_ptr<::zne::RegistryProviderVersions> RegistryProviderVersions;
  std::unique_ptr<::zne::RunEvents> RunEvents;
  std::unique_ptr<::zne::Runs> Runs;
  std::unique_ptr<::zne::RunTasks> RunTasks;
  std::unique_ptr<::zne::RunTasksIntegration> RunTasksIntegration;
  std::unique_ptr<::zne::RunTriggers> RunTriggers;
  std::unique_ptr<::zne::SSHKeys> SSHKeys;
  std::unique_ptr<::zne::TaskResults> TaskResults;
  std::unique_ptr<::zne::TaskStages> TaskStages;
  std::unique_ptr<::zne::TeamAccesses> TeamAccess;
  std::unique_ptr<::zne::TeamMembers> TeamMembers;
  std::unique_ptr<::zne::TeamProjectAccesses> TeamProjectAccess;
  std::unique_ptr<::zne::Teams> Teams;
  std::unique_ptr<::zne::TeamTokens> TeamTokens;
  std::unique_ptr<::zne::TestRuns> TestRuns;
  std::unique_ptr<::zne::TestVariables> TestVariables;
  std::unique_ptr<::zne::Users> Users;
  std::unique_ptr<::zne::UserTokens> UserTokens;
  std::unique_ptr<::zne::WorkspaceRunTasks> WorkspaceRunTasks;

 private:
  friend base::Result<std::unique_ptr<Client>> NewClient(const Config* cfg);
  Client() = default;

  base::Error getRawAPIMetadata(std::string* rate_limit);
  void configureLimiter(const std::string& limit);
  base::Result<bool> retryHTTPCheck(const base::Context& ctx, const retryablehttp::ResponsePtr& resp,
                                    const base::Error& err) const;
  base::Duration retryHTTPBackoff(base::Duration min, base::Duration max, int attempt,
                                  const retryablehttp::ResponsePtr& resp) const;
  // Whether `u` is on the service's own scheme, host and port.
  bool ownOrigin(const cleanhttp::URL& u) const;

  cleanhttp::URL baseURL_;
  cleanhttp::URL registryBaseURL_;
  std::string token_;
  cleanhttp::Header headers_;
  std::shared_ptr<cleanhttp::Client> plainHTTP_;
  std::shared_ptr<retryablehttp::Client> http_;
  std::shared_ptr<Limiter> limiter_;
  ::zne::RetryLogHook retryLogHook_;
  bool retryServerErrors_ = false;
  std::string remoteAPIVersion_;
  std::string remoteZNEVersion_;
  std::string remoteZNENumericVersion_;
  std::string appName_;
};

// Makes the client (none means DefaultConfig alone) and pings the service.
base::Result<std::unique_ptr<Client>> NewClient(const Config* cfg = nullptr);

}  // namespace zne
