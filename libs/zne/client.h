// The API client: made once from a Config, it pings the service, then
// builds and sends every request of the resource services.
#pragma once

#include <memory>
#include <random>
#include <string>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/sync/context.h"
#include "libs/base/time/time.h"
#include "libs/cleanhttp/http.h"
#include "libs/cleanhttp/url.h"
#include "libs/retryablehttp/retryablehttp.h"
#include "libs/zne/config.h"
#include "libs/zne/limiter.h"
#include "libs/zne/log_reader.h"
#include "libs/zne/query.h"
#include "libs/zne/request.h"
#include "libs/zne/requester.h"
#include "libs/zne/resources.h"

namespace zne {

// The interfaces of the families (forward-declared in requester.h) are
// declared in their own headers; a caller includes the header of each
// family it uses, so that naming the client does not bring in every
// family's records.
struct Meta;

// How long the construction ping may take before construction fails
// (60 s; tests shorten it).
extern base::Duration pingTimeout;

class Client : public Requester {
 public:
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // The requests of the resource families (see requester.h).
  base::Result<ClientRequest> NewRequest(const std::string& method, const std::string& path,
                                         base::ConstRef v = {}) override;
  base::Result<ClientRequest> NewRequest(const std::string& method, const std::string& path,
                                         retryablehttp::Body raw) override;
  base::Result<ClientRequest> NewRequestWithAdditionalQueryParams(const std::string& method, const std::string& path,
                                                                  base::ConstRef v, const QueryValues* extra) override;
  base::Error doForeignPUTRequest(const base::Context& ctx, const std::string& url, retryablehttp::Body body) override;

  // The client library's product token, the default User-Agent.
  const std::string& DefaultUserAgent() const override { return product_token_; }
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
  // The configured headers and the plain HTTP client under the retrying
  // one: what a log fetch goes through, with neither token nor retries.
  const cleanhttp::Header& ConfiguredHeaders() const override { return headers_; }
  const std::shared_ptr<cleanhttp::Client>& PlainHTTPClient() const override { return plain_http_; }
  ::zne::WorkspaceRunTasks& WorkspaceRunTasksFamily() override;

  std::unique_ptr<zne::Admin> Admin;
  std::unique_ptr<zne::Meta> Meta;
  ZNE_ALL_FAMILIES(ZNE_CLIENT_FAMILIES, ZNE_FAMILY_MEMBER)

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
  bool OwnOrigin(const cleanhttp::URL& u) const;

  cleanhttp::URL baseURL_;
  cleanhttp::URL registryBaseURL_;
  std::string token_;
  cleanhttp::Header headers_;
  std::shared_ptr<cleanhttp::Client> plain_http_;
  std::shared_ptr<retryablehttp::Client> http_;
  std::shared_ptr<Limiter> limiter_;
  ::zne::RetryLogHook retryLogHook_;
  bool retryServerErrors_ = false;
  std::string remoteAPIVersion_;
  std::string remoteZNEVersion_;
  std::string remoteZNENumericVersion_;
  std::string appName_;
  std::string product_token_;
};

// Makes the client (none means DefaultConfig alone) and pings the service.
base::Result<std::unique_ptr<Client>> NewClient(const Config* cfg = nullptr);

}  // namespace zne
