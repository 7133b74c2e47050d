/*
 * Sends an HTTP request again and again until a policy accepts the outcome or the retries run out.
 * A body given in some form is turned by getBodyReaderAndContentLength into a factory for readers;
 * Request keeps that factory, and Client::Do calls it before each send, because a send uses its
 * reader up. After each send CheckRetry decides, Backoff sets the wait and PrepareRetry may adjust
 * the next copy of the request. Get, Head, Post and PostForm build a Request and end in Do, and
 * RoundTripper offers the same loop behind the plain transport interface. Do stops the program if
 * CheckRetry or Backoff is unset.
 */
#include <cstdio>
#include <typeinfo>

#include <cxxabi.h>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/cleanhttp/cleanhttp.h"
#include "libs/retryablehttp/retryablehttp.h"

namespace retryablehttp {
namespace {

using cleanhttp::ReaderPtr;

std::string TypeName(const std::type_info& t) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free below, which also accepts
  // null. If demangling fails, the raw type name is used.
  char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name != nullptr ? name : t.name();
  std::free(name);
  return out;
}

// The stream as the standard request's body: closing does nothing when the
// stream cannot be closed.
ReaderPtr AsBody(ReaderPtr r) {
  // Null is passed on unchanged, and a stream that is already a Closer is not wrapped, so its own
  // close still runs.
  if (!r || dynamic_cast<cleanhttp::Closer*>(r.get()) != nullptr) return r;
  return std::make_shared<cleanhttp::NopCloser>(std::move(r));
}

class StderrLogger : public Logger {
 public:
  void Printf(const std::string& line) override {
    std::string text = base::Now().Format("2006/01/02 15:04:05 ") + line;
    if (text.empty() || text.back() != '\n') text += '\n';
    // Stamp, text and newline go out in a single fputs call, which keeps lines of several threads
    // from mixing.
    std::fputs(text.c_str(), stderr);
  }
};

}  // namespace

std::shared_ptr<Logger> DefaultLogger() {
  // Made on first use; the language guarantees one initialisation even when threads race, and
  // later callers share the object.
  static const std::shared_ptr<Logger> logger = std::make_shared<StderrLogger>();
  return logger;
}

Body Body::Other(std::any value) {
  // Holds a value of a type that cannot serve as a body; the conversion below then rejects it with
  // an error naming the type.
  Body b;
  b.v_ = std::move(value);
  return b;
}

