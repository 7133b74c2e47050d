/*
 * Exercises the retry decision and the wait computation without a network: helpers build responses
 * and nested errors by hand, and the tests pass them straight to the policy and back-off
 * functions. The larger tests are tables whose rows pair an input with the expected result and are
 * named in the failure text. The transport failures run through both baseRetryPolicy and
 * DefaultRetryPolicy, so a changed base rule shows up in both. Waits that depend on the clock or
 * on random jitter are checked against a range.
 */
#include <gtest/gtest.h>

#include "libs/retryablehttp/retryablehttp.h"

namespace retryablehttp {
namespace {

using cleanhttp::TransportFailure;

// Only a null pointer leaves the header out: an empty string still goes through Set, which is how
// the empty Retry-After row below is made.
ResponsePtr Resp(int code, const char* retry_after = nullptr) {
  auto r = std::make_shared<cleanhttp::Response>();
  r->status_code = code;
  r->status = std::to_string(code) + " " + std::string(cleanhttp::StatusText(code));
  if (retry_after) r->header.Set("Retry-After", retry_after);
  return r;
}

// Adds the outer layer that the policy expects around a cause. The last row of the transport table
// omits it, and the same certificate failure then counts as retryable.
base::Error URLErr(base::Error cause) {
  return base::Error(std::make_shared<cleanhttp::URLError>("Get", "http://h/x", cause));
}

base::Error Transport(TransportFailure kind, const char* text) {
  return base::Error(std::make_shared<cleanhttp::TransportError>(kind, text));
}

TEST(BackoffTest, DefaultBackoffDoublesUpToTheMaximum) {
  // Attempt 5 would be 1 s * 2^5 = 32 s, so it is the first one cut to the 30 s maximum.
  const int64_t want_s[] = {1, 2, 4, 8, 16, 30, 30};
  for (int n = 0; n <= 6; ++n) {
    EXPECT_EQ(DefaultBackoff(base::kSecond, 30 * base::kSecond, n, nullptr), base::kSecond * want_s[n]) << n;
  }
  // A product beyond 64 bits is the maximum, not a wrapped value.
  EXPECT_EQ(DefaultBackoff(base::kSecond, 30 * base::kSecond, 200, nullptr), 30 * base::kSecond);
}

TEST(BackoffTest, RetryAfterIsReadFor429And503Only) {
  // The HTTP date format has whole seconds, so formatting can lose almost one second of the 90,
  // and a little more passes before the call. The matching row therefore accepts 88 to 90 s.
  std::string future = base::Now().UTC().Add(90 * base::kSecond).Format(base::kLayoutHTTP);
  struct Case {
    int status;
    std::string retry_after;
    base::Duration lo, hi;
  };
  // The fallback wait at attempt 1 is 1 s * 2^1 = 2 s, a value that none of the headers gives. The
  // 120 s row also shows that a wait from Retry-After is not cut to the 30 s maximum.
  const Case cases[] = {
      {503, "120", 120 * base::kSecond, 120 * base::kSecond},
      {429, "3", 3 * base::kSecond, 3 * base::kSecond},
      {500, "120", 2 * base::kSecond, 2 * base::kSecond},           // exponential, attempt 1
      {429, "Mon, 02 Jan 2006 15:04:05 GMT", {}, {}},                // in the past: at once
      {429, "-5", 2 * base::kSecond, 2 * base::kSecond},            // negative: exponential
      {429, "soon", 2 * base::kSecond, 2 * base::kSecond},          // unreadable: exponential
      {503, "", 2 * base::kSecond, 2 * base::kSecond},
      {503, future, 88 * base::kSecond, 90 * base::kSecond},
  };
  for (const auto& c : cases) {
    auto d = DefaultBackoff(base::kSecond, 30 * base::kSecond, 1, Resp(c.status, c.retry_after.c_str()));
    EXPECT_GE(d, c.lo) << c.status << " " << c.retry_after;
    EXPECT_LE(d, c.hi) << c.status << " " << c.retry_after;
  }
  // The flag separates "no usable header" from a wait of zero, which a date in the past gives.
  EXPECT_FALSE(parseRetryAfterHeader({}).second);
}

TEST(BackoffTest, LinearJitterBackoff) {
  for (int i = 0; i < 50; ++i) {
    // Attempt 2 multiplies by 3, and the jitter lies in [0, 300) ms, so the result runs from 300
    // ms to just under 1200 ms.
    auto d = LinearJitterBackoff(100 * base::kMillisecond, 400 * base::kMillisecond, 2, nullptr);
    EXPECT_GE(d, 300 * base::kMillisecond);
    EXPECT_LT(d, 1200 * base::kMillisecond);
  }
  // Equal bounds leave no room for jitter, so the result is exact: 700 ms * 3.
  EXPECT_EQ(LinearJitterBackoff(700 * base::kMillisecond, 700 * base::kMillisecond, 2, nullptr),
            2100 * base::kMillisecond);
}

TEST(PolicyTest, BaseRetryPolicyOnTransportFailures) {
  struct Case {
    const char* name;
    base::Error err;
    bool retry;
  };
  // Some rows are decided by the failure kind, others only by the message text. The redirect text
  // counts only at the end of the message.
  const Case cases[] = {
      {"redirect limit", URLErr(Transport(TransportFailure::kRedirectLimit, "stopped after 10 redirects")), false},
      {"redirect text", URLErr(base::Error::New("stopped after 3 redirects")), false},
      {"redirect text not at end", URLErr(base::Error::New("stopped after 3 redirects, then")), true},
      {"scheme", URLErr(Transport(TransportFailure::kUnsupportedScheme, "unsupported protocol scheme \"ftp\"")), false},
      {"header", URLErr(Transport(TransportFailure::kInvalidHeader, "net/http: invalid header field value")), false},
      {"certificate", URLErr(Transport(TransportFailure::kCertificate, "tls: failed to verify certificate")), false},
      {"not trusted text", URLErr(base::Error::New("x509: certificate is not trusted")), false},
      {"answer too large", URLErr(Transport(TransportFailure::kTooLarge, "answer too large: more than 64 MiB")), false},
      {"bad gzip", URLErr(Transport(TransportFailure::kBadEncoding, "invalid gzip data: checksum mismatch")), false},
      {"cut body", URLErr(Transport(TransportFailure::kOther, "unexpected EOF")), true},
      {"refused", URLErr(Transport(TransportFailure::kConnect, "dial tcp: refused")), true},
      {"time-out", URLErr(Transport(TransportFailure::kTimeout, "i/o timeout")), true},
      {"not a URL error", Transport(TransportFailure::kCertificate, "tls: failed to verify certificate"), true},
  };
  for (const auto& c : cases) {
    auto [retry, err] = baseRetryPolicy(nullptr, c.err);
    EXPECT_EQ(retry, c.retry) << c.name;
    if (!c.retry) {
      EXPECT_EQ(err, c.err) << c.name;
    }
    // The stock policy keeps the decision and drops the rule's error.
    auto [retry2, err2] = DefaultRetryPolicy(base::Background(), nullptr, c.err);
    EXPECT_EQ(retry2, c.retry) << c.name;
    EXPECT_FALSE(err2) << c.name;
  }
}

TEST(PolicyTest, BaseRetryPolicyOnStatuses) {
  struct Case {
    int status;
    bool retry;
    const char* err;
  };
  // 429 is retried without an error, unlike 0 and the 5xx rows. Codes 0 and 999 have no status
  // text, so their messages end in the space that Resp puts after the number.
  const Case cases[] = {
      {200, false, ""}, {404, false, ""}, {501, false, ""}, {429, true, ""},
      {0, true, "unexpected HTTP status 0 "}, {500, true, "unexpected HTTP status 500 Internal Server Error"},
      {502, true, "unexpected HTTP status 502 Bad Gateway"}, {999, true, "unexpected HTTP status 999 "},
  };
  for (const auto& c : cases) {
    auto [retry, err] = baseRetryPolicy(Resp(c.status), {});
    EXPECT_EQ(retry, c.retry) << c.status;
    EXPECT_EQ(err ? err.Message() : "", c.err) << c.status;
  }
}

TEST(PolicyTest, EndedContextStopsRetries) {
  // A 503 alone would be retried, so the refusal below can only come from the cancelled context.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  auto [retry, err] = DefaultRetryPolicy(ctx, Resp(503), {});
  EXPECT_FALSE(retry);
  EXPECT_EQ(err, base::ContextCanceled);
}

TEST(PolicyTest, IsCertErrorLooksAtTheErrorItself) {
  auto cert = Transport(TransportFailure::kCertificate, "tls: failed to verify certificate");
  EXPECT_TRUE(isCertError(cert));
  // The check does not look inside a wrapper, so a caller holding a URLError has to take out its
  // cause first.
  EXPECT_FALSE(isCertError(URLErr(cert)));
  EXPECT_FALSE(isCertError(Transport(TransportFailure::kConnect, "x")));
}

}  // namespace
}  // namespace retryablehttp
