// The pooled transport over libcurl. One share handle holds the connection
// cache, DNS cache and TLS sessions of a transport; every exchange runs on
// its own multi handle so that the end of the request's context wakes it
// at once.
#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"
#include "libs/base/sync/stopping.h"
#include "libs/cleanhttp/cleanhttp.h"

namespace cleanhttp {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) base::Stop("cleanhttp: libcurl failed to start");
  });
}

struct Share {
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Share() {
    handle = curl_share_init();
    if (handle == nullptr) base::Stop("cleanhttp: out of memory");
    curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::Lock);
    curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::Unlock);
    curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Share() { curl_share_cleanup(handle); }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) { static_cast<Share*>(self)->locks[data].unlock(); }
};

std::string Base64(std::string_view in) {
  static const char kTab[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += kTab[v >> 18];
    out += kTab[(v >> 12) & 63];
    out += kTab[(v >> 6) & 63];
    out += kTab[v & 63];
  }
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kTab[v >> 18];
    out += kTab[(v >> 12) & 63];
    out += i + 1 < in.size() ? kTab[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A response body read into memory. It is handed on as it was received
// (ReadAll takes it over), so that a large download is held once; closing
// drops nothing.
class BodyReader : public Reader, public Closer, public LenReader, public Taker {
 public:
  explicit BodyReader(std::string bytes) : bytes_(std::move(bytes)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    const size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  int Len() const override { return static_cast<int>(bytes_.size() - pos_); }
  std::string TakeRest() override {
    std::string rest = pos_ == 0 ? std::move(bytes_) : bytes_.substr(pos_);
    bytes_.clear();
    pos_ = 0;
    return rest;
  }
  base::Error Close() override { return {}; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

base::Error Failure(TransportFailure kind, std::string msg, int code = 0) {
  return base::Error(std::make_shared<TransportError>(kind, std::move(msg), code));
}

// A body that stops before its framing or its compressed stream says it
// ends.
base::Error UnexpectedEOF() { return Failure(TransportFailure::kOther, "unexpected EOF", CURLE_PARTIAL_FILE); }

// "64 MiB" for whole mebibytes, "100 KiB" for whole kibibytes, else the
// bytes.
std::string SizeText(int64_t n) {
  constexpr int64_t kKiB = 1024, kMiB = kKiB << 10;
  if (n % kMiB == 0) return base::Sprintf("%d MiB", n / kMiB);
  return n % kKiB == 0 ? base::Sprintf("%d KiB", n / kKiB) : base::Sprintf("%d bytes", n);
}

base::Error TooLarge(int64_t limit) {
  return Failure(TransportFailure::kTooLarge, "answer too large: more than " + SizeText(limit));
}

// The most bytes of header lines an answer may bring, interim answers
// included. libcurl bounds each line (CURL_MAX_HTTP_HEADER) and, in the
// versions that bound the whole, the whole at 300 KiB; this bound and one
// more line stay within that, so it is always this check that fails, with
// the same text whatever the version.
constexpr int64_t kMaxHeaderBytes = int64_t{128} << 10;
static_assert(kMaxHeaderBytes + CURL_MAX_HTTP_HEADER <= 300 * 1024);

// An answer's header past a bound: one line that libcurl does not keep
// (which libcurl reports as being out of memory), or too much in all.
// libcurl keeps a line, its CRLF included, only while it is shorter than
// CURL_MAX_HTTP_HEADER: a line of exactly that many bytes is refused.
base::Error HeaderTooLarge(std::string what) {
  return Failure(TransportFailure::kTooLarge, "answer header too large: " + std::move(what));
}
base::Error HeaderLineTooLong() { return HeaderTooLarge("a line of " + SizeText(CURL_MAX_HTTP_HEADER) + " or more"); }

// A body whose gzip coding does not decode: the server sent something else
// than it said, and another attempt would most likely get the same.
base::Error InvalidGzip(std::string_view why) {
  return Failure(TransportFailure::kBadEncoding, "invalid gzip data: " + std::string(why));
}

// Decodes a gzip body as it arrives (one member or several in a row). The
// body is whole only when every member ends with its trailer and the
// checksum and length there match; a body that stops short of that is a
// cut one, a body that goes on with something else is invalid.
class GzipStream {
 public:
  GzipStream() {
    if (inflateInit2(&z_, 15 + 16) != Z_OK) base::Stop("cleanhttp: out of memory");
  }
  ~GzipStream() { inflateEnd(&z_); }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Decodes `n` bytes, handing what comes out to `keep`; false when the data
  // does not decode (error() says why) or `keep` refused.
  template <class Keep>
  bool Feed(const char* data, size_t n, Keep&& keep) {
    if (n > 0) fed_ = true;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(n);
    bool out_full = false;
    while (z_.avail_in > 0 || out_full) {
      // More input after a member's end starts the next member.
      if (ended_ && z_.avail_in > 0) {
        inflateReset(&z_);
        ended_ = false;
        members_ += 1;
        magic_seen_ = 0;
      }
      if (!CheckMagic()) return false;
      z_.next_out = reinterpret_cast<Bytef*>(buf_);
      z_.avail_out = sizeof buf_;
      int rc = inflate(&z_, Z_NO_FLUSH);
      size_t got = sizeof buf_ - z_.avail_out;
      out_full = z_.avail_out == 0;
      if (got > 0 && !keep(buf_, got)) return false;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        out_full = false;
        continue;
      }
      // Z_BUF_ERROR: nothing more to do until more input comes.
      if (rc == Z_BUF_ERROR) break;
      if (rc != Z_OK) {
        error_ = InvalidGzip(Why(rc));
        return false;
      }
    }
    return true;
  }
  // Whether the body ended where a member does (an empty body has no
  // stream to decode, as of a 204 or a 304).
  bool Whole() const { return !fed_ || ended_; }
  // Why the data did not decode, once Feed has said so.
  const base::Error& error() const { return error_; }

 private:
  // Every member starts with the two bytes 1f 8b. Looked at here, before
  // zlib, so that a body that is not gzip at all (plain text, a zlib
  // stream) and one that goes on after its last member with anything else
  // are told apart from damage inside a member.
  bool CheckMagic() {
    static constexpr unsigned char kMagic[2] = {0x1f, 0x8b};
    const auto* in = reinterpret_cast<const unsigned char*>(z_.next_in);
    for (uInt i = 0; magic_seen_ < 2 && i < z_.avail_in; ++i, ++magic_seen_) {
      if (in[i] != kMagic[magic_seen_]) {
        error_ = InvalidGzip(members_ == 0 ? "the body does not start with a gzip header"
                                           : "bytes after the end of the compressed stream");
        return false;
      }
    }
    return true;
  }
  std::string Why(int rc) const {
    const std::string msg = z_.msg != nullptr ? z_.msg : "";
    if (msg == "incorrect data check") return "checksum mismatch";
    if (msg == "incorrect length check") return "length mismatch";
    if (!msg.empty()) return msg;
    return rc == Z_MEM_ERROR ? "out of memory" : base::Sprintf("zlib error %d", rc);
  }

  z_stream z_{};
  char buf_[16384];
  bool fed_ = false;
  bool ended_ = false;
  int members_ = 0;
  int magic_seen_ = 0;
  base::Error error_;
};

// The state of one exchange, reached from libcurl's callbacks.
struct Exchange {
  const Request* req = nullptr;
  Response resp;
  std::string body;
  base::Error read_err;
  bool in_header_block = false;
  int64_t header_bytes = 0;
  // Whether we asked for gzip, and the most body bytes kept.
  bool ask_gzip = false;
  int64_t max_body = kDefaultMaxBody;
  // Set at the first body bytes: the decoder when the body is gzip.
  bool body_started = false;
  std::unique_ptr<GzipStream> gzip;
  // Why the body callback stopped the transfer.
  base::Error body_err;

  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* x = static_cast<Exchange*>(self);
    x->header_bytes += static_cast<int64_t>(size * n);
    if (x->header_bytes > kMaxHeaderBytes) {
      x->body_err = HeaderTooLarge("more than " + SizeText(kMaxHeaderBytes));
      return 0;
    }
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new status line: interim answers and proxy replies are dropped.
      x->resp = Response{};
      size_t sp = line.find(' ');
      std::string_view proto = line.substr(0, sp);
      x->resp.proto = proto == "HTTP/2" ? "HTTP/2.0" : std::string(proto);
      std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
      size_t sp2 = rest.find(' ');
      auto [code, err] = base::ParseInt(rest.substr(0, sp2), 10, 32);
      x->resp.status_code = err ? 0 : static_cast<int>(code);
      std::string reason = sp2 == std::string_view::npos ? "" : std::string(rest.substr(sp2 + 1));
      if (reason.empty()) reason = std::string(StatusText(x->resp.status_code));
      x->resp.status = base::Sprintf("%d %s", x->resp.status_code, reason);
      x->in_header_block = true;
      return size * n;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && x->in_header_block) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      x->resp.header.Add(line.substr(0, colon), std::string(value));
    }
    return size * n;
  }

  bool Gzipped() const { return ask_gzip && CanonicalHeaderKey(resp.header.Get("Content-Encoding")) == "Gzip"; }

  // Keeps decoded bytes, up to the limit.
  bool Keep(const char* data, size_t n) {
    if (static_cast<int64_t>(n) > max_body - static_cast<int64_t>(body.size())) {
      body_err = TooLarge(max_body);
      return false;
    }
    body.append(data, n);
    return true;
  }

  // Counts the body as it is decoded and stops the transfer (by taking
  // fewer bytes than given) once it passes the limit: nothing beyond it is
  // ever held.
  static size_t OnWrite(char* data, size_t size, size_t n, void* self) {
    auto* x = static_cast<Exchange*>(self);
    const size_t len = size * n;
    if (!x->body_started) {
      x->body_started = true;
      if (x->Gzipped()) {
        x->gzip = std::make_unique<GzipStream>();
      } else {
        // A length announced beyond the limit fails before the body is read.
        auto [announced, err] = base::ParseInt(x->resp.header.Get("Content-Length"), 10, 64);
        if (!err && announced > x->max_body) {
          x->body_err = TooLarge(x->max_body);
          return 0;
        }
        if (!err && announced > 0) x->body.reserve(static_cast<size_t>(announced));
      }
    }
    if (!x->gzip) return x->Keep(data, len) ? len : 0;
    if (x->gzip->Feed(data, len, [x](const char* p, size_t k) { return x->Keep(p, k); })) return len;
    if (!x->body_err) x->body_err = x->gzip->error();
    return 0;
  }

  static size_t OnRead(char* buf, size_t size, size_t n, void* self) {
    auto* x = static_cast<Exchange*>(self);
    if (!x->req->body) return 0;
    auto [k, err] = x->req->body->Read(buf, size * n);
    if (err) {
      x->read_err = err;
      return CURL_READFUNC_ABORT;
    }
    return k;
  }
};

// A connection that the server closed before answering: libcurl words it
// by what it was doing then (reading the answer, or sending the body again
// on a fresh connection, which a streamed body cannot be).
base::Error ClosedWithoutAnswer(CURLcode code) {
  return Failure(TransportFailure::kOther, "the server closed the connection without sending a response", code);
}

base::Error MapCurlError(CURLcode code, const char* errbuf, const URL& u) {
  std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(code);
  std::string hostport = u.host.find(':') != std::string::npos || u.host.empty()
                             ? u.host
                             : u.host + (u.scheme == "https" ? ":443" : ":80");
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Failure(TransportFailure::kUnsupportedScheme,
                     base::Sprintf("unsupported protocol scheme %s", base::Quote(u.scheme)), code);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Failure(TransportFailure::kCertificate, "tls: failed to verify certificate: " + detail, code);
    case CURLE_TOO_MANY_REDIRECTS:
      return Failure(TransportFailure::kRedirectLimit, "stopped after 10 redirects", code);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Failure(TransportFailure::kConnect, "dial tcp " + hostport + ": " + detail, code);
    case CURLE_OPERATION_TIMEDOUT:
      return Failure(TransportFailure::kTimeout, "i/o timeout: " + detail, code);
    case CURLE_PARTIAL_FILE:
      return UnexpectedEOF();
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_FAIL_REWIND:
      return ClosedWithoutAnswer(code);
    default:
      return Failure(TransportFailure::kOther, detail, code);
  }
}

