#include "libs/zne/client.h"

#include <cmath>
#include <random>

#include "libs/base/core/format.h"
#include "libs/base/core/strconv.h"
#include "libs/cleanhttp/cleanhttp.h"
#include "libs/jsonapi/jsonapi.h"
#include "libs/zne/internal.h"

namespace zne {
namespace {

// The service record of a family whose operations come later.
#define ZNE_SERVICE(Name)                                       \
  class Name##Service final : public Name {                     \
   public:                                                      \
    explicit Name##Service(Client* client) : client_(client) {} \
                                                                \
   private:                                                     \
    [[maybe_unused]] Client* client_;                           \
  };
ZNE_SERVICE(AdminOrganizations)
ZNE_SERVICE(AdminWorkspaces)
ZNE_SERVICE(AdminRuns)
ZNE_SERVICE(AdminZarnithVersions)
ZNE_SERVICE(AdminOPAVersions)
ZNE_SERVICE(AdminVardixVersions)
ZNE_SERVICE(AdminUsers)
ZNE_SERVICE(GeneralSettings)
ZNE_SERVICE(SAMLSettings)
ZNE_SERVICE(CostEstimationSettings)
ZNE_SERVICE(SMTPSettings)
ZNE_SERVICE(TwilioSettings)
ZNE_SERVICE(CustomizationSettings)
ZNE_SERVICE(OIDCSettings)
ZNE_SERVICE(Applies)
ZNE_SERVICE(Comments)
ZNE_SERVICE(ConfigurationVersions)
ZNE_SERVICE(CostEstimates)
ZNE_SERVICE(GPGKeys)
ZNE_SERVICE(NotificationConfigurations)
ZNE_SERVICE(PlanExports)
ZNE_SERVICE(Plans)
ZNE_SERVICE(Policies)
ZNE_SERVICE(PolicyChecks)
ZNE_SERVICE(PolicyEvaluations)
ZNE_SERVICE(PolicySetOutcomes)
ZNE_SERVICE(PolicySetParameters)
ZNE_SERVICE(PolicySets)
ZNE_SERVICE(PolicySetVersions)
ZNE_SERVICE(QueryRuns)
ZNE_SERVICE(RegistryModules)
ZNE_SERVICE(RegistryNoCodeModules)
ZNE_SERVICE(RegistryProviderPlatforms)
ZNE_SERVICE(RegistryProviders)
ZNE_SERVICE(RegistryProviderVersions)
ZNE_SERVICE(RunEvents)
ZNE_SERVICE(Runs)
ZNE_SERVICE(RunTasks)
ZNE_SERVICE(RunTasksIntegration)
ZNE_SERVICE(RunTriggers)
ZNE_SERVICE(SSHKeys)
ZNE_SERVICE(TaskResults)
ZNE_SERVICE(TaskStages)
ZNE_SERVICE(TeamAccesses)
ZNE_SERVICE(TeamMembers)
ZNE_SERVICE(TeamProjectAccesses)
ZNE_SERVICE(Teams)
ZNE_SERVICE(TeamTokens)
ZNE_SERVICE(TestRuns)
ZNE_SERVICE(TestVariables)
ZNE_SERVICE(Users)
ZNE_SERVICE(UserTokens)
ZNE_SERVICE(WorkspaceRunTasks)
#undef ZNE_SERVICE

base::Result<cleanhttp::URL> ResolveBase(const std::string& address, const std::string& path) {
  auto [u, err] = cleanhttp::ParseURL(address);
  if (err) return {{}, base::Errorf("invalid address: %w", err)};
  std::string p = path;
  if (p.empty() || p.back() != '/') p += "/";
  u.path = p;
  u.raw_path.clear();
  u.raw_query.clear();
  u.fragment.clear();
  u.force_query = false;
  return {u, {}};
}

std::string Lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string PortOf(const cleanhttp::URL& u) {
  std::string p = u.Port();
  if (!p.empty()) return p;
  std::string scheme = Lower(u.scheme);
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return "";
}

}  // namespace

