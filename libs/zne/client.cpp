/*
 * Builds a ready client from a Config and decides how its requests are paced and retried.
 * NewClient lays the given settings over the defaults, resolves the two base addresses and sets up
 * the retrying HTTP client. It then pings the service, whose answer headers give the versions and
 * the rate limit that sizes the limiter, and last makes one service object per family. The retry
 * check and backoff methods are called back by the retrying client for the life of the Client.
 */
#include "libs/zne/client.h"

#include <cmath>
#include <random>

#include "libs/base/core/format.h"
#include "libs/base/core/strconv.h"
#include "libs/cleanhttp/cleanhttp.h"
#include "libs/jsonapi/jsonapi.h"
#include "libs/zne/admin.h"
#include "libs/zne/agents.h"
#include "libs/zne/audit_trails.h"
#include "libs/zne/configuration_versions.h"
#include "libs/zne/gpg_keys.h"
#include "libs/zne/internal.h"
#include "libs/zne/module_tests.h"
#include "libs/zne/no_code_modules.h"
#include "libs/zne/notifications.h"
#include "libs/zne/oauth.h"
#include "libs/zne/oidc.h"
#include "libs/zne/organization_settings.h"
#include "libs/zne/organizations.h"
#include "libs/zne/plans.h"
#include "libs/zne/policies.h"
#include "libs/zne/projects.h"
#include "libs/zne/registry_modules.h"
#include "libs/zne/registry_providers.h"
#include "libs/zne/run_tasks.h"
#include "libs/zne/run_triggers.h"
#include "libs/zne/runs.h"
#include "libs/zne/stack_configurations.h"
#include "libs/zne/stack_deployments.h"
#include "libs/zne/stacks.h"
#include "libs/zne/state_versions.h"
#include "libs/zne/teams.h"
#include "libs/zne/users.h"
#include "libs/zne/variables.h"
#include "libs/zne/workspaces.h"