class CurlTransport : public RoundTripper {
 public:
  explicit CurlTransport(TransportSettings s) : s_(s), share_(std::make_shared<Share>()) {
    if (s_.max_idle_conns_per_host <= 0) {
      s_.max_idle_conns_per_host = static_cast<int>(std::thread::hardware_concurrency()) + 1;
    }
  }

  base::Result<std::shared_ptr<Response>> RoundTrip(const Request& req) override;

  void CloseIdleConnections() override {
    // Connections held by the old share close once its last exchange ends.
    std::lock_guard lock(mu_);
    share_ = std::make_shared<Share>();
  }

 private:
  std::shared_ptr<Share> CurrentShare() {
    std::lock_guard lock(mu_);
    return share_;
  }
  // Timeouts, keep-alive, protocol version and certificate checks.
  void SetConnectionOptions(CURL* easy, const URL& u) const;

  TransportSettings s_;
  std::mutex mu_;
  std::shared_ptr<Share> share_;
};

// The request's fault before anything is sent: a scheme other than http
// and https, no host, or a header field that cannot go on the wire.
base::Error CheckRequest(const Request& req) {
  const URL& u = req.url;
  if (u.scheme != "http" && u.scheme != "https") {
    return Failure(TransportFailure::kUnsupportedScheme,
                   base::Sprintf("unsupported protocol scheme %s", base::Quote(u.scheme)));
  }
  if (u.host.empty()) return base::Error::New("http: no Host in request URL");
  for (const auto& [name, values] : req.header.map()) {
    if (!ValidHeaderFieldName(name)) {
      return Failure(TransportFailure::kInvalidHeader,
                     base::Sprintf("net/http: invalid header field name %s", base::Quote(name)));
    }
    for (const auto& v : values) {
      if (!ValidHeaderFieldValue(v)) {
        return Failure(TransportFailure::kInvalidHeader,
                       base::Sprintf("net/http: invalid header field value for %s", base::Quote(name)));
      }
    }
  }
  return {};
}

