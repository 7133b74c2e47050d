/*
 * Tests the client from construction to decoded answers. Construction tests mostly swap in fake
 * transports that answer or stall without a network, while request tests run against loopback
 * servers that count calls or record what arrived. The later part covers retries, size limits, the
 * timeout setting, the limiter and body checks. Several tests change process-wide state, such as
 * environment variables, the ping timeout or the warning sink, so the order of setting and
 * restoring matters in them.
 */
#include "libs/base/core/warnings.h"
#include "libs/zne/zne.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "libs/base/os/testing/scoped_env.h"
#include "libs/cleanhttp/testing/loopback_server.h"
#include "libs/jsonapi/jsonapi.h"
#include "libs/zne/internal.h"
#include "libs/zne/pagination.h"

namespace zne {
namespace {

using cleanhttp::testing::LoopbackServer;

// Answers every request with the given headers and counts the requests.
class PingTransport : public cleanhttp::RoundTripper {
 public:
  explicit PingTransport(std::map<std::string, std::string> headers) : headers_(std::move(headers)) {}
  base::Result<std::shared_ptr<cleanhttp::Response>> RoundTrip(const cleanhttp::Request& req) override {
    // Tests read this count to tell whether a ping went out at all.
    ++calls;
    last_url = req.url.String();
    auto resp = std::make_shared<cleanhttp::Response>();
    resp->status_code = 200;
    for (const auto& [k, v] : headers_) resp->header.Set(k, v);
    resp->body = std::make_shared<cleanhttp::BytesReader>(std::string());
    return resp;
  }
  std::atomic<int> calls{0};
  std::string last_url;

