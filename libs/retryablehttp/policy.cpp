#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <random>

#include "libs/base/core/format.h"
#include "libs/base/core/strconv.h"
#include "libs/retryablehttp/retryablehttp.h"

namespace retryablehttp {
namespace {

// Failure texts that another attempt cannot mend.
const RE2& RedirectsRe() {
  static const RE2 re(R"(stopped after \d+ redirects\z)");
  return re;
}
const RE2& SchemeRe() {
  static const RE2 re("unsupported protocol scheme");
  return re;
}
const RE2& InvalidHeaderRe() {
  static const RE2 re("invalid header");
  return re;
}
const RE2& NotTrustedRe() {
  static const RE2 re("certificate is not trusted");
  return re;
}

// The same failures told by the transport's own failure kinds.
bool Unmendable(cleanhttp::TransportFailure kind) {
  using K = cleanhttp::TransportFailure;
  return kind == K::kRedirectLimit || kind == K::kUnsupportedScheme || kind == K::kInvalidHeader ||
         kind == K::kCertificate || kind == K::kBadLocation || kind == K::kTooLarge || kind == K::kBadEncoding;
}

}  // namespace

bool isCertError(const base::Error& err) {
  auto* te = dynamic_cast<const cleanhttp::TransportError*>(err.node());
  return te != nullptr && te->kind() == cleanhttp::TransportFailure::kCertificate;
}

base::Result<bool> DefaultRetryPolicy(const base::Context& ctx, const ResponsePtr& resp, const base::Error& err) {
  if (auto cerr = ctx.Err()) return {false, cerr};
  auto [retry, ignored] = baseRetryPolicy(resp, err);
  (void)ignored;
  return retry;
}

base::Result<bool> baseRetryPolicy(const ResponsePtr& resp, const base::Error& err) {
  if (err) {
    if (auto* ue = dynamic_cast<const cleanhttp::URLError*>(err.node())) {
      std::string text = err.Message();
      if (RE2::PartialMatch(text, RedirectsRe()) || RE2::PartialMatch(text, SchemeRe()) ||
          RE2::PartialMatch(text, InvalidHeaderRe()) || RE2::PartialMatch(text, NotTrustedRe()) ||
          isCertError(ue->Cause()) || Unmendable(cleanhttp::TransportFailureOf(ue->Cause()))) {
        return {false, err};
      }
    }
    return true;
  }
  if (!resp) return true;
  int code = resp->status_code;
  if (code == 429) return true;
  if (code == 0 || (code >= 500 && code != 501)) {
    return {true, base::Errorf("unexpected HTTP status %s", resp->status)};
  }
  return false;
}

std::pair<base::Duration, bool> parseRetryAfterHeader(const std::vector<std::string>& values) {
  if (values.empty() || values.front().empty()) return {base::Duration(), false};
  const std::string& v = values.front();
  auto [secs, err] = base::ParseInt(v, 10, 64);
  if (!err) {
    if (secs < 0) return {base::Duration(), false};
    constexpr int64_t kMaxSecs = std::numeric_limits<int64_t>::max() / 1000000000;
    if (secs > kMaxSecs) return {base::Duration(std::numeric_limits<int64_t>::max()), true};
    return {base::kSecond * secs, true};
  }
  auto [when, perr] = base::ParseRFC1123(v);
  if (perr) return {base::Duration(), false};
  base::Time now = base::Now();
  if (when.After(now)) return {when.Sub(now), true};
  return {base::Duration(), true};
}

base::Duration DefaultBackoff(base::Duration min, base::Duration max, int attempt, const ResponsePtr& resp) {
  if (resp && (resp->status_code == 429 || resp->status_code == 503)) {
    auto [wait, given] = parseRetryAfterHeader(resp->header.Values("Retry-After"));
    if (given) return wait;
  }
  double mult = std::pow(2.0, attempt) * static_cast<double>(min.Nanoseconds());
  // A product outside int64 is an overflow: the maximum then.
  if (!(mult < 9223372036854775807.0) || mult < -9223372036854775807.0) return max;
  int64_t sleep = static_cast<int64_t>(mult);
  if (static_cast<double>(sleep) != mult || base::Duration(sleep) > max) return max;
  return base::Duration(sleep);
}

base::Duration LinearJitterBackoff(base::Duration min, base::Duration max, int attempt, const ResponsePtr&) {
  int64_t k = static_cast<int64_t>(attempt) + 1;
  if (max <= min) return min * k;
  std::mt19937_64 rng(static_cast<uint64_t>(base::Now().Nanosecond()));
  double f = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  if (f >= 1.0) f = 0.0;  // the distribution may round up to its end
  int64_t jitter = static_cast<int64_t>(f * static_cast<double>((max - min).Nanoseconds()));
  return (min + base::Duration(jitter)) * k;
}

base::Result<ResponsePtr> PassthroughErrorHandler(const ResponsePtr& resp, const base::Error& err, int) {
  return {resp, err};
}

}  // namespace retryablehttp