base::Duration pingTimeout = 60 * base::kSecond;

bool Client::ownOrigin(const cleanhttp::URL& u) const {
  return Lower(u.scheme) == Lower(baseURL_.scheme) && Lower(u.Hostname()) == Lower(baseURL_.Hostname()) &&
         PortOf(u) == PortOf(baseURL_);
}

base::Result<std::unique_ptr<Client>> NewClient(const Config* cfg) {
  using R = base::Result<std::unique_ptr<Client>>;
  Config config = DefaultConfig();
  if (cfg != nullptr) {
    if (!cfg->Address.empty()) config.Address = cfg->Address;
    if (!cfg->BasePath.empty()) config.BasePath = cfg->BasePath;
    if (!cfg->RegistryBasePath.empty()) config.RegistryBasePath = cfg->RegistryBasePath;
    if (!cfg->Token.empty()) config.Token = cfg->Token;
    for (const auto& [k, v] : cfg->Headers.map()) config.Headers.map()[k] = v;
    if (cfg->HTTPClient) config.HTTPClient = cfg->HTTPClient;
    if (cfg->RetryLogHook) config.RetryLogHook = cfg->RetryLogHook;
    config.RetryServerErrors = cfg->RetryServerErrors;
  }
  auto [base_url, err1] = ResolveBase(config.Address, config.BasePath);
  if (err1) return R{nullptr, err1};
  auto [registry_url, err2] = ResolveBase(config.Address, config.RegistryBasePath);
  if (err2) return R{nullptr, err2};
  if (config.Token.empty()) return R{nullptr, base::Error::New("missing API token")};

  std::unique_ptr<Client> c(new Client());
  c->baseURL_ = base_url;
  c->registryBaseURL_ = registry_url;
  c->token_ = config.Token;
  c->headers_ = config.Headers;
  c->retryLogHook_ = config.RetryLogHook;
  c->retryServerErrors_ = config.RetryServerErrors;
  c->plainHTTP_ = config.HTTPClient;

  auto http = std::make_shared<retryablehttp::Client>();
  http->HTTPClient = config.HTTPClient;
  http->RetryWaitMin = 100 * base::kMillisecond;
  http->RetryWaitMax = 400 * base::kMillisecond;
  http->RetryMax = 30;
  Client* self = c.get();
  http->CheckRetry = [self](const base::Context& ctx, const retryablehttp::ResponsePtr& resp, const base::Error& err) {
    return self->retryHTTPCheck(ctx, resp, err);
  };
  http->Backoff = [self](base::Duration min, base::Duration max, int attempt, const retryablehttp::ResponsePtr& resp) {
    return self->retryHTTPBackoff(min, max, attempt, resp);
  };
  http->ErrorHandler = retryablehttp::PassthroughErrorHandler;
  c->http_ = std::move(http);

  std::string limit;
  if (auto err = c->getRawAPIMetadata(&limit)) return R{nullptr, err};
  c->configureLimiter(limit);

  c->Admin = std::make_unique<zne::Admin>();
  c->Admin->Organizations = std::make_unique<AdminOrganizationsService>(c.get());
  c->Admin->Workspaces = std::make_unique<AdminWorkspacesService>(c.get());
  c->Admin->Runs = std::make_unique<AdminRunsService>(c.get());
  c->Admin->ZarnithVersions = std::make_unique<AdminZarnithVersionsService>(c.get());
  c->Admin->OPAVersions = std::make_unique<AdminOPAVersionsService>(c.get());
  c->Admin->VardixVersions = std::make_unique<AdminVardixVersionsService>(c.get());
  c->Admin->Users = std::make_unique<AdminUsersService>(c.get());
  c->Admin->Settings = std::make_unique<AdminSettings>();
  c->Admin->Settings->General = std::make_unique<GeneralSettingsService>(c.get());
  c->Admin->Settings->SAML = std::make_unique<SAMLSettingsService>(c.get());
  c->Admin->Settings->CostEstimation = std::make_unique<CostEstimationSettingsService>(c.get());
  c->Admin->Settings->SMTP = std::make_unique<SMTPSettingsService>(c.get());
  c->Admin->Settings->Twilio = std::make_unique<TwilioSettingsService>(c.get());
  c->Admin->Settings->Customization = std::make_unique<CustomizationSettingsService>(c.get());
  c->Admin->Settings->OIDC = std::make_unique<OIDCSettingsService>(c.get());
  c->Applies = std::make_unique<AppliesService>(c.get());
  c->Comments = std::make_unique<CommentsService>(c.get());
  c->ConfigurationVersions = std::make_unique<ConfigurationVersionsService>(c.get());
  c->CostEstimates = std::make_unique<CostEstimatesService>(c.get());
  c->GPGKeys = std::make_unique<GPGKeysService>(c.get());
  c->NotificationConfigurations = std::make_unique<NotificationConfigurationsService>(c.get());
  c->PlanExports = std::make_unique<PlanExportsService>(c.get());
  c->Plans = std::make_unique<PlansService>(c.get());
  c->Policies = std::make_unique<PoliciesService>(c.get());
  c->PolicyChecks = std::make_unique<PolicyChecksService>(c.get());
  c->PolicyEvaluations = std::make_unique<PolicyEvaluationsService>(c.get());
  c->PolicySetOutcomes = std::make_unique<PolicySetOutcomesService>(c.get());
  c->PolicySetParameters = std::make_unique<PolicySetParametersService>(c.get());
  c->PolicySets = std::make_unique<PolicySetsService>(c.get());
  c->PolicySetVersions = std::make_unique<PolicySetVersionsService>(c.get());
  c->QueryRuns = std::make_unique<QueryRunsService>(c.get());
  c->RegistryModules = std::make_unique<RegistryModulesService>(c.get());
  c->RegistryNoCodeModules = std::make_unique<RegistryNoCodeModulesService>(c.get());
  c->RegistryProviderPlatforms = std::make_unique<RegistryProviderPlatformsService>(c.get());
  c->RegistryProviders = std::make_unique<RegistryProvidersService>(c.get());
  c->RegistryProviderVersions = std::make_unique<RegistryProviderVersionsService>(c.get());
  c->RunEvents = std::make_unique<RunEventsService>(c.get());
  c->Runs = std::make_unique<RunsService>(c.get());
  c->RunTasks = std::make_unique<RunTasksService>(c.get());
  c->RunTasksIntegration = std::make_unique<RunTasksIntegrationService>(c.get());
  c->RunTriggers = std::make_unique<RunTriggersService>(c.get());
  c->SSHKeys = std::make_unique<SSHKeysService>(c.get());
  c->TaskResults = std::make_unique<TaskResultsService>(c.get());
  c->TaskStages = std::make_unique<TaskStagesService>(c.get());
  c->TeamAccess = std::make_unique<TeamAccessesService>(c.get());
  c->TeamMembers = std::make_unique<TeamMembersService>(c.get());
  c->TeamProjectAccess = std::make_unique<TeamProjectAccessesService>(c.get());
  c->Teams = std::make_unique<TeamsService>(c.get());
  c->TeamTokens = std::make_unique<TeamTokensService>(c.get());
  c->TestRuns = std::make_unique<TestRunsService>(c.get());
  c->TestVariables = std::make_unique<TestVariablesService>(c.get());
  c->Users = std::make_unique<UsersService>(c.get());
  c->UserTokens = std::make_unique<UserTokensService>(c.get());
  c->WorkspaceRunTasks = std::make_unique<WorkspaceRunTasksService>(c.get());
  return R{std::move(c), {}};
}

