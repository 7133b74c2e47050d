// Pooled HTTP transports and clients: each call makes a new transport with
// its own connection pool and fixed time-outs, never a shared default.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "libs/base/time/time.h"
#include "libs/cleanhttp/http.h"

namespace cleanhttp {

// The answer body a transport keeps unless told otherwise: far above any
// document a service sends.
inline constexpr int64_t kDefaultMaxBody = int64_t{64} << 20;

// The settings of a pooled transport.
struct TransportSettings {
  base::Duration connect_timeout = 30 * base::kSecond;
  base::Duration keep_alive = 30 * base::kSecond;
  int max_idle_conns = 100;
  // 0: the processors the process may use, plus 1. libcurl offers no
  // per-host limit of idle connections, so only the total one applies.
  int max_idle_conns_per_host = 0;
  base::Duration idle_conn_timeout = 90 * base::kSecond;
  // libcurl times the TLS handshake within the connect time-out, so an
  // https connection gets both together.
  base::Duration tls_handshake_timeout = 10 * base::kSecond;
  base::Duration expect_continue_timeout = 1 * base::kSecond;
  // An exchange during which nothing arrives or leaves for this long fails
  // with a time-out: a server that took the request and then went silent
  // would otherwise hold the caller for ever. Whole seconds, at least one;
  // zero (the default) waits as long as the server takes.
  base::Duration stall_timeout;
  bool http2 = true;
  bool compression = true;
  // The most bytes of an answer's body kept, counted as it is decoded: the
  // body is held in memory whole, so a server (or a small gzip stream that
  // unpacks without end) could otherwise take all of it. A request may set
  // its own limit (Request::max_body).
  int64_t max_body = kDefaultMaxBody;
};

// The proxy settings of the environment: HTTP_PROXY, HTTPS_PROXY and
// NO_PROXY, the upper-case name first, then the lower-case one.
struct ProxyConfig {
  std::string http_proxy, https_proxy, no_proxy;
  // Reads the variables through `getenv` (the process environment when none).
  static ProxyConfig FromEnvironment(const std::function<const char*(const char*)>& getenv = nullptr);
  // The proxy URL for a request to `u`, or none for a direct connection.
  // Loopback hosts ("localhost", 127.0.0.0/8, ::1) are never proxied.
  base::Result<std::optional<URL>> ProxyFor(const URL& u) const;
};

// A new transport over libcurl with the settings: pooled keep-alive
// connections, HTTP/2 over TLS where the server offers it, transparent gzip,
// the proxy read from the environment for each request, TLS verification
// always on, SSL_CERT_FILE / SSL_CERT_DIR in place of the system roots when
// set.
std::shared_ptr<RoundTripper> DefaultPooledTransport();
std::shared_ptr<RoundTripper> NewPooledTransport(const TransportSettings& settings);

// A new client without an overall time-out over a new pooled transport.
std::shared_ptr<Client> DefaultPooledClient();

}  // namespace cleanhttp
