// Test support for the resource families: a loopback service that records
// what each operation sends, and a fixture with a client pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libs/cleanhttp/testing/loopback_server.h"
#include "libs/zne/client.h"

namespace zne::familytest {

using cleanhttp::testing::LoopbackServer;

struct Seen {
  std::string method, path, query, body, auth, user_agent;
  httplib::Headers headers;
};

// A loopback service that records every request but the ping and answers
// through `answer` (by default 404 with no document).
class FamilyService {
 public:
  using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

  FamilyService() {
    s_.server().Get("/api/v2/ping", [](const httplib::Request&, httplib::Response& w) { w.status = 204; });
    auto record = [this](const httplib::Request& r, httplib::Response& w) {
      std::lock_guard<std::mutex> lock(mu_);
      std::string target = r.target;
      size_t q = target.find('?');
      seen_.push_back({r.method, target.substr(0, q), q == std::string::npos ? "" : target.substr(q + 1), r.body,
                       r.get_header_value("Authorization"), r.get_header_value("User-Agent"), r.headers});
      if (answer_) {
        answer_(r, w);
      } else {
        w.status = 404;
      }
    };
    s_.server().Get(".*", record);
    s_.server().Post(".*", record);
    s_.server().Patch(".*", record);
    s_.server().Delete(".*", record);
    s_.server().Put(".*", record);
    s_.Start();
  }

  void Reply(Answer a) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = std::move(a);
  }
  // Answers every request with `status` and `doc`.
  void Reply(int status, std::string doc) {
    Reply([status, doc](const httplib::Request&, httplib::Response& w) {
      w.status = status;
      if (!doc.empty()) w.set_content(doc, "application/vnd.api+json");
    });
  }
  std::vector<Seen> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(seen_, {});
  }
  std::string URL(const std::string& path) const { return s_.URL(path); }
  std::string Origin() const { return s_.Origin(); }

 private:
  LoopbackServer s_;
  std::mutex mu_;
  std::vector<Seen> seen_;
  Answer answer_;
};

class Families : public ::testing::Test {
 protected:
  void SetUp() override {
    Config cfg;
    cfg.Address = svc.Origin();
    cfg.Token = "secret";
    cfg.Version = "2.0.0-beta3";
    auto [c, err] = NewClient(&cfg);
    ASSERT_FALSE(err) << err.Message();
    client = std::move(c);
  }
  base::Context ctx = base::Background();
  FamilyService svc;
  std::unique_ptr<Client> client;
};

}  // namespace zne::familytest
