#include "libs/retryablehttp/retryablehttp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "libs/base/sync/timer.h"
#include "libs/cleanhttp/cleanhttp.h"
#include "libs/cleanhttp/testing/loopback_server.h"

namespace retryablehttp {
namespace {

using cleanhttp::testing::LoopbackServer;
using cleanhttp::testing::RefusedPort;

// A client with the stock policy whose waits are recorded and then scaled
// down to a millisecond each.
struct Fixture {
  std::shared_ptr<Client> client = NewClient();
  std::mutex mu;
  std::vector<base::Duration> waits;

  explicit Fixture(int retry_max = 4) {
    client->Logger = std::monostate{};
    client->RetryMax = retry_max;
    client->Backoff = [this](base::Duration min, base::Duration max, int n, const ResponsePtr& resp) {
      std::lock_guard lock(mu);
      waits.push_back(DefaultBackoff(min, max, n, resp));
      return base::kMillisecond;
    };
  }
};

// A server answering `status` on every path and counting the requests.
struct StatusServer {
  LoopbackServer s;
  std::atomic<int> hits{0};
  explicit StatusServer(int status, const char* retry_after = nullptr) {
    s.server().Get(".*", [this, status, retry_after](const httplib::Request&, httplib::Response& w) {
      ++hits;
      w.status = status;
      if (retry_after) w.set_header("Retry-After", retry_after);
      w.set_content("answer", "text/plain");
    });
    s.Start();
  }
};

TEST(DoTest, GivesUpAfterRetryMaxPlusOneAttemptsWithRedactedURL) {
  StatusServer srv(500);
  Fixture f(4);
  std::string url = "http://u:secret@127.0.0.1:" + std::to_string(srv.s.port()) + "/x";
  auto [resp, err] = f.client->Get(url);
  ASSERT_TRUE(err);
  EXPECT_EQ(resp, nullptr);
  EXPECT_EQ(err.Message(),
            "GET http://u:xxxxx@127.0.0.1:" + std::to_string(srv.s.port()) + "/x giving up after 5 attempt(s)");
  EXPECT_EQ(srv.hits.load(), 5);
  std::vector<base::Duration> want = {base::kSecond, 2 * base::kSecond, 4 * base::kSecond, 8 * base::kSecond};
  EXPECT_EQ(f.waits, want);
}

TEST(DoTest, WhichAnswersAreRetried) {
  struct Case {
    int status;
    int attempts;
    bool fails;
  };
  const Case cases[] = {
      {200, 1, false}, {404, 1, false}, {501, 1, false}, {500, 3, true}, {502, 3, true}, {429, 3, true},
  };
  for (const auto& c : cases) {
    StatusServer srv(c.status);
    Fixture f(2);
    auto [resp, err] = f.client->Get(srv.s.URL("/x"));
    EXPECT_EQ(srv.hits.load(), c.attempts) << c.status;
    EXPECT_EQ(static_cast<bool>(err), c.fails) << c.status;
    if (!c.fails) {
      ASSERT_NE(resp, nullptr);
      EXPECT_EQ(resp->status_code, c.status);
      EXPECT_EQ(cleanhttp::ReadAll(*resp->body).value, "answer");
    }
  }
}

TEST(DoTest, RefusedConnectionIsRetried) {
  Fixture f(2);
  std::string url = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/x";
  auto [resp, err] = f.client->Get(url);
  ASSERT_TRUE(err);
  // The cause is the transport's failure, still testable through the wrap.
  std::string want = "GET " + url + " giving up after 3 attempt(s): Get \"" + url + "\": dial tcp 127.0.0.1:";
  EXPECT_EQ(err.Message().substr(0, want.size()), want);
  EXPECT_EQ(cleanhttp::TransportFailureOf(err), cleanhttp::TransportFailure::kConnect);
  EXPECT_EQ(f.waits.size(), 2u);
}

TEST(DoTest, FailuresThatAnotherAttemptCannotMendAreNotRetried) {
  cleanhttp::testing::TestCertificates certs;
  ASSERT_TRUE(certs.ok());
  LoopbackServer tls(certs.cert(), certs.key());
  std::atomic<int> tls_hits{0};
  tls.server().Get("/x", [&](const httplib::Request&, httplib::Response& w) {
    ++tls_hits;
    w.set_content("x", "text/plain");
  });
  tls.Start();
  LoopbackServer loop;
  std::atomic<int> loop_hits{0};
  loop.server().Get("/loop", [&](const httplib::Request&, httplib::Response& w) {
    ++loop_hits;
    w.status = 302;
    w.set_header("Location", "/loop");
  });
  std::atomic<int> bad_hits{0};
  loop.server().Get("/bad", [&](const httplib::Request&, httplib::Response& w) {
    ++bad_hits;
    w.status = 302;
    w.set_header("Location", "http://u:PWSECRET@[::1");
  });
  loop.Start();
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");

  struct Case {
    std::string url;
    cleanhttp::TransportFailure kind;
  };
  const Case cases[] = {
      {tls.URL("/x", "https"), cleanhttp::TransportFailure::kCertificate},
      {loop.URL("/loop"), cleanhttp::TransportFailure::kRedirectLimit},
      {"ftp://127.0.0.1/x", cleanhttp::TransportFailure::kUnsupportedScheme},
      {loop.URL("/bad"), cleanhttp::TransportFailure::kBadLocation},
  };
  for (const auto& c : cases) {
    Fixture f(3);
    auto [resp, err] = f.client->Get(c.url);
    ASSERT_TRUE(err) << c.url;
    EXPECT_EQ(cleanhttp::TransportFailureOf(err), c.kind) << err.Message();
    std::string want = "GET " + c.url + " giving up after 1 attempt(s): ";
    EXPECT_EQ(err.Message().substr(0, want.size()), want);
    EXPECT_TRUE(f.waits.empty()) << c.url;
    EXPECT_EQ(err.Message().find("PWSECRET"), std::string::npos) << err.Message();
  }
  EXPECT_EQ(tls_hits.load(), 0);
  EXPECT_EQ(loop_hits.load(), 10);
  EXPECT_EQ(bad_hits.load(), 1);
}

TEST(DoTest, RetryMaxZeroMakesOneAttemptAndNoWait) {
  StatusServer srv(503);
  Fixture f(0);
  auto [resp, err] = f.client->Get(srv.s.URL("/x"));
  ASSERT_TRUE(err);
  EXPECT_EQ(srv.hits.load(), 1);
  EXPECT_TRUE(f.waits.empty());
}

TEST(DoTest, RetryAfterOf503IsTheWait) {
  StatusServer srv(503, "120");
  Fixture f(1);
  auto [resp, err] = f.client->Get(srv.s.URL("/x"));
  ASSERT_TRUE(err);
  ASSERT_EQ(f.waits.size(), 1u);
  EXPECT_EQ(f.waits[0], 120 * base::kSecond);
}

TEST(DoTest, AServerWaitBeyondTheLimitFailsAtOnce) {
  // 300 s is the limit itself and still waited for; a day is not.
  struct Case {
    const char* retry_after;
    bool waits;
  };
  const Case cases[] = {{"300", true}, {"301", false}, {"86400", false}};
  for (const auto& c : cases) {
    StatusServer srv(429, c.retry_after);
    auto client = NewClient();
    client->Logger = std::monostate{};
    client->RetryMax = 2;
    auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(500));
    auto [req, rerr] = NewRequestWithContext(ctx, "GET", srv.s.URL("/x"), nullptr);
    ASSERT_FALSE(rerr);
    auto start = std::chrono::steady_clock::now();
    auto [resp, err] = client->Do(req);
    ASSERT_TRUE(err);
    EXPECT_EQ(srv.hits.load(), 1) << c.retry_after;
    if (c.waits) {
      EXPECT_TRUE(base::Is(err, base::DeadlineExceeded)) << err.Message();
    } else {
      cancel();
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
      std::string want = "giving up after 1 attempt(s): the server asked to wait " +
                         (base::kSecond * std::atoll(c.retry_after)).String() +
                         " before another attempt, longer than the limit of 5m0s";
      EXPECT_NE(err.Message().find(want), std::string::npos) << err.Message();
    }
  }
}

TEST(DoTest, PassthroughErrorHandlerReturnsTheLastResponseUnread) {
  StatusServer srv(500);
  Fixture f(1);
  f.client->ErrorHandler = PassthroughErrorHandler;
  auto [resp, err] = f.client->Get(srv.s.URL("/x"));
  ASSERT_FALSE(err) << err.Message();
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->status_code, 500);
  EXPECT_EQ(cleanhttp::ReadAll(*resp->body).value, "answer");
  EXPECT_EQ(srv.hits.load(), 2);
}

