// A retrying HTTP client: repeats a request until a retry check says stop,
// waits between attempts by a back-off function, replays the request body on
// every attempt and turns a final failure into one error naming the request
// and the number of attempts.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "libs/base/sync/context.h"
#include "libs/base/core/error.h"
#include "libs/base/sync/sync.h"
#include "libs/base/time/time.h"
#include "libs/cleanhttp/http.h"
#include "libs/cleanhttp/io.h"

namespace retryablehttp {

using ResponsePtr = std::shared_ptr<cleanhttp::Response>;

// Gives a fresh stream of a body's bytes.
using ReaderFunc = std::function<base::Result<cleanhttp::ReaderPtr>()>;
// A caller's own check of a response.
using ResponseHandlerFunc = std::function<base::Error(const cleanhttp::Response&)>;

// A printf-style logger; the caller formats the line.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Printf(const std::string& line) = 0;
};

// A levelled logger: a message, then alternating keys and values (as texts).
class LeveledLogger {
 public:
  using KeyValues = std::vector<std::string>;
  virtual ~LeveledLogger() = default;
  virtual void Debug(const std::string& msg, const KeyValues& kv) = 0;
  virtual void Info(const std::string& msg, const KeyValues& kv) = 0;
  virtual void Warn(const std::string& msg, const KeyValues& kv) = 0;
  virtual void Error(const std::string& msg, const KeyValues& kv) = 0;
};

// A levelled logger seen as a Logger: Printf goes to Info.
class HookLogger : public Logger, public LeveledLogger {
 public:
  explicit HookLogger(std::shared_ptr<LeveledLogger> l) : l_(std::move(l)) {}
  void Printf(const std::string& line) override { l_->Info(line, {}); }
  void Debug(const std::string& m, const KeyValues& kv) override { l_->Debug(m, kv); }
  void Info(const std::string& m, const KeyValues& kv) override { l_->Info(m, kv); }
  void Warn(const std::string& m, const KeyValues& kv) override { l_->Warn(m, kv); }
  void Error(const std::string& m, const KeyValues& kv) override { l_->Error(m, kv); }

 private:
  std::shared_ptr<LeveledLogger> l_;
};

// No logger, a printf-style one or a levelled one.
using LoggerRef = std::variant<std::monostate, std::shared_ptr<Logger>, std::shared_ptr<LeveledLogger>>;

// The default logger: each line to standard error after the local date and
// time ("2006/01/02 15:04:05 ").
std::shared_ptr<Logger> DefaultLogger();

// The hooks' shapes.
using CheckRetryFunc =
    std::function<base::Result<bool>(const base::Context&, const ResponsePtr&, const base::Error&)>;
using BackoffFunc = std::function<base::Duration(base::Duration min, base::Duration max, int attempt,
                                                 const ResponsePtr&)>;
using ErrorHandlerFunc =
    std::function<base::Result<ResponsePtr>(const ResponsePtr&, const base::Error&, int attempts)>;
using PrepareRetryFunc = std::function<base::Error(cleanhttp::Request&)>;
using RequestLogHookFunc = std::function<void(Logger*, const cleanhttp::Request&, int attempt)>;
using ResponseLogHookFunc = std::function<void(Logger*, const cleanhttp::Response&)>;

// A raw request body of one of the kinds SetBody accepts.
class Body {
 public:
  Body() = default;
  Body(std::nullptr_t) {}  // NOLINT: no body
  Body(ReaderFunc f) : v_(std::move(f)) {}  // NOLINT
  // A byte array.
  Body(std::string bytes) : v_(std::make_shared<const std::string>(std::move(bytes))) {}  // NOLINT
  Body(const char* bytes) : Body(std::string(bytes)) {}  // NOLINT
  Body(const std::vector<uint8_t>& bytes)  // NOLINT
      : v_(std::make_shared<const std::string>(bytes.begin(), bytes.end())) {}
  // A stream: a growable buffer, an in-memory byte reader, a seekable
  // stream or any other, told apart by its dynamic type.
  Body(cleanhttp::ReaderPtr r) : v_(std::move(r)) {}  // NOLINT
  template <class R, class = std::enable_if_t<std::is_base_of_v<cleanhttp::Reader, R>>>
  Body(std::shared_ptr<R> r) : v_(cleanhttp::ReaderPtr(std::move(r))) {}  // NOLINT
  // A value of any other type: refused with "cannot handle type %T".
  static Body Other(std::any value);

 private:
  friend base::Result<std::pair<ReaderFunc, int64_t>> getBodyReaderAndContentLength(const Body&);
  std::variant<std::monostate, ReaderFunc, std::shared_ptr<const std::string>, cleanhttp::ReaderPtr, std::any> v_;
};

// The replay function and content length of a raw body.
base::Result<std::pair<ReaderFunc, int64_t>> getBodyReaderAndContentLength(const Body& raw);

// A request whose body can be sent again on every attempt.
class Request {
 public:
  Request() : raw_(std::make_shared<cleanhttp::Request>()) {}

  // The standard request it wraps.
  cleanhttp::Request& Raw() { return *raw_; }
  const cleanhttp::Request& Raw() const { return *raw_; }
  std::shared_ptr<cleanhttp::Request> RawPtr() const { return raw_; }
  cleanhttp::Header& Header() { return raw_->header; }
  const cleanhttp::URL& URL() const { return raw_->url; }
  const std::string& Method() const { return raw_->method; }
  const base::Context& Context() const { return raw_->ctx; }
  void SetBasicAuth(const std::string& user, const std::string& password);