// Returns a factory for readers and the body's length; no body gives a null factory and 0. The
// in-memory readers are tested before the general seekable case, and reading the stream into
// memory is the last resort for one that cannot be rewound.
base::Result<std::pair<ReaderFunc, int64_t>> getBodyReaderAndContentLength(const Body& raw) {
  using Out = base::Result<std::pair<ReaderFunc, int64_t>>;
  if (std::holds_alternative<std::monostate>(raw.v_)) return {{nullptr, 0}, {}};
  if (auto* f = std::get_if<ReaderFunc>(&raw.v_)) {
    if (!*f) return {{nullptr, 0}, {}};
    // The caller's function is run once here just to learn the length and the reader is closed
    // again, so it has to work when called repeatedly. A reader without LenReader gives length 0.
    auto [r, err] = (*f)();
    if (err) return Out{{nullptr, 0}, err};
    int64_t len = 0;
    if (auto* lr = dynamic_cast<cleanhttp::LenReader*>(r.get())) len = lr->Len();
    (void)cleanhttp::CloseIfCloser(r.get());
    return Out{{*f, len}, {}};
  }
  if (auto* bytes = std::get_if<std::shared_ptr<const std::string>>(&raw.v_)) {
    // The lambda shares ownership of the bytes, so attempts do not copy them and they live as long
    // as the factory.
    auto shared = *bytes;
    ReaderFunc f = [shared]() -> base::Result<ReaderPtr> {
      return {std::make_shared<cleanhttp::BytesReader>(shared), {}};
    };
    return Out{{f, static_cast<int64_t>(shared->size())}, {}};
  }
  if (auto* any = std::get_if<std::any>(&raw.v_)) {
    return Out{{nullptr, 0}, base::Errorf("cannot handle type %s", TypeName(any->type()))};
  }
  // The only alternative left at this point, so std::get cannot throw.
  ReaderPtr r = std::get<ReaderPtr>(raw.v_);
  if (!r) return {{nullptr, 0}, {}};
  if (auto* buf = dynamic_cast<cleanhttp::Buffer*>(r.get())) {
    // Copies the buffer's present content, so later reads or writes on the caller's buffer do not
    // change what a retry sends.
    auto snapshot = std::make_shared<const std::string>(buf->Bytes());
    ReaderFunc f = [snapshot]() -> base::Result<ReaderPtr> {
      return {std::make_shared<cleanhttp::BytesReader>(snapshot), {}};
    };
    return Out{{f, static_cast<int64_t>(snapshot->size())}, {}};
  }
  if (auto* br = dynamic_cast<cleanhttp::BytesReader*>(r.get())) {
    // Copies the reader as it stands; each attempt starts from this same state, whatever the
    // caller does with the original.
    cleanhttp::BytesReader snapshot = *br;
    ReaderFunc f = [snapshot]() -> base::Result<ReaderPtr> {
      return {std::make_shared<cleanhttp::BytesReader>(snapshot), {}};
    };
    return Out{{f, snapshot.Len()}, {}};
  }
  if (dynamic_cast<cleanhttp::Seeker*>(r.get()) != nullptr) {
    // All attempts share this one stream, so each call rewinds it to the start. NopCloser keeps
    // the close after one attempt from closing the stream that the next attempt has to rewind.
    ReaderFunc f = [r]() -> base::Result<ReaderPtr> {
      auto [pos, err] = dynamic_cast<cleanhttp::Seeker*>(r.get())->Seek(0, cleanhttp::Seeker::kStart);
      (void)pos;
      return {std::make_shared<cleanhttp::NopCloser>(r), err};
    };
    int64_t len = 0;
    if (auto* lr = dynamic_cast<cleanhttp::LenReader*>(r.get())) len = lr->Len();
    return Out{{f, len}, {}};
  }
  // The stream can be read only once, so it is consumed here and replayed from memory. The
  // caller's reader is used up afterwards.
  auto [bytes, err] = cleanhttp::ReadAll(*r);
  if (err) return Out{{nullptr, 0}, err};
  if (bytes.empty()) {
    ReaderFunc f = []() -> base::Result<ReaderPtr> { return {cleanhttp::NoBody(), {}}; };
    return Out{{f, 0}, {}};
  }
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  ReaderFunc f = [shared]() -> base::Result<ReaderPtr> {
    return {std::make_shared<cleanhttp::BytesReader>(shared), {}};
  };
  return Out{{f, static_cast<int64_t>(shared->size())}, {}};
}

void Request::SetBasicAuth(const std::string& user, const std::string& password) {
  cleanhttp::Userinfo ui{user, password, true};
  // The transport turns URL credentials into the Authorization field.
  raw_->url.user = ui;
}

base::Error Request::SetBody(const Body& raw) {
  auto [got, err] = getBodyReaderAndContentLength(raw);
  // Returning before any assignment leaves the old body and length in place on failure.
  if (err) return err;
  auto [fn, len] = got;
  // Do takes its readers from body_, while get_body gives the standard request its own way to
  // reopen the same body.
  body_ = fn;
  raw_->content_length = len;
  if (fn) {
    raw_->get_body = [fn]() -> base::Result<ReaderPtr> {
      auto [r, rerr] = fn();
      if (rerr) return rerr;
      return AsBody(r);
    };
  } else {
    // Set even without a body, so get_body can be called without testing it first.
    raw_->get_body = []() -> base::Result<ReaderPtr> { return {cleanhttp::NoBody(), {}}; };
  }
  return {};
}

base::Result<std::string> Request::BodyBytes() const {
  if (!body_) return {};
  // Asks the factory for another reader instead of touching the one in the standard request.
  auto [r, err] = body_();
  if (err) return err;
  return cleanhttp::ReadAll(*r);
}

base::Result<int64_t> Request::WriteTo(cleanhttp::Writer& w) const {
  if (!body_) return 0;
  auto [r, err] = body_();
  if (err) return {0, err};
  int64_t total = 0;
  char buf[16384];
  base::Error out;
  for (;;) {
    auto [n, rerr] = r->Read(buf, sizeof buf);
    // Bytes that arrive together with an error are written before the error ends the loop, so the
    // tail of a body is not lost.
    if (n > 0) {
      auto [k, werr] = w.Write(std::string_view(buf, n));
      total += static_cast<int64_t>(k);
      if (werr) {
        out = werr;
        break;
      }
    }
    if (rerr) {
      out = rerr;
      break;
    }
    // Nothing read and no error counts as the end; without this the loop could spin.
    if (n == 0) break;
  }
  (void)cleanhttp::CloseIfCloser(r.get());
  return {total, out};
}