// A stream that can be read only once and tells nothing about itself.
class OnceReader : public cleanhttp::Reader {
 public:
  explicit OnceReader(std::string s) : r_(std::move(s)) {}
  base::Result<size_t> Read(char* buf, size_t n) override { return r_.Read(buf, n < 3 ? n : 3); }

 private:
  cleanhttp::BytesReader r_;
};

TEST(DoTest, BodiesAreReplayedOnEveryAttempt) {
  LoopbackServer s;
  std::mutex mu;
  std::vector<std::string> bodies;
  s.server().Post("/b", [&](const httplib::Request& r, httplib::Response& w) {
    std::lock_guard lock(mu);
    bodies.push_back(r.body + "|" + r.get_header_value("Content-Length"));
    w.status = 500;
  });
  s.Start();

  auto half_read = std::make_shared<cleanhttp::BytesReader>(std::string("0123456789"));
  char skip[5];
  (void)half_read->Read(skip, 5);
  auto buffer = std::make_shared<cleanhttp::Buffer>(std::string("buffered"));
  ReaderFunc fn = []() -> base::Result<cleanhttp::ReaderPtr> {
    return {std::make_shared<cleanhttp::BytesReader>(std::string("from fn")), {}};
  };
  struct Case {
    const char* name;
    Body body;
    std::string want;
  };
  const Case cases[] = {
      {"stream", Body(std::make_shared<OnceReader>("one-shot stream")), "one-shot stream|15"},
      {"empty stream", Body(std::make_shared<OnceReader>("")), "|0"},
      {"bytes", Body(std::string("bytes")), "bytes|5"},
      {"half-read reader", Body(half_read), "56789|5"},
      {"buffer", Body(buffer), "buffered|8"},
      {"function", Body(fn), "from fn|7"},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mu);
      bodies.clear();
    }
    Fixture f(2);
    auto [req, err] = NewRequest("POST", s.URL("/b"), c.body);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    auto [resp, derr] = f.client->Do(req);
    ASSERT_TRUE(derr);
    std::lock_guard lock(mu);
    EXPECT_EQ(bodies, std::vector<std::string>(3, c.want)) << c.name;
  }
}