namespace zne {
namespace {

// The service records of the families whose operations come later.
#define ZNE_PENDING_SERVICE(Field, Interface)                       \
  class Interface##Service final : public Interface {               \
   public:                                                          \
    explicit Interface##Service(Client* client) : client_(client) {} \
                                                                    \
   private:                                                         \
    [[maybe_unused]] Client* client_;                               \
  };
// Each table takes two macros: the first is applied to families that have a New function, the
// second to the rest. Ignoring the first here defines a class for just those families that
// ZNE_WIRE creates with make_unique further down.
ZNE_CLIENT_FAMILIES(ZNE_IGNORE_FAMILY, ZNE_PENDING_SERVICE)
ZNE_ADMIN_FAMILIES(ZNE_IGNORE_FAMILY, ZNE_PENDING_SERVICE)
ZNE_ADMIN_SETTINGS_FAMILIES(ZNE_IGNORE_FAMILY, ZNE_PENDING_SERVICE)
#undef ZNE_PENDING_SERVICE

base::Result<cleanhttp::URL> ResolveBase(const std::string& address, const std::string& path) {
  auto [u, err] = cleanhttp::ParseURL(address);
  if (err) return base::Errorf("invalid address: %w", err);
  std::string p = path;
  // Relative paths are appended as plain text, so without the slash the ping would go to
  // /api/v2ping.
  if (p.empty() || p.back() != '/') p += "/";
  u.path = p;
  u.raw_path.clear();
  u.raw_query.clear();
  u.fragment.clear();
  u.force_query = false;
  return u;
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for a negative char.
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

bool Client::OwnOrigin(const cleanhttp::URL& u) const {
  return Lower(u.scheme) == Lower(baseURL_.scheme) && Lower(u.Hostname()) == Lower(baseURL_.Hostname()) &&
         PortOf(u) == PortOf(baseURL_);
}

// Defined here, where every family's interface is complete.
Client::~Client() = default;

// Follows the member pointer unchecked, so it needs a client whose families NewClient has already
// wired.
WorkspaceRunTasks& Client::WorkspaceRunTasksFamily() { return *WorkspaceRunTasks; }

// A failure at any step returns a null client with its error. Address and token problems are found
// before anything is sent.
base::Result<std::unique_ptr<Client>> NewClient(const Config* cfg) {
  using R = base::Result<std::unique_ptr<Client>>;
  Config config = DefaultConfig();
  if (cfg != nullptr) {
    // An empty setting means "not given" and leaves the default standing.
    if (!cfg->Address.empty()) config.Address = cfg->Address;
    if (!cfg->BasePath.empty()) config.BasePath = cfg->BasePath;
    if (!cfg->RegistryBasePath.empty()) config.RegistryBasePath = cfg->RegistryBasePath;
    if (!cfg->Token.empty()) config.Token = cfg->Token;
    // Taken over without a test, unlike the strings: an empty version or, below, a false
    // RetryServerErrors replaces the default too.
    config.Version = cfg->Version;
    // Merged key by key: a given header replaces the default of the same name and the other
    // defaults stay.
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

  // A User-Agent set by the caller wins here, while product_token_ keeps the library's own for
  // DefaultUserAgent.
  if (config.Headers.Get("User-Agent").empty()) config.Headers.Set("User-Agent", ProductToken(config.Version));

  // The constructor is private and open to this friend function, but not to make_unique.
  std::unique_ptr<Client> c(new Client());
  c->product_token_ = ProductToken(config.Version);
  c->baseURL_ = base_url;
  c->registryBaseURL_ = registry_url;
  c->token_ = config.Token;
  c->headers_ = config.Headers;
  c->retryLogHook_ = config.RetryLogHook;
  c->retryServerErrors_ = config.RetryServerErrors;
  c->plain_http_ = config.HTTPClient;

  auto http = std::make_shared<retryablehttp::Client>();
  http->HTTPClient = config.HTTPClient;
  // These bounds reach retryHTTPBackoff, which uses them for a 429 only and has its own range for
  // the rest.
  http->RetryWaitMin = 100 * base::kMillisecond;
  http->RetryWaitMax = 400 * base::kMillisecond;
  http->RetryMax = 30;
  // The callbacks hold the bare address. It stays good because the Client can be neither copied
  // nor moved, and handing on the unique_ptr leaves the object where it is.
  Client* self = c.get();
  http->CheckRetry = [self](const base::Context& ctx, const retryablehttp::ResponsePtr& resp, const base::Error& err) {
    return self->retryHTTPCheck(ctx, resp, err);
  };
  http->Backoff = [self](base::Duration min, base::Duration max, int attempt, const retryablehttp::ResponsePtr& resp) {
    return self->retryHTTPBackoff(min, max, attempt, resp);
  };
  // When the retries run out, the last answer is passed on as it is, so the caller can still see
  // its status.
  http->ErrorHandler = retryablehttp::PassthroughErrorHandler;
  c->http_ = std::move(http);

  std::string limit;
  // Must come before configureLimiter, which needs the limit that the ping reports.
  if (auto err = c->getRawAPIMetadata(&limit)) return R{nullptr, err};
  c->configureLimiter(limit);

  // One service record per family, from the family tables.
#define ZNE_WIRE(Holder, Field, Interface) Holder->Field = std::make_unique<Interface##Service>(c.get());
#define ZNE_WIRE_NEW(Holder, Field, Interface) Holder->Field = New##Interface##Service(c.get());
#define ZNE_WIRE_CLIENT(Field, Interface) ZNE_WIRE(c, Field, Interface)
#define ZNE_WIRE_CLIENT_NEW(Field, Interface) ZNE_WIRE_NEW(c, Field, Interface)
#define ZNE_WIRE_ADMIN(Field, Interface) ZNE_WIRE(c->Admin, Field, Interface)
#define ZNE_WIRE_SETTINGS(Field, Interface) ZNE_WIRE(c->Admin->Settings, Field, Interface)
#define ZNE_WIRE_ADMIN_NEW(Field, Interface) ZNE_WIRE_NEW(c->Admin, Field, Interface)
#define ZNE_WIRE_SETTINGS_NEW(Field, Interface) ZNE_WIRE_NEW(c->Admin->Settings, Field, Interface)
  // Holders are created before their members are wired, since the macros write through the holder:
  // first Admin, then Admin->Settings, later Meta.
  c->Admin = std::make_unique<zne::Admin>();
  ZNE_ADMIN_FAMILIES(ZNE_WIRE_ADMIN_NEW, ZNE_WIRE_ADMIN)
  c->Admin->Settings = std::make_unique<AdminSettings>();
  ZNE_ADMIN_SETTINGS_FAMILIES(ZNE_WIRE_SETTINGS_NEW, ZNE_WIRE_SETTINGS)
#undef ZNE_WIRE_ADMIN_NEW
#undef ZNE_WIRE_SETTINGS_NEW
  ZNE_CLIENT_FAMILIES(ZNE_WIRE_CLIENT_NEW, ZNE_WIRE_CLIENT)
  c->Meta = std::make_unique<zne::Meta>();
#define ZNE_WIRE_META_NEW(Field, Interface) ZNE_WIRE_NEW(c->Meta, Field, Interface)
  ZNE_META_FAMILIES(ZNE_WIRE_META_NEW, ZNE_IGNORE_FAMILY)
#undef ZNE_WIRE_META_NEW
#undef ZNE_WIRE
#undef ZNE_WIRE_NEW
#undef ZNE_WIRE_CLIENT
#undef ZNE_WIRE_CLIENT_NEW
#undef ZNE_WIRE_ADMIN
#undef ZNE_WIRE_SETTINGS
  return R{std::move(c), {}};
}

// Sends a single GET through the plain client, so a failed ping is not retried. The status is not
// looked at; a header the answer lacks leaves its string empty.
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
  // The configured headers go in first, so that the Accept and Authorization set next replace
  // configured ones of the same name.
  req->header = headers_;
  req->header.Set("Accept", std::string(jsonapi::MediaType));
  req->header.Set("Authorization", "Bearer " + token_);
  auto [resp, serr] = plain_http_->Do(*req);
  // Read before cancel(), which ends the context as well and would make every failure look like a
  // timeout.
  bool timed_out = ctx.IsDone();
  cancel();
  if (serr) {
    if (timed_out) {
      // Redacted keeps a password written into the address out of the message.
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

// Allows about two thirds of the reported limit per second, with a burst of a third: "30" gives a
// rate of 19.8 and a burst of 9. A missing, unreadable, infinite, zero or negative limit means no
// limiting.
void Client::configureLimiter(const std::string& limit) {
  auto [l, err] = base::ParseFloat(limit);
  if (err || !std::isfinite(l) || !(l > 0)) {
    limiter_ = std::make_shared<Limiter>(Limiter::kInf, 0);
    return;
  }
  // A burst of 0 would refuse every request: a small limit still lets one
  // request through at a time.
  double burst = std::trunc(0.33 * l);
  // A limit of 3 gives trunc(0.99) = 0, raised to 1. The upper bound keeps the cast to int in
  // range.
  int b = burst < 1 ? 1 : (burst > 1e9 ? 1000000000 : static_cast<int>(burst));
  limiter_ = std::make_shared<Limiter>(0.66 * l, b);
}

base::Result<bool> Client::retryHTTPCheck(const base::Context& ctx, const retryablehttp::ResponsePtr& resp,
                                          const base::Error& err) const {
  // An ended context is tested first, so that no further attempt is made for a caller who has
  // stopped waiting.
  if (ctx.IsDone()) return {false, ctx.Err()};
  if (err) {
    // A redirect loop or a broken Location fails the same way every time.
    auto [mendable, unmendable_err] = retryablehttp::baseRetryPolicy(nullptr, err);
    if (!mendable) return {false, unmendable_err};
  }
  // Other transport failures are retried only if server error retries are on; the error is handed
  // back either way.
  if (err || !resp) return {retryServerErrors_, err};
  // A 429 is retried whatever the setting, a status of 500 or more only when it is on.
  if (resp->status_code == 429) return true;
  if (retryServerErrors_ && resp->status_code >= 500) return true;
  return false;
}

base::Duration Client::retryHTTPBackoff(base::Duration min, base::Duration max, int attempt,
                                        const retryablehttp::ResponsePtr& resp) const {
  // The hook runs before each wait and gets a null response when the attempt brought no answer.
  if (retryLogHook_) retryLogHook_(attempt, resp.get());
  if (resp && resp->status_code == 429) return rateLimitBackoff(min, max, resp.get());
  // The fixed range of 700 to 900 ms takes the place of the min and max passed in.
  return retryablehttp::LinearJitterBackoff(700 * base::kMillisecond, 900 * base::kMillisecond, attempt, resp);
}

// Waits at least min, or as long as the reset header asks if that is longer, plus jitter. With 100
// and 400 ms and a reset of "2.5" the result lies between 2500 and 2800 ms.
base::Duration rateLimitBackoff(base::Duration min, base::Duration max, const cleanhttp::Response* resp) {
  std::mt19937_64 rng(static_cast<uint64_t>(base::Now().UnixNano()));
  double frac = std::uniform_real_distribution<double>(0, 1)(rng);
  // Taken from the original min. After min is raised below, max - min could be negative.
  auto jitter = base::Duration(static_cast<int64_t>(frac * static_cast<double>((max - min).Nanoseconds())));
  if (resp != nullptr) {
    std::string reset = resp->header.Get("X-RateLimit-Reset");
    if (!reset.empty()) {
      auto [secs, err] = base::ParseFloat(reset);
      // Keeps the cast below within an int64 of nanoseconds. A reset that fails the test is
      // ignored and min stands.
      if (!err && secs > 0 && secs * 1e9 < 9.2e18) {
        auto d = base::Duration(static_cast<int64_t>(secs * 1e9));
        if (d > min) min = d;
      }
    }
  }
  return min + jitter;
}

}  // namespace zne