// Sets the method, and the body reader when the method sends one; whether
// it does.
bool SetMethod(CURL* easy, const Request& req, Exchange& x) {
  bool has_body = req.HasBody();
  bool sends_body = has_body || req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  if (req.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (sends_body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Exchange::OnRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &x);
    curl_off_t size = !has_body ? 0 : req.content_length > 0 ? req.content_length : -1;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
    if (req.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  return sends_body;
}

// The header lines to send; the caller frees the list once the exchange ends.
curl_slist* HeaderLines(const Request& req, bool ask_gzip, bool sends_body) {
  const URL& u = req.url;
  curl_slist* headers = nullptr;
  for (const auto& [name, values] : req.header.map()) {
    if (name == "Host" || name == "Content-Length" || name == "Transfer-Encoding" || name == "Connection") continue;
    for (const auto& v : values) {
      std::string line = v.empty() ? name + ";" : name + ": " + v;
      headers = curl_slist_append(headers, line.c_str());
    }
  }
  if (u.user && !req.header.Has("Authorization")) {
    std::string cred = u.user->username + ":" + u.user->password;
    headers = curl_slist_append(headers, ("Authorization: Basic " + Base64(cred)).c_str());
  }
  if (ask_gzip) headers = curl_slist_append(headers, "Accept-Encoding: gzip");
  // Turn off the fields libcurl would add on its own.
  if (!req.header.Has("Accept")) headers = curl_slist_append(headers, "Accept:");
  if (!req.header.Has("Expect")) headers = curl_slist_append(headers, "Expect:");
  if (sends_body && !req.header.Has("Content-Type")) headers = curl_slist_append(headers, "Content-Type:");
  return headers;
}

struct Outcome {
  CURLcode result = CURLE_OK;
  bool canceled = false;
};

// Runs the exchange on its own multi handle, woken at once when the
// request's context ends.
Outcome Perform(CURL* easy, const base::Context& ctx) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) base::Stop("cleanhttp: out of memory");
  curl_multi_add_handle(multi, easy);
  Outcome out;
  {
    base::ContextCallback wake = ctx.OnDone([multi] { curl_multi_wakeup(multi); });
    for (;;) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        out.result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
          if (msg->msg == CURLMSG_DONE) out.result = msg->data.result;
        }
        break;
      }
      if (ctx.IsDone()) {
        out.canceled = true;
        break;
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    wake.Stop();
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  return out;
}