TEST(RequestTest, BodyKindsAndErrors) {
  auto [req, err] = NewRequest("PUT", "http://h/x", Body(std::string("abc")));
  ASSERT_FALSE(err);
  EXPECT_EQ(req.Raw().content_length, 3);
  EXPECT_EQ(req.BodyBytes().value, "abc");
  EXPECT_EQ(req.BodyBytes().value, "abc");
  cleanhttp::Buffer out;
  EXPECT_EQ(req.WriteTo(out).value, 3);
  EXPECT_EQ(out.Bytes(), "abc");

  auto [bad, berr] = NewRequest("PUT", "http://h/x", Body::Other(42));
  ASSERT_TRUE(berr);
  EXPECT_EQ(berr.Message(), "cannot handle type int");

  auto failing = base::Error::New("no stream");
  ReaderFunc fn = [failing]() -> base::Result<cleanhttp::ReaderPtr> { return failing; };
  EXPECT_EQ(NewRequest("PUT", "http://h/x", fn).err, failing);

  auto [r2, uerr] = NewRequest("GET", "http://h:bad/", nullptr);
  ASSERT_TRUE(uerr);
  EXPECT_NE(base::As<cleanhttp::URLError>(uerr), nullptr);
  EXPECT_TRUE(NewRequest("BAD METHOD", "http://h/", nullptr).err);
}

TEST(DoTest, HooksSeeAttemptIndexesAndTheHandlersErrorIsJudged) {
  StatusServer srv(200);
  Fixture f(2);
  std::vector<int> indexes;
  f.client->RequestLogHook = [&](Logger*, const cleanhttp::Request&, int i) { indexes.push_back(i); };
  std::vector<std::string> checks;
  f.client->CheckRetry = [&](const base::Context& ctx, const ResponsePtr& resp, const base::Error& err) {
    checks.push_back(err ? err.Message() : "-");
    if (err) return base::Result<bool>{true, {}};
    return DefaultRetryPolicy(ctx, resp, err);
  };
  auto [req, err] = NewRequest("GET", srv.s.URL("/x"), nullptr);
  ASSERT_FALSE(err);
  auto handler_err = base::Error::New("not what I wanted");
  req.SetResponseHandler([&](const cleanhttp::Response&) { return handler_err; });
  auto [resp, derr] = f.client->Do(req);
  ASSERT_TRUE(derr);
  EXPECT_TRUE(base::Is(derr, handler_err));
  EXPECT_EQ(derr.Message(), "GET " + srv.s.URL("/x") + " giving up after 3 attempt(s): not what I wanted");
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(checks, (std::vector<std::string>{"-", "not what I wanted", "-", "not what I wanted", "-",
                                               "not what I wanted"}));
}