Request Request::WithContext(const base::Context& ctx) const {
  Request r;
  r.body_ = body_;
  r.response_handler_ = response_handler_;
  // Copies the standard request, so the new context does not reach the original. The body factory
  // is carried over as well.
  r.raw_ = std::make_shared<cleanhttp::Request>(*raw_);
  r.raw_->ctx = ctx;
  return r;
}

base::Result<Request> NewRequestWithContext(const base::Context& ctx, std::string method, std::string_view url,
                                            const Body& raw) {
  // Created without a body because SetBody below attaches it together with length and factory.
  auto [std_req, err] = cleanhttp::NewRequestWithContext(ctx, std::move(method), url, nullptr);
  if (err) return {Request{}, err};
  Request r;
  r.Raw() = *std_req;
  if (auto berr = r.SetBody(raw)) return {Request{}, berr};
  return r;
}

base::Result<Request> NewRequest(std::string method, std::string_view url, const Body& raw) {
  return NewRequestWithContext(base::Background(), std::move(method), url, raw);
}

base::Result<Request> FromRequest(std::shared_ptr<cleanhttp::Request> r) {
  if (!r) base::Stop("retryablehttp: FromRequest without a request");
  Request out;
  // Depending on its kind, the body may be read to the end here; Do later puts a reader from the
  // factory in its place.
  auto [got, err] = getBodyReaderAndContentLength(Body(r->body));
  if (err) return {Request{}, err};
  out.body_ = got.first;
  // The request is shared, not copied, so changes made through the result show up in the caller's
  // object.
  out.raw_ = std::move(r);
  return out;
}

std::string redactURL(const cleanhttp::URL* u) { return u == nullptr ? "" : u->Redacted(); }

std::shared_ptr<Client> NewClient() {
  auto c = std::make_shared<Client>();
  c->HTTPClient = cleanhttp::DefaultPooledClient();
  c->Logger = DefaultLogger();
  c->RetryWaitMin = kDefaultRetryWaitMin;
  c->RetryWaitMax = kDefaultRetryWaitMax;
  c->RetryMax = kDefaultRetryMax;
  c->CheckRetry = DefaultRetryPolicy;
  c->Backoff = DefaultBackoff;
  return c;
}

void Client::Init() {
  // Runs at most once per client and keeps an HTTPClient that was set before the first Do. One
  // cleared later is not filled in again.
  client_init_.Do([this] {
    if (!HTTPClient) HTTPClient = cleanhttp::DefaultPooledClient();
  });
}

void Client::Log(const char* level, const std::string& msg, const LeveledLogger::KeyValues& kv,
                 const std::string& printf_line) {
  // A plain logger gets the finished line, a levelled one the message with its pairs. A null
  // pointer in either alternative means silence.
  if (auto* l = std::get_if<std::shared_ptr<retryablehttp::Logger>>(&Logger)) {
    if (*l) (*l)->Printf(printf_line);
  } else if (auto* ll = std::get_if<std::shared_ptr<LeveledLogger>>(&Logger)) {
    if (!*ll) return;
    std::string_view lv = level;
    if (lv == "DEBUG") {
      (*ll)->Debug(msg, kv);
    } else if (lv == "ERR") {
      (*ll)->Error(msg, kv);
    } else {
      (*ll)->Info(msg, kv);
    }
  }
}

void Client::drainBody(const ResponsePtr& resp) {
  if (!resp || !resp->body) return;
  // Reading the rest lets the connection be used again; the limit keeps a huge body from holding
  // up the retry. The body is closed even if the read fails.
  auto [bytes, err] = cleanhttp::ReadAtMost(*resp->body, kRespReadLimit);
  (void)bytes;
  if (err) {
    Log("ERR", "error reading response body", {"error", err.Message()},
        base::Sprintf("[ERR] error reading response body: %v", err));
  }
  (void)cleanhttp::CloseIfCloser(resp->body.get());
}

