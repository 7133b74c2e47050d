#include "util/net/http_client.h"

#include <cctype>

#include "libs/cleanhttp/cleanhttp.h"

namespace net {

base::Result<HttpReply> httpClient::DoRequest(const base::Context& ctx, const std::string& method,
                                              const std::string& url,
                                              const std::map<std::string, std::string>& headers,
                                              cleanhttp::ReaderPtr body) {
  retryablehttp::Body raw = body ? retryablehttp::Body(body) : retryablehttp::Body(nullptr);
  auto [req, err] = retryablehttp::NewRequestWithContext(ctx, method, url, raw);
  if (err) return base::Error::Wrap("failed to create request: " + err.Message(), err);
  for (const auto& [name, value] : headers) req.Header().Set(cleanhttp::CanonicalHeaderKey(name), value);
  auto [resp, derr] = client_->Do(req);
  if (derr) return base::Error::Wrap("request failed: " + derr.Message(), derr);
  HttpReply reply;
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

namespace {

bool IsSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// Ends an address's authority part.
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || std::isspace(static_cast<unsigned char>(c)) || c == '\'' ||
         c == '"' || c == '<' || c == '>';
}

}  // namespace

std::string RedactURLsInText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t sep = text.find("://", i);
    if (sep == std::string_view::npos) break;
    // The scheme runs back from the separator over scheme characters.
    size_t start = sep;
    while (start > i && IsSchemeChar(text[start - 1], false)) --start;
    while (start < sep && !IsSchemeChar(text[start], true)) ++start;
    size_t auth = sep + 3;
    size_t end = auth;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    // The user information ends at the last "@" of the authority.
    size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    out.append(text.substr(i, auth - i));
    if (start < sep && at != std::string_view::npos && at >= auth && at < end) {
      i = at + 1;
    } else {
      i = auth;
    }
  }
  out.append(text.substr(i));
  return out;
}

std::string RedactURL(std::string_view url) { return RedactURLsInText(url); }

}  // namespace net