TEST(DoTest, CancellationDuringTheWaitEndsDo) {
  StatusServer srv(500);
  auto client = NewClient();
  client->Logger = std::monostate{};
  auto [ctx, cancel] = base::WithCancel(base::Background());
  base::Timer timer;
  // The context ends shortly after the first wait began.
  client->Backoff = [&, cancel = cancel](base::Duration, base::Duration, int, const ResponsePtr&) {
    timer = base::AfterFunc(std::chrono::milliseconds(20), cancel);
    return 60 * base::kSecond;
  };
  auto [req, err] = NewRequestWithContext(ctx, "GET", srv.s.URL("/x"), nullptr);
  ASSERT_FALSE(err);
  auto start = std::chrono::steady_clock::now();
  auto [resp, derr] = client->Do(req);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(derr, base::ContextCanceled);
  EXPECT_EQ(resp, nullptr);
  EXPECT_EQ(srv.hits.load(), 1);
}

TEST(DoTest, PrintfLoggerLines) {
  StatusServer srv(500);
  Fixture f(1);
  struct Lines : Logger {
    std::vector<std::string> lines;
    void Printf(const std::string& l) override { lines.push_back(l); }
  };
  auto lines = std::make_shared<Lines>();
  f.client->Logger = std::shared_ptr<Logger>(lines);
  (void)f.client->Get(srv.s.URL("/x"));
  std::string u = srv.s.URL("/x");
  EXPECT_EQ(lines->lines, (std::vector<std::string>{
                              "[DEBUG] GET " + u,
                              "[DEBUG] GET " + u + " (status: 500): retrying in 1ms (1 left)",
                          }));
}

TEST(DoTest, LeveledLoggerReachesTheHooksWrapped) {
  StatusServer srv(200);
  Fixture f(0);
  struct Levels : LeveledLogger {
    std::vector<std::string> lines;
    void Debug(const std::string& m, const KeyValues& kv) override { Add("debug", m, kv); }
    void Info(const std::string& m, const KeyValues& kv) override { Add("info", m, kv); }
    void Warn(const std::string& m, const KeyValues& kv) override { Add("warn", m, kv); }
    void Error(const std::string& m, const KeyValues& kv) override { Add("error", m, kv); }
    void Add(const char* level, const std::string& m, const KeyValues& kv) {
      std::string line = std::string(level) + " " + m;
      for (const auto& s : kv) line += " " + s;
      lines.push_back(line);
    }
  };
  auto levels = std::make_shared<Levels>();
  f.client->Logger = std::shared_ptr<LeveledLogger>(levels);
  f.client->ResponseLogHook = [](Logger* l, const cleanhttp::Response& r) {
    ASSERT_NE(l, nullptr);
    l->Printf("status " + std::to_string(r.status_code));
  };
  auto [resp, err] = f.client->Get(srv.s.URL("/x"));
  ASSERT_FALSE(err);
  EXPECT_EQ(levels->lines, (std::vector<std::string>{"debug performing request method GET url " + srv.s.URL("/x"),
                                                     "info status 200"}));
}

TEST(RoundTripperTest, URLErrorsAreUnwrappedGivingUpErrorsAreNot) {
  auto inner = NewClient();
  inner->Logger = std::monostate{};
  inner->RetryMax = 0;
  inner->ErrorHandler = PassthroughErrorHandler;
  auto standard = inner->StandardClient();
  std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/x";
  auto [req, err] = cleanhttp::NewRequestWithContext(base::Background(), "GET", refused, nullptr);
  ASSERT_FALSE(err);
  RoundTripper rt(inner);
  auto [resp, rerr] = rt.RoundTrip(*req);
  ASSERT_TRUE(rerr);
  EXPECT_EQ(dynamic_cast<const cleanhttp::URLError*>(rerr.node()), nullptr);
  EXPECT_EQ(cleanhttp::TransportFailureOf(rerr), cleanhttp::TransportFailure::kConnect);

  inner->ErrorHandler = nullptr;
  auto [resp2, rerr2] = rt.RoundTrip(*req);
  ASSERT_TRUE(rerr2);
  std::string giving_up = "GET " + refused + " giving up after 1 attempt(s): Get \"";
  EXPECT_EQ(rerr2.Message().substr(0, giving_up.size()), giving_up);

  // Through the standard client the error is wrapped once more by it.
  auto [resp3, rerr3] = standard->Do(*req);
  ASSERT_TRUE(rerr3);
  std::string outer = "Get \"" + refused + "\": " + giving_up;
  EXPECT_EQ(rerr3.Message().substr(0, outer.size()), outer);
}

}  // namespace
}  // namespace retryablehttp
