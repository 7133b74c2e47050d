/*
 * Runs DoRequest against a loopback server, with a client whose retry waits are a few
 * milliseconds. The cases cover the outcomes a caller must tell apart: retries that run out, a
 * reply with an error status, and a request that cannot be built. Handlers are registered before
 * Start and record what reached the server.
 */
#include "util/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>

#include "libs/cleanhttp/testing/loopback_server.h"

namespace net {
namespace {

using cleanhttp::testing::LoopbackServer;

std::shared_ptr<HttpClient> QuickClient() {
  return NewHttpClientWithRetryConfig(5 * base::kSecond, 3, 10 * base::kMillisecond, 40 * base::kMillisecond);
}

TEST(DoRequestTest, RetriesServerErrorsThenGivesUpInsideRequestFailed) {
  LoopbackServer s;
  // Atomic because the handler runs on a server thread while the test reads the count.
  std::atomic<int> calls{0};
  s.server().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
    ++calls;
    res.status = 500;
  });
  s.Start();
  auto [reply, err] = QuickClient()->DoRequest(base::Background(), "GET", s.URL("/x"), {}, nullptr);
  ASSERT_TRUE(err);
  // One first attempt plus the 3 retries set in QuickClient.
  EXPECT_EQ(calls.load(), 4);
  // A failed send returns no reply, so the status keeps its default 0.
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(err.Message().rfind("request failed: ", 0), 0u) << err.Message();
  EXPECT_NE(err.Message().find("giving up after 4 attempt(s)"), std::string::npos) << err.Message();
}

TEST(DoRequestTest, AnyOtherStatusIsAResultWithBodyAndHeaders) {
  LoopbackServer s;
  std::string seen_accept, seen_auth;
  s.server().Get("/r", [&](const httplib::Request& req, httplib::Response& res) {
    seen_accept = req.get_header_value("Accept");
    seen_auth = req.get_header_value("Authorization");
    res.status = 401;
    res.set_header("X-Credential-Type", "repo_access_token");
    res.set_content("{\"error\":1}", "application/json");
  });
  s.Start();
  auto [reply, err] = QuickClient()->DoRequest(base::Background(), "GET", s.URL("/r"),
                                               {{"accept", "application/json"}, {"Authorization", "Bearer t"}},
                                               nullptr);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, "{\"error\":1}");
  EXPECT_EQ(reply.headers.Get("X-Credential-Type"), "repo_access_token");
  EXPECT_EQ(seen_accept, "application/json");
  EXPECT_EQ(seen_auth, "Bearer t");
}

// The space makes the method invalid, so building the request fails and the host in the address is
// never contacted.
TEST(DoRequestTest, BadMethodIsACreateError) {
  auto [reply, err] = QuickClient()->DoRequest(base::Background(), "BAD METHOD", "https://h/", {}, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("failed to create request: ", 0), 0u) << err.Message();
}

}  // namespace
}  // namespace net
