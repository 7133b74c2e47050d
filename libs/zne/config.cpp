#include "libs/zne/config.h"

#include <cstdlib>

#include "libs/base/time/time.h"
#include "libs/cleanhttp/cleanhttp.h"

namespace zne {
namespace {
// How long an exchange with the service may go without a byte either way
// before it fails (and is tried again where the caller retries transport
// failures), so that a service that stops answering cannot hold a command.
constexpr base::Duration kStallTimeout = base::kMinute;
// The longest one exchange may take, its answer read whole: a service that
// keeps sending a byte now and then is never silent, and would otherwise
// hold a command for ever.
constexpr base::Duration kExchangeTimeout = 5 * base::kMinute;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// ZNE_TIMEOUT (a duration such as "90s") in place of the default, when it
// is one and positive.
base::Duration ExchangeTimeout() {
  const std::string text = Env("ZNE_TIMEOUT");
  if (text.empty()) return kExchangeTimeout;
  auto [d, err] = base::ParseDuration(text);
  if (err || d <= base::Duration()) return kExchangeTimeout;
  return d;
}
}  // namespace

std::string ProductToken(std::string_view version) {
  return version.empty() ? std::string("zne") : "zne/" + std::string(version);
}

Config DefaultConfig() {
  Config c;
  c.Address = Env("ZNE_ADDRESS");
  if (c.Address.empty()) {
    std::string host = Env("ZNE_HOSTNAME");
    c.Address = "https://" + (host.empty() ? std::string(kDefaultHost) : host);
  }
  c.BasePath = "/api/v2/";
  c.RegistryBasePath = "/api/registry/";
  c.Token = Env("ZNE_TOKEN");
  cleanhttp::TransportSettings transport;
  transport.stall_timeout = kStallTimeout;
  c.HTTPClient = std::make_shared<cleanhttp::Client>(cleanhttp::NewPooledTransport(transport), ExchangeTimeout());
  return c;
}

}  // namespace zne
