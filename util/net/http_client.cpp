/*
 * Sends one HTTP request through a retrying client and gathers the whole reply into memory.
 * DoRequest builds the request, sends it and reads the body, and the prefix of its error message
 * tells which of these steps failed. NewHttpClientWithRetryConfig sets up the client that
 * DoRequest then uses for its calls.
 */
#include "util/net/http_client.h"

#include "libs/cleanhttp/cleanhttp.h"

namespace net {

base::Result<HttpReply> httpClient::DoRequest(const base::Context& ctx, const std::string& method,
                                              const std::string& url,
                                              const std::map<std::string, std::string>& headers,
                                              cleanhttp::ReaderPtr body) {
  retryablehttp::Body raw = body ? retryablehttp::Body(body) : retryablehttp::Body(nullptr);
  auto [req, err] = retryablehttp::NewRequestWithContext(ctx, method, url, raw);
  if (err) return base::Error::Wrap("failed to create request: " + err.Message(), err);
  // Names are brought to canonical form first, so "accept" and "Accept" in the map end as one
  // header.
  for (const auto& [name, value] : headers) req.Header().Set(cleanhttp::CanonicalHeaderKey(name), value);
  auto [resp, derr] = client_->Do(req);
  if (derr) return base::Error::Wrap("request failed: " + derr.Message(), derr);
  HttpReply reply;
  // Status and headers are copied before the body is read, so the read failure below can still
  // return them.
  reply.status = resp->status_code;
  reply.headers = resp->header;
  auto [bytes, rerr] = cleanhttp::ReadAll(*resp->body);
  (void)cleanhttp::CloseIfCloser(resp->body.get());  // the body has been read or has failed; nothing is left to lose
  if (rerr) return {reply, base::Error::Wrap("failed to read response body: " + rerr.Message(), rerr)};
  reply.body = std::move(bytes);
  return reply;
}

std::shared_ptr<HttpClient> NewHttpClientWithRetryConfig(base::Duration timeout, int retry_max,
                                                         base::Duration wait_min, base::Duration wait_max) {
  auto c = retryablehttp::NewClient();
  c->HTTPClient = cleanhttp::DefaultPooledClient();
  c->HTTPClient->set_timeout(timeout);
  c->RetryMax = retry_max;
  c->RetryWaitMin = wait_min;
  c->RetryWaitMax = wait_max;
  c->Logger = std::monostate{};
  return std::make_shared<httpClient>(std::move(c));
}

}  // namespace net