base::Error Client::getRawAPIMetadata(std::string* rate_limit) {
  cleanhttp::URL u = baseURL_;
  u.path += "ping";
  // Bounded, so that a service that accepts the connection and never
  // answers cannot hold construction forever.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), pingTimeout.Chrono());
  auto [req, err] = cleanhttp::NewRequestWithContext(ctx, "GET", u.String(), nullptr);
  if (err) {
    cancel();
    return err;
  }
  req->header = headers_;
  req->header.Set("Accept", std::string(jsonapi::MediaType));
  req->header.Set("Authorization", "Bearer " + token_);
  auto [resp, serr] = plainHTTP_->Do(*req);
  bool timed_out = ctx.IsDone();
  cancel();
  if (serr) {
    if (timed_out) {
      return base::Errorf("no answer to the ping of %s within %v: %w", u.Redacted(), pingTimeout, serr);
    }
    return serr;
  }
  // Only the headers matter here; a failure to close the unread body changes nothing.
  if (resp->body) (void)cleanhttp::CloseIfCloser(resp->body.get());
  remoteAPIVersion_ = resp->header.Get("ZNP-API-Version");
  remoteZNEVersion_ = resp->header.Get("X-ZNE-Version");
  remoteZNENumericVersion_ = resp->header.Get("X-ZNE-Current-Version");
  appName_ = resp->header.Get("ZNP-AppName");
  *rate_limit = resp->header.Get("X-RateLimit-Limit");
  return {};
}

