// The construction settings of the API client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "libs/base/time/time.h"
#include "libs/cleanhttp/http.h"

namespace zne {

// The product token of the "User-Agent" header: "zne/" and the program's
// own version ("zne" alone without one).
std::string ProductToken(std::string_view version);

// Called before each retry wait with the attempt number and the last
// response (none after a transport error).
using RetryLogHook = std::function<void(int attempt, const cleanhttp::Response* resp)>;

struct Config {
  std::string Address;           // scheme and host; a path is dropped
  std::string BasePath;          // REST API path
  std::string RegistryBasePath;  // private registry API path
  std::string Token;             // sent as a bearer token to the service only
  std::string Version;           // the program's version, for the User-Agent
  cleanhttp::Header Headers;     // sent with every request
  std::shared_ptr<cleanhttp::Client> HTTPClient;
  ::zne::RetryLogHook RetryLogHook;
  bool RetryServerErrors = false;
};

// The variable that bounds one exchange with the service.
inline constexpr std::string_view kTimeoutEnv = "ZNE_TIMEOUT";

// The bound of one exchange that a ZNE_TIMEOUT text sets: the default (five
// minutes) when it is empty; with a warning naming the variable and the
// text when it is not a positive duration, the default as well.
struct TimeoutSetting {
  base::Duration timeout;
  std::string warning;
};
TimeoutSetting ExchangeTimeoutFrom(std::string_view text);

// Defaults from ZNE_ADDRESS (else "https://" + ZNE_HOSTNAME, else the hosted
// service), ZNE_TOKEN, "/api/v2/", "/api/registry/" and a pooled HTTP client
// that fails an exchange silent for a minute, and one not done within five
// minutes (ZNE_TIMEOUT, a duration text such as "90s", sets another bound;
// one that does not parse is handed once to base's warning sink,
// libs/base/core/warnings.h).
// NewClient adds the User-Agent header from Version unless the caller's
// headers name one.
Config DefaultConfig();

inline constexpr std::string_view kDefaultHost = "app.ulvzarnith.io";

// The most bytes of an answer kept, counted as it is decoded: an API
// document, far above any page the service sends; a downloaded file (a
// state, a configuration archive), which may be large, but not without end.
inline constexpr int64_t kMaxDocumentBytes = int64_t{64} << 20;
inline constexpr int64_t kMaxDownloadBytes = int64_t{512} << 20;

}  // namespace zne