// The response of a finished exchange, its body unzipped as it came when
// we asked for gzip and the server sent it.
base::Result<std::shared_ptr<Response>> MakeResponse(Exchange& x) {
  const bool gzipped = x.Gzipped();
  auto resp = std::make_shared<Response>(std::move(x.resp));
  if (gzipped) {
    if (x.gzip && !x.gzip->Whole()) return UnexpectedEOF();
    resp->header.Del("Content-Encoding");
    resp->header.Del("Content-Length");
    resp->uncompressed = true;
  }
  if (!resp->uncompressed) {
    auto [n, err] = base::ParseInt(resp->header.Get("Content-Length"), 10, 64);
    resp->content_length = err ? -1 : n;
  }
  resp->body = std::make_shared<BodyReader>(std::move(x.body));
  return resp;
}

void CurlTransport::SetConnectionOptions(CURL* easy, const URL& u) const {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  long connect_ms = static_cast<long>(s_.connect_timeout.Milliseconds());
  if (u.scheme == "https") connect_ms += static_cast<long>(s_.tls_handshake_timeout.Milliseconds());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  long keep_s = static_cast<long>(s_.keep_alive.Nanoseconds() / base::kSecond.Nanoseconds());
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, keep_s);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, keep_s);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN,
                   static_cast<long>(s_.idle_conn_timeout.Nanoseconds() / base::kSecond.Nanoseconds()));
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, static_cast<long>(s_.max_idle_conns));
  curl_easy_setopt(easy, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(s_.expect_continue_timeout.Milliseconds()));
  if (s_.stall_timeout > base::Duration()) {
    long stall_s = static_cast<long>(s_.stall_timeout.Nanoseconds() / base::kSecond.Nanoseconds());
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall_s < 1 ? 1L : stall_s);
  }
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   s_.http2 ? static_cast<long>(CURL_HTTP_VERSION_2TLS) : static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // libcurl does not read the platform's certificate overrides itself.
  const char* cert_file = std::getenv("SSL_CERT_FILE");
  const char* cert_dir = std::getenv("SSL_CERT_DIR");
  if (cert_file != nullptr && *cert_file != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAINFO, cert_file);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, cert_file);
  }
  if (cert_dir != nullptr && *cert_dir != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAPATH, cert_dir);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, cert_dir);
  }
}

