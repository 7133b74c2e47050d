/*
 * Builds HTTP requests, keeps header names in one canonical spelling, and runs a request through a
 * transport while following redirects. NewRequestWithContext checks the method and URL and, for
 * in-memory bodies, records how to produce the body again. Client::Do sends one request per turn
 * of its loop and builds the next from the redirect answer, using that record when the body has to
 * be repeated. One context, with the client's time-out if there is one, covers the whole chain,
 * and failures leave Do wrapped with the method and redacted URL of the request then current.
 */
#include "libs/cleanhttp/http.h"

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"

#include <tuple>

namespace cleanhttp {
namespace {

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// Upper-cases the first letter and each letter after a hyphen and lower-cases the others, so
// "content-TYPE" becomes "Content-Type". A key with a character outside the HTTP token set comes
// back unchanged, and is then found only under that same spelling.
std::string CanonicalHeaderKey(std::string_view key) {
  for (char c : key) {
    if (!IsTokenChar(c)) return std::string(key);
  }
  std::string out(key);
  bool upper = true;
  for (auto& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

bool ValidHeaderFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Refuses control characters except tab. CR and LF are among them, since they would end the header
// line early. Bytes from 0x80 up and the empty value pass.
bool ValidHeaderFieldValue(std::string_view value) {
  for (char c : value) {
    // Plain char may be signed, and bytes from 0x80 up would then be negative and count as below
    // 0x20.
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

// Gives the first value only. An absent header and one with an empty value look the same here; Has
// tells them apart.
std::string Header::Get(std::string_view key) const {
  auto it = m_.find(CanonicalHeaderKey(key));
  if (it == m_.end() || it->second.empty()) return "";
  return it->second.front();
}

std::vector<std::string> Header::Values(std::string_view key) const {
  auto it = m_.find(CanonicalHeaderKey(key));
  return it == m_.end() ? std::vector<std::string>{} : it->second;
}

// Replaces every value held under the key, where Add appends to them.
void Header::Set(std::string_view key, std::string value) {
  m_[CanonicalHeaderKey(key)] = {std::move(value)};
}

void Header::Add(std::string_view key, std::string value) {
  m_[CanonicalHeaderKey(key)].push_back(std::move(value));
}

void Header::Del(std::string_view key) { m_.erase(CanonicalHeaderKey(key)); }

bool Header::Has(std::string_view key) const { return m_.count(CanonicalHeaderKey(key)) > 0; }

// Codes not listed give an empty text, so callers must cope with that. The views point at string
// literals and stay valid.
std::string_view StatusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

base::Result<std::shared_ptr<Request>> NewRequestWithContext(const base::Context& ctx, std::string method,
                                                             std::string_view url, ReaderPtr body) {
  if (method.empty()) method = "GET";
  // A method is an HTTP token just as a header name is, so the same check serves both.
  if (!ValidHeaderFieldName(method)) {
    return base::Errorf("net/http: invalid method %s", base::Quote(method));
  }
  auto [u, err] = ParseURL(url);
  if (err) return err;
  auto req = std::make_shared<Request>();
  req->method = std::move(method);
  req->url = std::move(u);
  req->ctx = ctx;
  if (body) {
    req->body = body;
    // Readers of other kinds leave content_length at its default.
    if (auto* lr = dynamic_cast<LenReader*>(body.get())) req->content_length = lr->Len();
    if (auto* br = dynamic_cast<BytesReader*>(body.get())) {
      // Copied before anything is sent, so that get_body can hand out a new reader for each
      // repeat. Other kinds of body get no get_body, and Do then cannot repeat them on a 307 or
      // 308.
      BytesReader snapshot = *br;
      req->get_body = [snapshot]() -> base::Result<ReaderPtr> {
        return {std::make_shared<BytesReader>(snapshot), {}};
      };
    }
  }
  return req;
}

// Errors that hold no TransportError count as kOther.
TransportFailure TransportFailureOf(const base::Error& err) {
  if (auto* te = base::As<TransportError>(err)) return te->kind();
  return TransportFailure::kOther;
}

// "POST" becomes "Post". The first letter is kept as given, so "post" stays "post".
std::string URLErrorOp(std::string_view method) {
  if (method.empty()) return "Get";
  std::string op(method.substr(0, 1));
  for (char c : method.substr(1)) op += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return op;
}

namespace {

std::string DefaultPort(const URL& u) {
  std::string p = u.Port();
  if (!p.empty()) return p;
  return u.scheme == "https" ? "443" : "80";
}

// Credentials go only to the very host they were given for, and never from
// https down to http.
bool KeepCredentials(const URL& from, const URL& to) {
  // Only the step down is refused here. A step up from http to https on default ports passes this
  // test, but then fails below because 80 and 443 differ.
  if (from.scheme == "https" && to.scheme != "https") return false;
  std::string a = from.Hostname(), b = to.Hostname();
  for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The whole host name must match, so a subdomain does not count as the same host.
  return a == b && DefaultPort(from) == DefaultPort(to);
}

// Reads at most 2 << 10 = 2048 bytes and closes the body. Errors are ignored because this answer
// is being dropped anyway.
void Discard(Response& resp) {
  if (!resp.body) return;
  (void)ReadAtMost(*resp.body, 2 << 10);
  (void)CloseIfCloser(resp.body.get());
}

}  // namespace

base::Result<std::shared_ptr<Response>> Client::Do(const Request& req) {
  if (!transport_) base::Stop("cleanhttp: Client without a transport");
  base::Context ctx = req.ctx;
  base::CancelFunc cancel;
  // Without a time-out, cancel stays empty and the caller's context is used as it is.
  if (timeout_ > base::Duration()) std::tie(ctx, cancel) = base::WithTimeout(req.ctx, timeout_);
  // Calls cancel on each way out of Do, successful returns included, so the derived context is
  // already cancelled when the caller gets the response.
  struct Cancel {
    base::CancelFunc& f;
    ~Cancel() {
      if (f) f();
    }
  } cancel_at_end{cancel};

  // A copy, so the caller's request is left alone; shared, because the response keeps a pointer to
  // it.
  auto current = std::make_shared<Request>(req);
  current->ctx = ctx;
  // Captures by reference, so the error names the request current at the time of failure, not the
  // first one.
  auto fail = [&](base::Error cause) -> base::Result<std::shared_ptr<Response>> {
    // Blames the client's time-out only if the derived context has ended while the caller's has
    // not. A deadline set by the caller keeps its own error.
    if (cancel && ctx.IsDone() && !req.ctx.IsDone() && base::Is(cause, base::DeadlineExceeded)) {
      cause = base::Error(std::make_shared<TransportError>(
          TransportFailure::kTimeout, cause.Message() + " (Client.Timeout exceeded: no whole answer within " + timeout_.String() + ")", 0,
          cause));
    }
    return base::Error(std::make_shared<URLError>(URLErrorOp(current->method), current->url.Redacted(), cause));
  };

  for (int sent = 0;; ++sent) {
    // Ten requests go out, with sent from 0 to 9; an eleventh is refused before it is sent.
    if (sent >= 10) return fail(base::Error(std::make_shared<TransportError>(
                         TransportFailure::kRedirectLimit, "stopped after 10 redirects")));
    // Checked on each turn, so a redirect to another scheme is stopped as well as a bad first URL.
    if (current->url.scheme != "http" && current->url.scheme != "https") {
      return fail(base::Error(std::make_shared<TransportError>(
          TransportFailure::kUnsupportedScheme,
          base::Sprintf("unsupported protocol scheme %s", base::Quote(current->url.scheme)))));
    }
    auto [resp, err] = transport_->RoundTrip(*current);
    if (err) return fail(err);
    resp->request = current;
    int code = resp->status_code;
    bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    std::string location = redirect ? resp->header.Get("Location") : "";
    // Other statuses, and redirects without a Location, go back to the caller as ordinary answers,
    // error statuses included.
    if (location.empty()) return resp;

    // Parsed through the current URL, not the first one, so each hop starts from the one before.
    auto [next_url, perr] = current->url.Parse(location);
    if (perr) {
      Discard(*resp);
      return fail(base::Error(std::make_shared<TransportError>(
          TransportFailure::kBadLocation,
          base::Sprintf("failed to parse Location header %s: %v", base::Quote(RedactedAddress(location)), perr), 0,
          perr)));
    }
    auto next = std::make_shared<Request>();
    next->ctx = ctx;
    next->url = next_url;
    // Copied from the current request, so credentials removed at one hop stay removed even if a
    // later hop returns to the first host.
    next->header = current->header;
    next->max_body = current->max_body;
    // These two codes keep method and body. When the body cannot be produced again, the redirect
    // answer itself is returned, its body not yet discarded.
    if (code == 307 || code == 308) {
      next->method = current->method;
      if (current->HasBody()) {
        // A body that cannot be sent again ends the chain here.
        if (!current->get_body) return resp;
        auto [b, berr] = current->get_body();
        if (berr) {
          Discard(*resp);
          return fail(berr);
        }
        next->body = b;
        next->get_body = current->get_body;
        next->content_length = current->content_length;
      }
    } else {
      // HEAD stays HEAD and everything else becomes GET, so a POST answered with 302 goes on as a
      // GET without a body, and the headers describing that body are dropped below.
      next->method = (current->method == "GET" || current->method == "HEAD") ? current->method : "GET";
      next->header.Del("Content-Type");
      next->header.Del("Content-Length");
    }
    if (!KeepCredentials(current->url, next->url)) {
      for (const char* h : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2", "Proxy-Authorization"}) {
        next->header.Del(h);
      }
      // Also removes a user name or password that the Location itself carried.
      next->url.user.reset();
    }
    // Left until the next request is complete, because an earlier branch may still return this
    // response to the caller.
    Discard(*resp);
    current = next;
  }
}

// Does nothing without a transport, whereas Do treats that as a programming error.
void Client::CloseIdleConnections() {
  if (transport_) transport_->CloseIdleConnections();
}

}  // namespace cleanhttp
