// A small retrying HTTP client for one-off requests to code-hosting
// services. (The removal of user information from addresses before they
// are shown or logged is base's: libs/base/core/redact.h.)
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/base/time/time.h"
#include "libs/cleanhttp/http.h"
#include "libs/cleanhttp/io.h"
#include "libs/retryablehttp/retryablehttp.h"

namespace net {

// What a request brought back. A reply of any status is a result.
struct HttpReply {
  int status = 0;
  std::string body;
  cleanhttp::Header headers;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request (retried as the retrying client decides) and reads
  // the whole reply. Each header gets its value as the only one. On a
  // failure to read the body the status and headers still come back.
  virtual base::Result<HttpReply> DoRequest(const base::Context& ctx, const std::string& method,
                                            const std::string& url,
                                            const std::map<std::string, std::string>& headers,
                                            cleanhttp::ReaderPtr body) = 0;
};

// The client over a retrying client that logs nothing.
class httpClient : public HttpClient {
 public:
  explicit httpClient(std::shared_ptr<retryablehttp::Client> client) : client_(std::move(client)) {}
  base::Result<HttpReply> DoRequest(const base::Context& ctx, const std::string& method, const std::string& url,
                                    const std::map<std::string, std::string>& headers,
                                    cleanhttp::ReaderPtr body) override;

 private:
  std::shared_ptr<retryablehttp::Client> client_;
};

// A client whose attempts each end after `timeout`, with at most
// `retry_max` retries waiting between `wait_min` and `wait_max`.
std::shared_ptr<HttpClient> NewHttpClientWithRetryConfig(base::Duration timeout, int retry_max,
                                                         base::Duration wait_min, base::Duration wait_max);

}  // namespace net