base::Result<ResponsePtr> Client::Do(Request& req) {
  Init();
  if (!CheckRetry || !Backoff) base::Stop("retryablehttp: Client without CheckRetry or Backoff");

  // The hooks are handed a Logger: a levelled one reaches them wrapped.
  std::shared_ptr<retryablehttp::Logger> hook_logger;
  if (auto* l = std::get_if<std::shared_ptr<retryablehttp::Logger>>(&Logger)) hook_logger = *l;
  if (auto* ll = std::get_if<std::shared_ptr<LeveledLogger>>(&Logger); ll && *ll) {
    hook_logger = std::make_shared<HookLogger>(*ll);
  }

  // Evaluated at each use, because req.raw_ is replaced between attempts and PrepareRetry may
  // change the URL.
  auto url_text = [&] { return redactURL(&req.raw_->url); };
  Log("DEBUG", "performing request", {"method", req.raw_->method, "url", url_text()},
      base::Sprintf("[DEBUG] %s %s", req.raw_->method, url_text()));

  ResponsePtr resp;
  base::Error attempt_err, check_err, resp_err, prep_err;
  bool should_retry = false;
  int attempts = 0;
  for (int i = 0;; ++i) {
    ++attempts;
    // Cleared for each attempt, since the test after the loop would otherwise report a late
    // success as a failure.
    attempt_err = {};
    resp_err = {};
    prep_err = {};
    if (req.body_) {
      auto [body, err] = req.body_();
      if (err) {
        HTTPClient->CloseIdleConnections();
        // resp is still the response of the previous attempt here, or null on the first.
        return {resp, err};
      }
      req.raw_->body = AsBody(body);
    }
    if (RequestLogHook) RequestLogHook(hook_logger.get(), *req.raw_, i);

    auto [r, send_err] = HTTPClient->Do(*req.raw_);
    resp = r;
    attempt_err = send_err;
    const base::Context& ctx = req.raw_->ctx;
    // The policy sees both the response and the send error, and may return an error of its own
    // that becomes the reported cause.
    auto [retry, cerr] = CheckRetry(ctx, resp, attempt_err);
    should_retry = retry;
    check_err = cerr;
    // The handler runs only on a response the policy has accepted. Its error goes through the
    // policy again and can still lead to another attempt.
    if (!should_retry && !attempt_err && req.response_handler_) {
      resp_err = req.response_handler_(*resp);
      auto [retry2, cerr2] = CheckRetry(ctx, resp, resp_err);
      should_retry = retry2;
      check_err = cerr2;
    }
    base::Error err = resp_err ? resp_err : attempt_err;
    if (err) {
      Log("ERR", "request failed", {"error", err.Message(), "method", req.raw_->method, "url", url_text()},
          base::Sprintf("[ERR] %s %s request failed: %v", req.raw_->method, url_text(), err));
    } else if (ResponseLogHook && resp) {
      ResponseLogHook(hook_logger.get(), *resp);
    }
    if (!should_retry) break;
    // RetryMax counts retries, not attempts: with 4, i = 0 leaves 4 and i = 4 leaves 0, so at most
    // five requests are sent. should_retry stays true on this exit, which marks it as giving up.
    int remaining = RetryMax - i;
    if (remaining <= 0) break;
    base::Duration wait = Backoff(RetryWaitMin, RetryWaitMax, i, resp);
    if (wait > kMaxRetryWait) {
      // Sleeping for hours would look like a hang; say what the server asked.
      check_err = base::Errorf("the server asked to wait %s before another attempt, longer than the limit of %s",
                               wait.String(), kMaxRetryWait.String());
      should_retry = false;
      break;
    }
    // Drained before the wait, so the connection is free during it.
    if (!attempt_err) drainBody(resp);

    std::string desc = base::Sprintf("%s %s", req.raw_->method, url_text());
    if (resp) desc = base::Sprintf("%s (status: %d)", desc, resp->status_code);
    Log("DEBUG", "retrying request",
        {"request", desc, "timeout", wait.String(), "remaining", std::to_string(remaining)},
        base::Sprintf("[DEBUG] %s: retrying in %s (%d left)", desc, wait.String(), remaining));
    // Cancelling the context cuts the wait short. ctx refers into *req.raw_, so it must not be
    // used once raw_ is replaced below.
    if (base::SleepFor(ctx, wait)) {
      HTTPClient->CloseIdleConnections();
      return ctx.Err();
    }
    // The next attempt works on its own copy of the standard request.
    req.raw_ = std::make_shared<cleanhttp::Request>(*req.raw_);
    if (PrepareRetry) {
      prep_err = PrepareRetry(*req.raw_);
      if (prep_err) break;
    }
  }

  // An empty error alone is not success: if the policy still wants a retry for the last response,
  // should_retry is true and the call fails.
  if (!attempt_err && !resp_err && !check_err && !prep_err && !should_retry) return resp;

  // Its destructor closes idle connections on each return below, after the handler or the draining
  // is done.
  struct CloseIdle {
    cleanhttp::Client& c;
    ~CloseIdle() { c.CloseIdleConnections(); }
  } close_idle{*HTTPClient};

  // The latest stage wins: preparing the retry, then the policy, then the response handler, then
  // the send itself.
  base::Error cause = prep_err ? prep_err : check_err ? check_err : resp_err ? resp_err : attempt_err;
  // The handler gets the response undrained and unclosed, and its result replaces the standard
  // error.
  if (ErrorHandler) return ErrorHandler(resp, cause, attempts);
  if (resp) drainBody(resp);
  if (cause) {
    return base::Errorf("%s %s giving up after %d attempt(s): %w", req.raw_->method, url_text(), attempts, cause);
  }
  return base::Errorf("%s %s giving up after %d attempt(s)", req.raw_->method, url_text(), attempts);
}