 private:
  std::map<std::string, std::string> headers_;
};

// The default address carries a path of its own, /p/q, so that a test can see it replaced by the
// API's base path.
Config FakeConfig(const std::shared_ptr<PingTransport>& t, std::string address = "https://h:8443/p/q") {
  Config c;
  c.Address = std::move(address);
  c.Token = "tok";
  c.HTTPClient = std::make_shared<cleanhttp::Client>(t);
  return c;
}

TEST(NewClient, Construction) {
  // These headers are what the client learns from the ping. The application name alone decides
  // between IsCloud and IsEnterprise.
  auto t = std::make_shared<PingTransport>(std::map<std::string, std::string>{
      {"ZNP-API-Version", "2.6"}, {"X-ZNE-Version", "v202401"}, {"ZNP-AppName", "Ulv Zarnith"}});
  Config cfg = FakeConfig(t);
  auto [c, err] = NewClient(&cfg);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(c->BaseURL().String(), "https://h:8443/api/v2/");
  EXPECT_EQ(c->BaseRegistryURL().String(), "https://h:8443/api/registry/");
  // The fake transport saw the ping last, which shows that wiring the families sends nothing more.
  EXPECT_EQ(t->last_url, "https://h:8443/api/v2/ping");
  EXPECT_EQ(c->RemoteAPIVersion(), "2.6");
  EXPECT_EQ(c->RemoteZNEVersion(), "v202401");
  EXPECT_TRUE(c->IsCloud());
  EXPECT_FALSE(c->IsEnterprise());
  ASSERT_TRUE(c->Admin && c->Admin->Settings && c->Admin->Settings->OIDC);
  ASSERT_TRUE(c->Runs);
}

TEST(NewClient, MissingTokenSendsNoPing) {
  // An empty token in the Config falls back to the default configuration, so the variable has to
  // go as well for the token to be missing.
  unsetenv("ZNE_TOKEN");
  auto t = std::make_shared<PingTransport>(std::map<std::string, std::string>{});
  Config cfg = FakeConfig(t);
  cfg.Token.clear();
  auto [c, err] = NewClient(&cfg);
  EXPECT_EQ(err.Message(), "missing API token");
  // No call shows that the token is checked before the ping is sent.
  EXPECT_EQ(t->calls, 0);
}

// Accepts the ping and answers only when its context ends.
class SilentTransport : public cleanhttp::RoundTripper {
 public:
  base::Result<std::shared_ptr<cleanhttp::Response>> RoundTrip(const cleanhttp::Request& req) override {
    // Returns only once the request's context ends, so without a bound on the ping the test would
    // hang.
    req.ctx.Wait();
    return req.ctx.Err();
  }
};

TEST(NewClient, PingIsBounded) {
  // The timeout is a global shared with the other tests. It is put back before the first ASSERT,
  // which would leave the function early on failure.
  base::Duration saved = pingTimeout;
  pingTimeout = 50 * base::kMillisecond;
  Config cfg;
  cfg.Address = "https://h";
  cfg.Token = "t";
  cfg.HTTPClient = std::make_shared<cleanhttp::Client>(std::make_shared<SilentTransport>());
  auto [c, err] = NewClient(&cfg);
  pingTimeout = saved;
  ASSERT_TRUE(err);
  // Searching backwards from position 0 tests for a prefix. The wrapped transport error after the
  // colon is left open.
  EXPECT_EQ(err.Message().rfind("no answer to the ping of https://h/api/v2/ping within 50ms: ", 0), 0u)
      << err.Message();
}

// Follows the limit from the ping's header through construction into the limiter's rate and burst.
TEST(NewClient, RateLimit) {
  struct Case {
    const char* limit;
    double rate;
    int burst;
  };
  // For "30" the burst is trunc(9.9) = 9. Text that is no number, is not positive or is too large
  // for a double turns limiting off, shown as kInf with a burst of 0.
  const Case cases[] = {
      {"30", 0.66 * 30, 9},     {"0", Limiter::kInf, 0},     {"abc", Limiter::kInf, 0}, {"", Limiter::kInf, 0},
      {"-5", Limiter::kInf, 0}, {"1e999", Limiter::kInf, 0}, {"3", 0.66 * 3, 1},  // a burst below one would refuse
                                                                                  // every request
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> h;
    // The empty case sends no header at all instead of an empty one.
    if (*c.limit) h["X-RateLimit-Limit"] = c.limit;
    auto t = std::make_shared<PingTransport>(h);
    Config cfg = FakeConfig(t);
    auto [cl, err] = NewClient(&cfg);
    ASSERT_FALSE(err) << c.limit;
    EXPECT_DOUBLE_EQ(cl->limiter().Limit(), c.rate) << c.limit;
    EXPECT_EQ(cl->limiter().Burst(), c.burst) << c.limit;
  }
}

TEST(RateLimitBackoff, ResetHeader) {
  struct Case {
    const char* reset;
    base::Duration lo, hi;
  };
  // The jitter spans 400 - 100 = 300 ms, so "2.5" seconds gives 2500 to 2800 ms. "0.05" is 50 ms,
  // below the minimum, and "soon" is no number; both fall back to 100 to 400 ms.
  const Case cases[] = {
      {"2.5", 2500 * base::kMillisecond, 2800 * base::kMillisecond},
      {"0.05", 100 * base::kMillisecond, 400 * base::kMillisecond},
      {"soon", 100 * base::kMillisecond, 400 * base::kMillisecond},
  };
  for (const auto& c : cases) {
    cleanhttp::Response r;
    r.status_code = 429;
    r.header.Set("X-RateLimit-Reset", c.reset);
    // The jitter is random, so each case is drawn several times.
    for (int i = 0; i < 20; ++i) {
      base::Duration d = rateLimitBackoff(100 * base::kMillisecond, 400 * base::kMillisecond, &r);
      EXPECT_GE(d, c.lo) << c.reset;
      // Strictly less, because the random fraction never reaches 1.
      EXPECT_LT(d, c.hi) << c.reset;
    }
  }
}

// A loopback service that records the last request.
struct Service {
  LoopbackServer s;
  // The handlers run on the server's threads, so the lock covers the writing of the record.
  std::mutex mu;
  std::string method, target, body, auth, accept, content_type;
  std::string answer = R"({"data":null})";
  int status = 200;