  base::Error SetBody(const Body& raw);
  // The body's bytes (empty when there is none); the stream is not closed.
  base::Result<std::string> BodyBytes() const;
  // Copies the body into `w`; no body writes nothing.
  base::Result<int64_t> WriteTo(cleanhttp::Writer& w) const;
  // The same body and handler over a shallow copy of the standard request
  // bound to `ctx`.
  Request WithContext(const base::Context& ctx) const;
  void SetResponseHandler(ResponseHandlerFunc fn) { response_handler_ = std::move(fn); }

 private:
  friend class Client;
  friend base::Result<Request> FromRequest(std::shared_ptr<cleanhttp::Request> r);
  ReaderFunc body_;
  ResponseHandlerFunc response_handler_;
  std::shared_ptr<cleanhttp::Request> raw_;
};

// A request with no body set yet, then SetBody with `raw`. An invalid
// method or URL gives the standard request's error unchanged.
base::Result<Request> NewRequestWithContext(const base::Context& ctx, std::string method, std::string_view url,
                                            const Body& raw);
base::Result<Request> NewRequest(std::string method, std::string_view url, const Body& raw);
// Wraps a standard request, taking its body stream as the raw body; its
// content length is left as it was.
base::Result<Request> FromRequest(std::shared_ptr<cleanhttp::Request> r);

// Package defaults of NewClient.
inline constexpr base::Duration kDefaultRetryWaitMin = base::kSecond;
inline constexpr base::Duration kDefaultRetryWaitMax = 30 * base::kSecond;
inline constexpr int kDefaultRetryMax = 4;
// The longest wait between attempts: a longer one (a server that asks for it
// through Retry-After or a rate-limit reset) fails the request at once.
inline constexpr base::Duration kMaxRetryWait = 5 * base::kMinute;
// The bytes read from a response body before it is closed for a retry.
inline constexpr size_t kRespReadLimit = 4096;

class Client : public std::enable_shared_from_this<Client> {
 public:
  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::shared_ptr<cleanhttp::Client> HTTPClient;  // filled with DefaultPooledClient on first Do
  LoggerRef Logger;
  base::Duration RetryWaitMin;
  base::Duration RetryWaitMax;
  int RetryMax = 0;  // retries after the first attempt
  RequestLogHookFunc RequestLogHook;
  ResponseLogHookFunc ResponseLogHook;
  CheckRetryFunc CheckRetry;
  BackoffFunc Backoff;
  ErrorHandlerFunc ErrorHandler;
  PrepareRetryFunc PrepareRetry;

  // Sends `req` until the retry check says stop. After Do, `req` holds the
  // copy of the standard request used by the last attempt. A back-off longer
  // than kMaxRetryWait ends the retries with an error naming that wait.
  base::Result<ResponsePtr> Do(Request& req);
  base::Result<ResponsePtr> Get(std::string_view url);
  base::Result<ResponsePtr> Head(std::string_view url);
  base::Result<ResponsePtr> Post(std::string_view url, const std::string& content_type, const Body& body);
  // Values by key, sent URL-encoded.
  base::Result<ResponsePtr> PostForm(std::string_view url,
                                     const std::vector<std::pair<std::string, std::string>>& values);
  // A standard client that sends through this one; the Client must be held
  // by a std::shared_ptr.
  std::shared_ptr<cleanhttp::Client> StandardClient();

 private:
  void Init();
  void Log(const char* level, const std::string& msg, const LeveledLogger::KeyValues& kv,
           const std::string& printf_line);
  void drainBody(const ResponsePtr& resp);
  base::Once client_init_;
};

// A client with the package defaults, DefaultRetryPolicy and DefaultBackoff.
std::shared_ptr<Client> NewClient();

// Lets a standard client send through a retrying client.
class RoundTripper : public cleanhttp::RoundTripper {
 public:
  explicit RoundTripper(std::shared_ptr<retryablehttp::Client> c = nullptr) : client_(std::move(c)) {}
  base::Result<std::shared_ptr<cleanhttp::Response>> RoundTrip(const cleanhttp::Request& req) override;
  void CloseIdleConnections() override;

 private:
  std::shared_ptr<retryablehttp::Client> client_;
  base::Once once_;
};

// "http://u:p@h/x" -> "http://u:xxxxx@h/x"; no URL gives the empty text.
std::string redactURL(const cleanhttp::URL* u);

// --- Retry policies and back-offs ---

// Stops when the context has ended (with its error); otherwise retries what
// baseRetryPolicy retries, dropping that rule's error.
base::Result<bool> DefaultRetryPolicy(const base::Context& ctx, const ResponsePtr& resp, const base::Error& err);
// Transport failures that another attempt cannot mend (too many redirects,
// an unsupported scheme, an invalid header, a refused certificate, a
// redirect to an address that does not parse, an answer larger than the
// transport keeps) are not retried; other transport failures, 429, 0 and
// 5xx except 501 are.
base::Result<bool> baseRetryPolicy(const ResponsePtr& resp, const base::Error& err);
// Whether `err` itself is the certificate verification failure.
bool isCertError(const base::Error& err);
// Retry-After of a 429 or 503 answer, else min * 2^attempt capped at max.
base::Duration DefaultBackoff(base::Duration min, base::Duration max, int attempt, const ResponsePtr& resp);
// A number of seconds or an HTTP date; given or not.
std::pair<base::Duration, bool> parseRetryAfterHeader(const std::vector<std::string>& values);
// (min + jitter) * (attempt + 1), jitter drawn from [0, max - min).
base::Duration LinearJitterBackoff(base::Duration min, base::Duration max, int attempt, const ResponsePtr& resp);
// Gives back the last response and error unchanged.
base::Result<ResponsePtr> PassthroughErrorHandler(const ResponsePtr& resp, const base::Error& err, int attempts);

}  // namespace retryablehttp