base::Result<ResponsePtr> Client::Get(std::string_view url) {
  auto [req, err] = NewRequest("GET", url, nullptr);
  if (err) return err;
  return Do(req);
}

base::Result<ResponsePtr> Client::Head(std::string_view url) {
  auto [req, err] = NewRequest("HEAD", url, nullptr);
  if (err) return err;
  return Do(req);
}

base::Result<ResponsePtr> Client::Post(std::string_view url, const std::string& content_type, const Body& body) {
  auto [req, err] = NewRequest("POST", url, body);
  if (err) return err;
  req.Header().Set("Content-Type", content_type);
  return Do(req);
}

base::Result<ResponsePtr> Client::PostForm(std::string_view url,
                                           const std::vector<std::pair<std::string, std::string>>& values) {
  // Sorted by key, as a form encoder does; values of one key keep their order.
  std::vector<std::pair<std::string, std::string>> sorted = values;
  // The pairs b=2, a=1, b=0 become a=1&b=2&b=0; an unstable sort could swap the two values of b.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string form;
  for (const auto& [k, v] : sorted) {
    if (!form.empty()) form += '&';
    form += cleanhttp::QueryEscape(k) + "=" + cleanhttp::QueryEscape(v);
  }
  return Post(url, "application/x-www-form-urlencoded", Body(std::move(form)));
}

std::shared_ptr<cleanhttp::Client> Client::StandardClient() {
  // The transport holds a strong reference, so the returned client keeps this one alive. A Client
  // on the stack has no shared owner and stops here.
  auto self = weak_from_this().lock();
  if (!self) base::Stop("retryablehttp: StandardClient needs a Client held by std::shared_ptr");
  return std::make_shared<cleanhttp::Client>(std::make_shared<RoundTripper>(self));
}

base::Result<std::shared_ptr<cleanhttp::Response>> RoundTripper::RoundTrip(const cleanhttp::Request& req) {
  once_.Do([this] {
    if (!client_) client_ = NewClient();
  });
  // Works on a copy, because the caller's request is const and Do changes the body and other
  // fields.
  auto [r, err] = FromRequest(std::make_shared<cleanhttp::Request>(req));
  if (err) return err;
  auto [resp, derr] = client_->Do(r);
  if (derr) {
    // A URLError is replaced by its cause; other errors, such as the one for giving up, pass
    // unchanged. The response goes along in both cases.
    if (auto* ue = dynamic_cast<const cleanhttp::URLError*>(derr.node())) return {resp, ue->Cause()};
  }
  return {resp, derr};
}

void RoundTripper::CloseIdleConnections() {
  // Until the first round trip has finished the set-up, client_ may still be written by another
  // thread, so it is not read before then.
  if (!once_.Done()) return;
  if (client_ && client_->HTTPClient) client_->HTTPClient->CloseIdleConnections();
}

}  // namespace retryablehttp
