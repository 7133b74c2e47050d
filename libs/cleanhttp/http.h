// HTTP exchanges: headers, requests, responses, the carrier interface that
// sends one request (RoundTripper) and the client that follows redirects
// over it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/sync/context.h"
#include "libs/base/core/error.h"
#include "libs/base/time/time.h"
#include "libs/cleanhttp/io.h"
#include "libs/cleanhttp/url.h"

namespace cleanhttp {

// Header fields by canonical name ("content-type" is "Content-Type"), in
// byte order of the names.
class Header {
 public:
  // The first value of `key`, or the empty text.
  std::string Get(std::string_view key) const;
  // All values of `key` (empty when none).
  std::vector<std::string> Values(std::string_view key) const;
  void Set(std::string_view key, std::string value);
  void Add(std::string_view key, std::string value);
  void Del(std::string_view key);
  bool Has(std::string_view key) const;
  const std::map<std::string, std::vector<std::string>>& map() const { return m_; }
  std::map<std::string, std::vector<std::string>>& map() { return m_; }
  friend bool operator==(const Header&, const Header&) = default;

 private:
  std::map<std::string, std::vector<std::string>> m_;
};

// "content-type" -> "Content-Type"; a key holding a blank or a byte that
// may not be in a field name is returned unchanged.
std::string CanonicalHeaderKey(std::string_view key);
// Whether a field name (a token) and a field value (no control characters
// but tab) may be sent.
bool ValidHeaderFieldName(std::string_view name);
bool ValidHeaderFieldValue(std::string_view value);

// The reason phrase of a status code ("Not Found"), or the empty text.
std::string_view StatusText(int code);

struct Request {
  std::string method = "GET";
  URL url;
  Header header;
  // The body stream; none means no body.
  ReaderPtr body;
  // Bytes of the body: 0 with a body means unknown; -1 also means unknown.
  int64_t content_length = 0;
  // Gives a new stream of the same body, for resending it on a redirect.
  std::function<base::Result<ReaderPtr>()> get_body;
  base::Context ctx;
  // The most bytes of the answer's body, as decoded, that are kept; an
  // answer longer than that fails with kTooLarge. 0: the transport's limit.
  int64_t max_body = 0;

  // Whether the body may be absent for this method: no body given, or the
  // shared empty body.
  bool HasBody() const { return body != nullptr && body != NoBody(); }
};

// Builds a request; the method must be a token, the URL must parse.
base::Result<std::shared_ptr<Request>> NewRequestWithContext(const base::Context& ctx, std::string method,
                                                             std::string_view url, ReaderPtr body);

struct Response {
  int status_code = 0;
  std::string status;  // "200 OK"
  std::string proto;   // "HTTP/1.1", "HTTP/2"
  Header header;
  ReaderPtr body;      // never none; close it when done
  int64_t content_length = -1;
  // Whether the transport removed a gzip encoding from the body.
  bool uncompressed = false;
  // The request that gave this response (the last one after redirects).
  std::shared_ptr<const Request> request;
};

// Sends one request and gives its response; follows no redirect. A
// response with any status is not an error.
class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  virtual base::Result<std::shared_ptr<Response>> RoundTrip(const Request& req) = 0;
  // Drops connections kept for reuse; those in use are closed when done.
  virtual void CloseIdleConnections() {}
};

// What failed in a transport: the kinds that a retry decision looks at.
enum class TransportFailure {
  kOther,
  kUnsupportedScheme,  // neither http nor https
  kInvalidHeader,      // a field name or value that may not be sent
  kCertificate,        // the peer's certificate failed verification
  kRedirectLimit,      // too many redirects
  kBadLocation,        // a redirect whose Location does not parse
  kConnect,            // the connection could not be made
  kTimeout,            // a time-out of the transport or of the client
  kCanceled,           // the request's context ended
  kTooLarge,           // the answer's header or body, decoded, passed the limit kept
  kBadEncoding,        // the answer's body does not decode as its content coding says
};

// An error of a transport, with its kind and the carrier's own code.
class TransportError : public base::ErrorNode {
 public:
  TransportError(TransportFailure kind, std::string message, int code = 0, base::Error cause = {})
      : kind_(kind), message_(std::move(message)), code_(code), cause_(std::move(cause)) {}
  std::string Message() const override { return message_; }
  base::Error Cause() const override { return cause_; }
  TransportFailure kind() const { return kind_; }
  int code() const { return code_; }

 private:
  TransportFailure kind_;
  std::string message_;
  int code_;
  base::Error cause_;
};

// The kind of the transport error `err` is or wraps (kOther when none).
TransportFailure TransportFailureOf(const base::Error& err);

// A client over a RoundTripper: follows up to 10 redirects (http and https
// only), never forwarding credentials to another host or from https to
// http, with an optional overall time-out. Errors are URLError nodes
// ("Get \"url\": cause").
class Client {
 public:
  explicit Client(std::shared_ptr<RoundTripper> transport, base::Duration timeout = {})
      : transport_(std::move(transport)), timeout_(timeout) {}

  base::Result<std::shared_ptr<Response>> Do(const Request& req);
  void CloseIdleConnections();

  const std::shared_ptr<RoundTripper>& transport() const { return transport_; }
  void set_transport(std::shared_ptr<RoundTripper> t) { transport_ = std::move(t); }
  base::Duration timeout() const { return timeout_; }
  // An overall bound on each Do, redirects and reading included; 0: none.
  void set_timeout(base::Duration d) { timeout_ = d; }

 private:
  std::shared_ptr<RoundTripper> transport_;
  base::Duration timeout_;
};

// The operation word of a client error: "Get" for "GET".
std::string URLErrorOp(std::string_view method);

}  // namespace cleanhttp