base::Result<std::shared_ptr<Response>> CurlTransport::RoundTrip(const Request& req) {
  // Once the program stops on an interrupt, no request goes out, and no
  // answer comes back to be acted on.
  base::stopping::ParkIfPending();
  const URL& u = req.url;
  if (auto err = CheckRequest(req)) return err;
  if (auto err = req.ctx.Err()) return err;
  auto [proxy, perr] = ProxyConfig::FromEnvironment().ProxyFor(u);
  if (perr) return perr;

  GlobalInit();
  auto share = CurrentShare();
  CURL* easy = curl_easy_init();
  if (easy == nullptr) base::Stop("cleanhttp: out of memory");
  Exchange x;
  x.req = &req;
  char errbuf[CURL_ERROR_SIZE] = {0};

  URL target = u;
  target.user.reset();
  target.fragment.clear();
  std::string target_text = target.String();
  curl_easy_setopt(easy, CURLOPT_URL, target_text.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_SHARE, share->handle);
  SetConnectionOptions(easy, u);
  // An empty proxy text turns off libcurl's own reading of the environment.
  std::string proxy_text = proxy ? proxy->String() : "";
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy_text.c_str());

  x.ask_gzip = s_.compression && !req.header.Has("Accept-Encoding") && !req.header.Has("Range") && req.method != "HEAD";
  x.max_body = req.max_body > 0 ? req.max_body : s_.max_body;
  // The body is decoded here rather than by libcurl, which takes a gzip
  // stream that stops early, or lacks its trailer, as complete.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  const bool sends_body = SetMethod(easy, req, x);
  curl_slist* headers = HeaderLines(req, x.ask_gzip, sends_body);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);

  const Outcome out = Perform(easy, req.ctx);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  base::stopping::ParkIfPending();

  if (out.canceled) return req.ctx.Err();
  if (x.body_err) return x.body_err;
  if (out.result != CURLE_OK) {
    if (x.read_err) return x.read_err;
    if (out.result == CURLE_OUT_OF_MEMORY && !x.body_started) return HeaderLineTooLong();
    return MapCurlError(out.result, errbuf, u);
  }
  return MakeResponse(x);
}

}  // namespace

std::shared_ptr<RoundTripper> NewPooledTransport(const TransportSettings& settings) {
  return std::make_shared<CurlTransport>(settings);
}

std::shared_ptr<RoundTripper> DefaultPooledTransport() { return NewPooledTransport(TransportSettings{}); }

std::shared_ptr<Client> DefaultPooledClient() { return std::make_shared<Client>(DefaultPooledTransport()); }

}  // namespace cleanhttp
