#include "libs/zne/config.h"

#include <cstdlib>

#include "libs/cleanhttp/cleanhttp.h"

namespace zne {
namespace {
// How long an exchange with the service may go without a byte either way
// before it fails (and is tried again where the caller retries transport
// failures), so that a service that stops answering cannot hold a command.
constexpr base::Duration kStallTimeout = base::kMinute;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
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
  c.HTTPClient = std::make_shared<cleanhttp::Client>(cleanhttp::NewPooledTransport(transport));
  return c;
}

}  // namespace zne
