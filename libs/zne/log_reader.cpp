#include "libs/zne/log_reader.h"

#include <cstring>

#include "libs/base/core/format.h"
#include "libs/zne/internal.h"
#include "libs/zne/requester.h"

namespace zne {
namespace {

constexpr char kStartOfText = 0x02;
constexpr char kEndOfText = 0x03;

}  // namespace

base::Result<size_t> LogReader::fetch(char* buf, size_t n, bool* progress) {
  *progress = true;
  logURL_.raw_query = base::Sprintf("limit=%d&offset=%d", static_cast<int64_t>(n), offset_);
  logURL_.force_query = false;
  auto [req, rerr] = cleanhttp::NewRequestWithContext(ctx_, "GET", logURL_.String(), nullptr);
  if (rerr) return {0, rerr};
  // The log address carries its own authorisation: only the configured
  // headers go with it.
  req->header = client_->ConfiguredHeaders();
  auto [resp, err] = client_->PlainHTTPClient()->Do(*req);
  if (err) return {0, err};
  struct Closer {
    cleanhttp::Reader* body;
    ~Closer() {
      // Nothing more is read from the body; a failure to close changes nothing.
      (void)cleanhttp::CloseIfCloser(body);
    }
  } closer{resp->body.get()};
  if (auto serr = checkResponseCode(*resp)) return {0, serr};

  size_t count = 0;
  if (n > 0) {
    auto [got, berr] = resp->body->Read(buf, n);
    count = got;
    if (berr) return {count, berr};
  }

  if (count > 0 && !startOfText_ && buf[0] == kStartOfText) {
    startOfText_ = true;
    std::memmove(buf, buf + 1, count - 1);
    buf[count - 1] = 0;
    ++offset_;
    if (count == 1) {
      *progress = false;
      return 0;
    }
    --count;
  }
  if (count > 0 && startOfText_ && buf[count - 1] == kEndOfText) {
    endOfText_ = true;
    buf[count - 1] = 0;
    ++offset_;
    --count;
  }
  if (count > 0) {
    offset_ += static_cast<int64_t>(count);
    return count;
  }

  // Nothing new. The phase is asked whether it has ended only when that can
  // matter: after the end marker, every tenth empty fetch of a marked log,
  // and from the second wait on for a log without markers.
  bool ask = (startOfText_ && endOfText_) || (startOfText_ && reads_ % 10 == 0) || (!startOfText_ && reads_ > 1);
  if (!ask) {
    *progress = false;
    return 0;
  }
  auto [done, derr] = done_();
  if (derr) return {0, derr};
  if (!done) *progress = false;
  return 0;
}

base::Result<size_t> LogReader::Read(char* buf, size_t n) {
  bool progress = false;
  auto r = fetch(buf, n, &progress);
  if (progress || r.err) return r;
  for (reads_ = 1;; ++reads_) {
    if (auto err = base::SleepFor(ctx_, backoff(500, 2000, reads_).Chrono())) return {0, err};
    r = fetch(buf, n, &progress);
    if (progress || r.err) return r;
  }
}

base::Result<cleanhttp::ReaderPtr> OpenLog(Requester* client, const base::Context& ctx, std::string_view what,
                                           const std::string& id, const std::string& logURL,
                                           LogReader::DoneCheck done) {
  if (logURL.empty()) return base::Errorf("%s %s does not have a log URL", std::string(what), id);
  auto [u, err] = cleanhttp::ParseURL(logURL);
  if (err) return base::Errorf("invalid log URL: %w", err);
  return {std::make_shared<LogReader>(client, ctx, std::move(done), std::move(u)), {}};
}

}  // namespace zne