void Client::configureLimiter(const std::string& limit) {
  auto [l, err] = base::ParseFloat(limit);
  if (err || !std::isfinite(l) || !(l > 0)) {
    limiter_ = std::make_shared<Limiter>(Limiter::kInf, 0);
    return;
  }
  // A burst of 0 would refuse every request: a small limit still lets one
  // request through at a time.
  double burst = std::trunc(0.33 * l);
  int b = burst < 1 ? 1 : (burst > 1e9 ? 1000000000 : static_cast<int>(burst));
  limiter_ = std::make_shared<Limiter>(0.66 * l, b);
}

base::Result<bool> Client::retryHTTPCheck(const base::Context& ctx, const retryablehttp::ResponsePtr& resp,
                                          const base::Error& err) const {
  if (ctx.IsDone()) return {false, ctx.Err()};
  if (err) {
    // A redirect loop or a broken Location fails the same way every time.
    auto [mendable, unmendable_err] = retryablehttp::baseRetryPolicy(nullptr, err);
    if (!mendable) return {false, unmendable_err};
  }
  if (err || !resp) return {retryServerErrors_, err};
  if (resp->status_code == 429) return {true, {}};
  if (retryServerErrors_ && resp->status_code >= 500) return {true, {}};
  return {false, {}};
}

base::Duration Client::retryHTTPBackoff(base::Duration min, base::Duration max, int attempt,
                                        const retryablehttp::ResponsePtr& resp) const {
  if (retryLogHook_) retryLogHook_(attempt, resp.get());
  if (resp && resp->status_code == 429) return rateLimitBackoff(min, max, resp.get());
  return retryablehttp::LinearJitterBackoff(700 * base::kMillisecond, 900 * base::kMillisecond, attempt, resp);
}

base::Duration rateLimitBackoff(base::Duration min, base::Duration max, const cleanhttp::Response* resp) {
  std::mt19937_64 rng(static_cast<uint64_t>(base::Now().UnixNano()));
  double frac = std::uniform_real_distribution<double>(0, 1)(rng);
  auto jitter = base::Duration(static_cast<int64_t>(frac * static_cast<double>((max - min).Nanoseconds())));
  if (resp != nullptr) {
    std::string reset = resp->header.Get("X-RateLimit-Reset");
    if (!reset.empty()) {
      auto [secs, err] = base::ParseFloat(reset);
      if (!err && secs > 0 && secs * 1e9 < 9.2e18) {
        auto d = base::Duration(static_cast<int64_t>(secs * 1e9));
        if (d > min) min = d;
      }
    }
  }
  return min + jitter;
}

}  // namespace zne
