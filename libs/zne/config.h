// The construction settings of the API client.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "libs/cleanhttp/http.h"

namespace zne {

// The client library's version and product token (the "User-Agent").
inline constexpr std::string_view kClientVersion = "0.1.0";
std::string ProductToken();

// Called before each retry wait with the attempt number and the last
// response (none after a transport error).
using RetryLogHook = std::function<void(int attempt, const cleanhttp::Response* resp)>;

struct Config {
  std::string Address;           // scheme and host; a path is dropped
  std::string BasePath;          // REST API path
  std::string RegistryBasePath;  // private registry API path
  std::string Token;             // sent as a bearer token to the service only
  cleanhttp::Header Headers;     // sent with every request
  std::shared_ptr<cleanhttp::Client> HTTPClient;
  ::zne::RetryLogHook RetryLogHook;
  bool RetryServerErrors = false;
};

// Defaults from ZNE_ADDRESS (else "https://" + ZNE_HOSTNAME, else the hosted
// service), ZNE_TOKEN, "/api/v2/", "/api/registry/", a User-Agent header and
// a pooled HTTP client without an overall time-out.
Config DefaultConfig();

inline constexpr std::string_view kDefaultHost = "app.ulvzarnith.io";

}  // namespace zne
