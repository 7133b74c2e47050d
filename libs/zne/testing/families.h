// Test support for the resource families: a loopback service that records
// what each operation sends, and a fixture with a client pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libs/base/json/json.h"
#include "libs/cleanhttp/testing/loopback_server.h"
#include "libs/zne/errors.h"
#include "libs/zne/zne.h"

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

// `format` with its first "%s" replaced by `v`.
inline std::string fill(std::string format, const std::string& v) {
  size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, v);
  return format;
}

// The request's body as a document.
inline base::json::Value Doc(const Seen& s) {
  auto [v, err] = base::json::Parse(s.body);
  EXPECT_FALSE(err) << s.body;
  return v;
}

// A copy of `v` with every object's members sorted by key, so that expected
// texts need not follow the encoder's member order.
inline base::json::Value Sorted(base::json::Value v) {
  if (v.IsArray()) {
    for (auto& item : v.Items()) item = Sorted(std::move(item));
  } else if (v.IsObject()) {
    auto& members = v.Members();
    for (auto& m : members) m.value = Sorted(std::move(m.value));
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.key < b.key; });
  }
  return v;
}

// The encoded value at `path` of `doc` ("<absent>" when there is none), in
// the encoder's member order or sorted.
inline std::string At(const base::json::Value& doc, const char* path) {
  const base::json::Value* v = base::json::Get(doc, path);
  return v == nullptr ? "<absent>" : base::json::Encode(*v);
}
inline std::string AtSorted(const base::json::Value& doc, const char* path) {
  const base::json::Value* v = base::json::Get(doc, path);
  return v == nullptr ? "<absent>" : base::json::Encode(Sorted(*v));
}

// One operation that takes an identifier: the message of a refused one and
// the path it is sent to ("%s" stands for the escaped identifier).
struct IDCase {
  const char* name;
  std::function<base::Error(Client&, const std::string& id)> call;
  std::string message;
  std::string path;
};

// Every case refuses "", "a/b", "a b", "." and ".." without a request, and
// sends `probe` escaped as `escaped` in its path.
inline void ExpectIdentifiersCheckedThenEscaped(Client& client, FamilyService& svc, const std::vector<IDCase>& cases,
                                                const std::string& probe, const std::string& escaped) {
  for (const auto& tc : cases) {
    for (std::string bad : {"", "a/b", "a b", ".", ".."}) {
      EXPECT_EQ(tc.call(client, bad).Message(), tc.message) << tc.name << " '" << bad << "'";
    }
    EXPECT_TRUE(svc.Take().empty()) << tc.name << ": a refused identifier sent a request";
    EXPECT_EQ(tc.call(client, probe), ErrStatusNotFound) << tc.name;
    auto seen = svc.Take();
    ASSERT_EQ(seen.size(), 1u) << tc.name;
    EXPECT_EQ(seen[0].path, fill(tc.path, escaped)) << tc.name;
  }
}

}  // namespace zne::familytest