  Service() {
    // Registered before the catch-all, since the first matching handler wins. The ping therefore
    // leaves no trace in the record, and an empty target means that no request followed it.
    s.server().Get("/api/v2/ping", [](const httplib::Request&, httplib::Response& w) {
      w.set_header("ZNP-AppName", "Private");
      w.status = 204;
    });
    auto record = [this](const httplib::Request& r, httplib::Response& w) {
      std::lock_guard<std::mutex> lock(mu);
      method = r.method;
      // The target is the undecoded path with its query, so tests can compare the escaping
      // exactly.
      target = r.target;
      body = r.body;
      auth = r.get_header_value("Authorization");
      accept = r.get_header_value("Accept");
      content_type = r.get_header_value("Content-Type");
      w.status = status;
      if (status != 304) w.set_content(answer, "application/vnd.api+json");  // a 304 has no body
    };
    s.server().Get(".*", record);
    s.server().Delete(".*", record);
    s.server().Post(".*", record);
    s.server().Put(".*", record);
    s.Start();
  }
};

// Makes a client with the token "secret" that talks to the loopback service. The service must
// outlive the client's requests.
std::unique_ptr<Client> ClientFor(Service& svc) {
  Config cfg;
  cfg.Address = svc.s.Origin();
  cfg.Token = "secret";
  auto [c, err] = NewClient(&cfg);
  EXPECT_FALSE(err) << err.Message();
  // The explicit move is needed: `c` is a structured binding, which is not moved on return by
  // itself, and a unique_ptr cannot be copied.
  return std::move(c);
}

// Sample list options: the embedded ListOptions adds its paging fields at the same level, and
// omitempty leaves unset fields out of the query.
struct ListOpts {
  ListOptions list;
  std::vector<std::string> Include;
  std::string Names;
  std::string Search;
  ZN_FIELDS(ListOpts, ZN_EMBED(list, ""), ZN_FIELD(Include, "url:\"include,omitempty\""),
            ZN_FIELD(Names, "url:\"filter[names],omitempty\""), ZN_FIELD(Search, "url:\"q,omitempty\""))
};

TEST(Request, QueryAndHeaders) {
  Service svc;
  auto c = ClientFor(svc);
  EXPECT_TRUE(c->IsEnterprise());
  ListOpts o;
  o.list.PageSize = 10;
  o.Include = {"a", "b"};
  o.Names = "x y";
  o.Search = "old";
  // Has the same name as the Search field, to show which of the two values is sent.
  QueryValues extra{{"q", {"new"}}};
  auto [req, err] = c->NewRequestWithAdditionalQueryParams("GET", "organizations?b=1", base::ConstRef::To(o), &extra);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_FALSE(req.Do(base::Background()));
  // The path's own query stays in front and the rest follows sorted by name. The extra q replaces
  // "old", the two includes are joined by an escaped comma, and the space becomes a plus sign.
  EXPECT_EQ(svc.target, "/api/v2/organizations?b=1&filter%5Bnames%5D=x+y&include=a%2Cb&page%5Bsize%5D=10&q=new");
  EXPECT_EQ(svc.auth, "Bearer secret");
  EXPECT_EQ(svc.accept, "application/vnd.api+json");

  // A query written into a DELETE path survives, and the request has a content type although its
  // body is empty.
  auto [del, derr] = c->NewRequest("DELETE", "stacks/x?force=true");
  ASSERT_FALSE(derr);
  ASSERT_FALSE(del.Do(base::Background()));
  EXPECT_EQ(svc.method, "DELETE");
  EXPECT_EQ(svc.target, "/api/v2/stacks/x?force=true");
  EXPECT_EQ(svc.body, "");
  EXPECT_EQ(svc.content_type, "application/vnd.api+json");
}

// The token may go only to the scheme, host and port of the configured address. A second loopback
// server stands for a foreign host.
TEST(Request, TokenOnlyToOwnOrigin) {
  Service own, other;
  auto c = ClientFor(own);
  struct Case {
    std::string url;
    Service* svc;
    std::string auth;
  };
  const Case cases[] = {
      {own.s.URL("/download"), &own, "Bearer secret"},
      {other.s.URL("/download"), &other, ""},
      {"http://localhost:" + std::to_string(own.s.port()) + "/download", &own, ""},  // another host name
  };
  for (const auto& tc : cases) {
    auto [req, err] = c->NewRequest("GET", tc.url);
    ASSERT_FALSE(err) << tc.url;
    ASSERT_FALSE(req.DoJSON(base::Background())) << tc.url;
    EXPECT_EQ(tc.svc->auth, tc.auth) << tc.url;
  }
  // Foreign uploads never carry the token.
  ASSERT_FALSE(c->doForeignPUTRequest(base::Background(), own.s.URL("/upload"), std::string("bytes")));
  // The upload went to the client's own origin and still carried no Authorization.
  EXPECT_EQ(own.auth, "");
  EXPECT_EQ(own.body, "bytes");
}

// The primary tag names the JSON:API type that an answer must have to be decoded into the model.
struct Org {
  std::string ID;
  std::string Name;
  ZN_FIELDS(Org, ZN_FIELD(ID, "jsonapi:\"primary,organizations\""), ZN_FIELD(Name, "jsonapi:\"attr,name\""))
};
struct Workspace {
  std::string ID;
  ZN_FIELDS(Workspace, ZN_FIELD(ID, "jsonapi:\"primary,workspaces\""))
};
// The list model takes the document's data into Items and the paging meta into Pagination. The
// member shares its type's name, hence the zne:: qualifier.
struct OrgList {
  std::shared_ptr<zne::Pagination> Pagination;
  std::vector<std::shared_ptr<Org>> Items;
  ZN_FIELDS(OrgList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
};
// Uses json tags in place of jsonapi ones, which makes it a plain JSON body or answer.
struct PlainBody {
  std::string Name;
  ZN_FIELDS(PlainBody, ZN_FIELD(Name, "json:\"name\""))
};

// Sends one request object repeatedly while the service's answer changes, so it also shows that a
// ClientRequest can be used again.
TEST(Request, Responses) {
  Service svc;
  auto c = ClientFor(svc);
  svc.answer = R"({"data":{"type":"organizations","id":"o1"}})";
  auto [req, err] = c->NewRequest("GET", "workspaces/w");
  ASSERT_FALSE(err);
  // A model of another type than the answer: the mismatch must be an error and not a half-filled
  // record.
  Workspace w;
  EXPECT_EQ(req.Do(base::Background(), &w).Message(),
            "Trying to Unmarshal an object of type \"organizations\", but \"workspaces\" does not match");

  svc.answer = R"({"data":[{"type":"organizations","id":"o1","attributes":{"name":"a"}}]})";
  OrgList list;
  ASSERT_FALSE(req.Do(base::Background(), &list));
  ASSERT_EQ(list.Items.size(), 1u);
  EXPECT_EQ(list.Items[0]->Name, "a");
  ASSERT_TRUE(list.Pagination);  // no meta: zeros, not none
  EXPECT_EQ(list.Pagination->TotalCount, 0);

  svc.answer = R"({"data":[],"meta":{"pagination":{"current-page":2,"total-count":31}}})";
  ASSERT_FALSE(req.Do(base::Background(), &list));
  // The list still held one item from the answer before; decoding replaces the items and does not
  // append to them.
  EXPECT_TRUE(list.Items.empty());
  EXPECT_EQ(list.Pagination->CurrentPage, 2);
  EXPECT_EQ(list.Pagination->TotalCount, 31);

  // A plain-JSON body keeps the JSON:API content type.
  PlainBody b{"n"};
  auto [post, perr] = c->NewRequest("POST", "stacks", base::ConstRef::To(b));
  ASSERT_FALSE(perr);
  ASSERT_FALSE(post.Do(base::Background()));
  EXPECT_EQ(svc.body, R"({"name":"n"})");
  EXPECT_EQ(svc.content_type, "application/vnd.api+json");

  // A writer model on an error status gets nothing.
  svc.status = 404;
  cleanhttp::Buffer sink;
  // The request fails because of the 404, and the error body must not reach the caller's writer.
  EXPECT_TRUE(req.Do(base::Background(), &sink));
  EXPECT_EQ(sink.Len(), 0);
}

TEST(Request, RetriesRateLimitedAnswer) {
  LoopbackServer s;
  std::atomic<int> calls{0};
  s.server().Get("/api/v2/ping", [](const httplib::Request&, httplib::Response& w) { w.status = 204; });
  s.server().Get("/api/v2/orgs", [&](const httplib::Request&, httplib::Response& w) {
    // Only the first call is refused, so exactly one retry is needed.
    if (calls++ == 0) {
      w.status = 429;
      // Asks for 50 ms, less than the client's minimum of 100 ms. The elapsed time checked below
      // must therefore be at least 100 ms.
      w.set_header("X-RateLimit-Reset", "0.05");
      return;
    }
    w.set_content(R"({"data":{"type":"organizations","id":"o1"}})", "application/vnd.api+json");
  });
  s.Start();
  std::vector<int> attempts;
  Config cfg;
  cfg.Address = s.Origin();
  cfg.Token = "t";
  // RetryServerErrors is left off: a 429 is retried without it. The hook records one entry per
  // wait.
  cfg.RetryLogHook = [&](int attempt, const cleanhttp::Response* r) {
    attempts.push_back(attempt);
    EXPECT_TRUE(r != nullptr && r->status_code == 429);
  };
  auto [c, err] = NewClient(&cfg);
  ASSERT_FALSE(err);
  auto [req, rerr] = c->NewRequest("GET", "orgs");
  ASSERT_FALSE(rerr);
  Org o;
  auto start = base::Now();
  ASSERT_FALSE(req.Do(base::Background(), &o));
  EXPECT_GE(base::Since(start), 100 * base::kMillisecond);
  EXPECT_EQ(o.ID, "o1");
  EXPECT_EQ(attempts.size(), 1u);
}

TEST(Request, FailsAtOnceWhenTheServerAsksForALongWait) {
  LoopbackServer s;
  std::atomic<int> calls{0};
  s.server().Get("/api/v2/ping", [](const httplib::Request&, httplib::Response& w) { w.status = 204; });
  s.server().Get("/api/v2/orgs", [&](const httplib::Request&, httplib::Response& w) {
    ++calls;
    w.status = 429;
    // A day in seconds. The request has to fail with that wait named in its message, not sleep
    // through it.
    w.set_header("X-RateLimit-Reset", "86400");
  });
  s.Start();
  Config cfg;
  cfg.Address = s.Origin();
  cfg.Token = "t";
  auto [c, err] = NewClient(&cfg);
  ASSERT_FALSE(err);
  auto [req, rerr] = c->NewRequest("GET", "orgs");
  ASSERT_FALSE(rerr);
  auto start = base::Now();
  base::Error derr = req.Do(base::Background());
  ASSERT_TRUE(derr);
  EXPECT_LT(base::Since(start), 2 * base::kSecond);
  // One call and no retry.
  EXPECT_EQ(calls.load(), 1);
  EXPECT_NE(derr.Message().find("the server asked to wait 24h0m"), std::string::npos) << derr.Message();
}

TEST(Request, UnmendableFailuresAreNotRetriedEvenWithServerErrorRetries) {
  LoopbackServer s;
  std::atomic<int> loop_calls{0}, bad_calls{0};
  s.server().Get("/api/v2/ping", [](const httplib::Request&, httplib::Response& w) { w.status = 204; });
  s.server().Get("/api/v2/loop", [&](const httplib::Request&, httplib::Response& w) {
    ++loop_calls;
    w.status = 302;
    // Points back to itself, so following it never ends.
    w.set_header("Location", "/api/v2/loop");
  });
  s.server().Get("/api/v2/bad", [&](const httplib::Request&, httplib::Response& w) {
    ++bad_calls;
    w.status = 302;
    // The bracket of the IPv6 host is not closed, so the location cannot be parsed.
    w.set_header("Location", "http://[::1");
  });
  s.Start();
  Config cfg;
  cfg.Address = s.Origin();
  cfg.Token = "t";
  // With this on, ordinary transport failures are retried. The counts below then show that these
  // two are singled out as beyond repair.
  cfg.RetryServerErrors = true;
  auto [c, err] = NewClient(&cfg);
  ASSERT_FALSE(err);
  for (const char* path : {"loop", "bad"}) {
    auto [req, rerr] = c->NewRequest("GET", path);
    ASSERT_FALSE(rerr);
    EXPECT_TRUE(req.Do(base::Background())) << path;
  }
  // A second attempt would bring the count to twenty.
  EXPECT_EQ(loop_calls.load(), 10);  // one attempt of ten redirects
  EXPECT_EQ(bad_calls.load(), 1);
}

// An answer past the limit kept fails with its own error after one
// attempt, even by a client that retries transport failures and server
// errors; a download has its own, larger, limit.
TEST(Request, AnswersPastTheLimitAreRefusedOnce) {
  constexpr size_t kMiB = size_t{1} << 20;
  std::string bomb;  // about 1 MB of gzip that unpacks to 1 GiB
  const std::string member = cleanhttp::testing::Gzip(std::string(kMiB, '\0'));
  // Gzip members placed one after another form one valid stream, so 1024 copies of a packed 1 MiB
  // block unpack to 1 GiB.
  for (int i = 0; i < 1024; ++i) bomb += member;
  // Past the document limit, within the download one.
  const std::string large((kMaxDocumentBytes + (1 << 20)), ' ');
  // Guards the fixture: if the two limits moved closer together, the download at the end would
  // fail for the wrong reason.
  ASSERT_LT(large.size(), static_cast<size_t>(kMaxDownloadBytes));

  LoopbackServer s;
  std::atomic<int> bomb_calls{0}, large_calls{0};
  s.server().Get("/api/v2/ping", [](const httplib::Request&, httplib::Response& w) { w.status = 204; });
  s.server().Get("/api/v2/bomb", [&](const httplib::Request&, httplib::Response& w) {
    ++bomb_calls;
    w.set_header("Content-Encoding", "gzip");
    w.set_content(bomb, "application/octet-stream");  // a type the server would not compress again
  });
  s.server().Get("/api/v2/large", [&](const httplib::Request&, httplib::Response& w) {
    ++large_calls;
    w.set_content(large, "application/octet-stream");
  });
  s.Start();
  Config cfg;
  cfg.Address = s.Origin();
  cfg.Token = "t";
  cfg.RetryServerErrors = true;
  auto [c, err] = NewClient(&cfg);
  ASSERT_FALSE(err) << err.Message();

  for (const char* path : {"bomb", "large"}) {
    auto [req, rerr] = c->NewRequest("GET", path);
    ASSERT_FALSE(rerr);
    Org doc;
    base::Error derr = req.Do(base::Background(), &doc);
    ASSERT_TRUE(derr) << path;
    EXPECT_NE(derr.Message().find("answer too large: more than 64 MiB"), std::string::npos) << derr.Message();
    // The failure carries a kind that callers can test without reading the message.
    EXPECT_EQ(cleanhttp::TransportFailureOf(derr), cleanhttp::TransportFailure::kTooLarge) << path;
  }
  EXPECT_EQ(bomb_calls.load(), 1);
  // Checked before the download below, which calls the same handler again.
  EXPECT_EQ(large_calls.load(), 1);

  // The very answer refused as a document is accepted here in full, because a download has the
  // larger limit.
  auto [state, serr] = c->StateVersions->Download(base::Background(), s.URL("/api/v2/large"));
  ASSERT_FALSE(serr) << serr.Message();
  EXPECT_EQ(state.size(), large.size());
}

// A ZNE_TIMEOUT that is not a positive duration is named in a warning and
// the default bound holds; a good one is taken.
TEST(DefaultConfig, ExchangeTimeoutSetting) {
  const std::string kDefault = "the default of 5m0s holds";
  struct Case {
    const char* text;
    base::Duration want;
    const char* warned;  // how the value is quoted, or none
  };
  // Only a positive duration in the exact spelling is taken: outer spaces, a capital unit, a bare
  // 0 and a negative value are each refused. The quoted form escapes the newline, so a warning
  // stays on one line.
  const Case cases[] = {
      {"", 5 * base::kMinute, nullptr},
      {"90s", 90 * base::kSecond, nullptr},
      {"10m", 10 * base::kMinute, nullptr},
      {"1h30m", 90 * base::kMinute, nullptr},
      {"abc", 5 * base::kMinute, "\"abc\""},
      {"0", 5 * base::kMinute, "\"0\""},
      {"-5s", 5 * base::kMinute, "\"-5s\""},
      {" 2s", 5 * base::kMinute, "\" 2s\""},
      {"2S", 5 * base::kMinute, "\"2S\""},
      {"2s\n", 5 * base::kMinute, "\"2s\\n\""},
      // The largest duration there is, and the first text past it.
      {"9223372036854775807ns", base::Duration(std::numeric_limits<int64_t>::max()), nullptr},
      {"2562048h", 5 * base::kMinute, "\"2562048h\""},
  };
  for (const auto& c : cases) {
    TimeoutSetting t = ExchangeTimeoutFrom(c.text);
    EXPECT_EQ(t.timeout, c.want) << c.text;
    if (c.warned == nullptr) {
      EXPECT_EQ(t.warning, "") << c.text;
      continue;
    }
    EXPECT_EQ(t.warning, std::string("ignoring ZNE_TIMEOUT ") + c.warned +
                             ": not a positive duration such as \"90s\" or \"10m\"; " + kDefault);
  }

  // Through the environment: taken, or warned once however many clients
  // are configured, to the sink and never on standard error; a warning
  // raised before a sink is set waits for it.
  std::vector<std::string> warned;
  {
    // Scoped to the block, so the good value is gone before the bad ones are tried.
    base::ScopedEnv env("ZNE_TIMEOUT", "90s");
    ::testing::internal::CaptureStderr();
    Config cfg = DefaultConfig();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cfg.HTTPClient->timeout(), 90 * base::kSecond);
  }
  const std::string kWarned2S =
      "ignoring ZNE_TIMEOUT \"2S\": not a positive duration such as \"90s\" or \"10m\"; " + kDefault;
  const std::string kWarnedBefore =
      "ignoring ZNE_TIMEOUT \"3S\": not a positive duration such as \"90s\" or \"10m\"; " + kDefault;
  ::testing::internal::CaptureStderr();
  {
    // Raised while no sink is set. It uses another value than the later part, so the two warnings
    // can be told apart.
    base::ScopedEnv env("ZNE_TIMEOUT", "3S");
    (void)DefaultConfig();
  }
  // Setting the sink delivers the waiting warning at once. The sink refers to a local vector, so
  // it is taken away again before the test returns.
  base::SetWarningSink([&warned](const std::string& text) { warned.push_back(text); });
  EXPECT_EQ(warned, std::vector<std::string>{kWarnedBefore});
  base::ScopedEnv env("ZNE_TIMEOUT", "2S");
  Config first = DefaultConfig();
  // The same bad value a second time must not add a second warning.
  Config second = DefaultConfig();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(warned, (std::vector<std::string>{kWarnedBefore, kWarned2S}));
  (void)base::SetWarningSink(nullptr);
  (void)DefaultConfig();
  // The configuration made after the sink was removed has added nothing to the list.
  EXPECT_EQ(warned.size(), 2U);
  EXPECT_EQ(first.HTTPClient->timeout(), 5 * base::kMinute);
  EXPECT_EQ(second.HTTPClient->timeout(), 5 * base::kMinute);
}

// The largest timeout bounds an exchange as one far beyond any run would:
// requests go out and their answers are read. Added to the clock without
// care, it would wrap to a deadline long past and fail every request at
// once.
TEST(DefaultConfig, TheLargestTimeoutLetsRequestsThrough) {
  LoopbackServer s;
  s.server().Get("/api/v2/ping", [](const httplib::Request&, httplib::Response& w) { w.status = 204; });
  s.server().Get("/api/v2/organizations/acme", [](const httplib::Request&, httplib::Response& w) {
    w.set_content(R"({"data":{"id":"acme","type":"organizations","attributes":{"name":"acme"}}})",
                  "application/vnd.api+json");
  });
  s.Start();
  // The largest int64 of nanoseconds and the largest whole number of seconds below it, 9223372036.
  for (const char* text : {"9223372036854775807ns", "2562047h47m16s"}) {
    base::ScopedEnv env("ZNE_TIMEOUT", text);
    Config cfg = DefaultConfig();
    cfg.Address = s.Origin();
    cfg.Token = "t";
    // Construction already sends the ping, so a wrapped deadline would show here before the read
    // is tried.
    auto [c, err] = NewClient(&cfg);
    ASSERT_FALSE(err) << text << ": " << err.Message();
    auto [org, oerr] = c->Organizations->Read(base::Background(), "acme");
    ASSERT_FALSE(oerr) << text << ": " << oerr.Message();
    EXPECT_EQ(org->Name, "acme") << text;
  }
}

TEST(Request, PlainAndRawAnswers) {
  Service svc;
  auto c = ClientFor(svc);
  // The leading slash makes the path absolute: the recorded target lacks the /api/v2 base.
  auto [req, err] = c->NewRequest("GET", "/api/meta/ip-ranges");
  ASSERT_FALSE(err);
  struct Case {
    int status;
    std::string want_err;
    std::string want_name;  // the model after DoJSON
    bool raw_body;
  };
  // Only a 200 fills the model and yields a raw body. A 304 counts as success but brings neither,
  // so a caller of DoRaw has to check the pointer even without an error.
  const Case cases[] = {
      {200, "", "new", true},
      {304, "", "old", false},  // not modified: the model stays
      {404, "error HTTP response: 404", "old", false},
      {500, "error HTTP response: 500", "old", false},
  };
  svc.answer = R"({"name":"new"})";
  for (const auto& tc : cases) {
    svc.status = tc.status;
    // Made anew for each status, so "old" afterwards means that the answer did not touch it.
    PlainBody b{"old"};
    // A base::Error that holds no error gives "<nil>" as its message.
    EXPECT_EQ(req.DoJSON(base::Background(), &b).Message(), tc.want_err.empty() ? "<nil>" : tc.want_err) << tc.status;
    EXPECT_EQ(b.Name, tc.want_name) << tc.status;
    EXPECT_EQ(svc.target, "/api/meta/ip-ranges");
    auto [body, rerr] = req.DoRaw(base::Background());
    EXPECT_EQ(rerr.Message(), tc.want_err.empty() ? "<nil>" : tc.want_err) << tc.status;
    EXPECT_EQ(body != nullptr, tc.raw_body) << tc.status;
    if (body) {
      EXPECT_EQ(cleanhttp::ReadAll(*body).value, svc.answer);
      // The raw body is handed over open, and the caller closes it after reading.
      EXPECT_FALSE(cleanhttp::CloseIfCloser(body.get()));
    }
  }
}

TEST(Request, EndedContextSendsNothing) {
  Service svc;
  auto c = ClientFor(svc);
  auto [req, err] = c->NewRequest("GET", "orgs/x");
  ASSERT_FALSE(err);
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Cancelled before the request is sent. The call must return the context's own error, and the
  // empty target shows that nothing reached the server.
  cancel();
  EXPECT_EQ(req.Do(ctx), base::ContextCanceled);
  EXPECT_EQ(svc.target, "");
}

TEST(Limiter, Waits) {
  Limiter l(20, 1);  // one token every 50 ms
  // Uses up the one token of the burst, so the next call has to wait for a new one.
  ASSERT_FALSE(l.Wait(base::Background()));
  auto start = base::Now();
  ASSERT_FALSE(l.Wait(base::Background()));
  // A token takes 50 ms; the lower bound of 40 leaves room for timer slack.
  EXPECT_GE(base::Since(start), 40 * base::kMillisecond);
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(5));
  // The next token is further away than the 5 ms deadline, so Wait refuses instead of sleeping
  // until the context ends.
  EXPECT_EQ(l.Wait(ctx).Message(), "rate: Wait(n=1) would exceed context deadline");
  cancel();
  // An infinite rate lets a request through even with a burst of 0, the pair configureLimiter uses
  // for no limit.
  EXPECT_FALSE(Limiter(Limiter::kInf, 0).Wait(base::Background()));
}

TEST(Request, BodyErrors) {
  int n = 0;
  // A bare int is no body the API can take. The second argument is the product token, which opens
  // the message.
  EXPECT_EQ(serializeRequestBody(base::ConstRef::To(n), "zne/9.9").err.Message(),
            std::string("zne/9.9 bug: DELETE/PATCH/POST body must be nil, ptr, or ptr slice"));
  // Mixes the two tag styles in one struct, which leaves it open whether the body is plain JSON or
  // JSON:API, so it is refused.
  struct Mixed {
    std::string a, b;
    ZN_FIELDS(Mixed, ZN_FIELD(a, "json:\"a\""), ZN_FIELD(b, "jsonapi:\"attr,b\""))
  };
  Mixed m;
  EXPECT_EQ(serializeRequestBody(base::ConstRef::To(m), "zne/9.9").err.Message(),
            std::string("zne/9.9 bug: struct can't use both json and jsonapi attributes"));
}

}  // namespace
}  // namespace zne
