/*
 * Checks how an HTTP answer is turned into a base::Error. Resp wraps a code, a body and a request
 * path into an answer, Doc writes the error document that can go into the body, and two tables
 * pass the result to checkResponseCode. The first table compares message texts; the second
 * compares fixed error values, where the request path and the details choose among several errors
 * for code 409. The last test needs no answer and hands message texts straight to
 * IsDataRetentionTypeMismatch.
 */
#include "libs/zne/errors.h"

#include <gtest/gtest.h>

#include "libs/zne/internal.h"

namespace zne {
namespace {

// The status line is code plus standard text, so 409 gives "409 Conflict", the message expected
// when the body holds no usable errors.
cleanhttp::Response Resp(int code, std::string body, const std::string& path = "/api/v2/x") {
  cleanhttp::Response r;
  r.status_code = code;
  r.status = std::to_string(code) + " " + std::string(cleanhttp::StatusText(code));
  r.body = std::make_shared<cleanhttp::BytesReader>(std::move(body));
  auto req = std::make_shared<cleanhttp::Request>();
  req->url.scheme = "https";
  req->url.host = "h";
  req->url.path = path;
  r.request = req;
  return r;
}

// Titles and details are pasted in without JSON escaping, so a quote or backslash in an argument
// would break the document.
std::string Doc(std::initializer_list<std::pair<const char*, const char*>> errs) {
  std::string s = R"({"errors":[)";
  bool first = true;
  for (const auto& [title, detail] : errs) {
    if (!first) s += ",";
    first = false;
    s += std::string(R"({"status":"x","title":")") + title + R"(","detail":")" + detail + R"("})";
  }
  return s + "]}";
}

TEST(CheckResponseCodeTest, ServiceTextsAndStatusText) {
  struct Case {
    const char* name;
    int code;
    std::string body;
    std::string want;  // empty: no error
  };
  // An entry with a detail reads as title, blank line, detail; with an empty detail the title
  // stands alone. So {A, ""} and {B, "b"} give "A\nB\n\nb".
  const Case cases[] = {
      {"success", 200, "", ""},
      {"redirect-range", 304, "", ""},
      {"title and detail", 422, Doc({{"T", "D"}}), "T\n\nD"},
      {"two objects", 422, Doc({{"A", ""}, {"B", "b"}}), "A\nB\n\nb"},
      {"title alone", 500, Doc({{"Only", ""}}), "Only"},
      {"not JSON", 500, "<html>oops</html>", "500 Internal Server Error"},
      {"empty list", 503, R"({"errors":[]})", "503 Service Unavailable"},
      {"not a list", 502, R"({"errors":"x"})", "502 Bad Gateway"},
      {"null entry", 500, R"({"errors":[null]})", "500 Internal Server Error"},
      {"400 plain", 400, Doc({{"bad", "x"}}), "bad\n\nx"},
      {"400 unreadable", 400, "", "400 Bad Request"},
      {"409 elsewhere", 409, Doc({{"conflict", "is locked by Run"}}), "conflict\n\nis locked by Run"},
  };
  for (const auto& c : cases) {
    auto err = checkResponseCode(Resp(c.code, c.body));
    // No error is mapped to the empty string, so one comparison covers both outcomes.
    EXPECT_EQ(err ? err.Message() : "", c.want) << c.name;
  }
}

TEST(CheckResponseCodeTest, FixedErrorsByIdentity) {
  struct Case {
    const char* name;
    int code;
    std::string body;
    std::string path;
    base::Error want;
  };
  // The bodies "not read" are no JSON: 401 and 404 are settled by the code alone. For unlock, the
  // order of the entries does not matter: Run wins over Team, and Team over User, even when listed
  // later.
  const Case cases[] = {
      {"401", 401, "not read", "/x", ErrStatusUnauthorized},
      {"404", 404, "not read", "/x", ErrStatusNotFound},
      {"include", 400, Doc({{"Invalid", "bad include parameter: x"}}), "/x", ErrInvalidIncludeValue},
      {"lock", 409, "", "/w/actions/lock", ErrWorkspaceLocked},
      {"by team wins over user", 409, Doc({{"c", "is locked by User"}, {"c", "is locked by Team"}}),
       "/w/actions/unlock", ErrWorkspaceLockedByTeam},
      {"by run first", 409, Doc({{"c", "is locked by Team"}, {"c", "is locked by Run"}}), "/w/actions/unlock",
       ErrWorkspaceLockedByRun},
      {"by user", 409, Doc({{"c", "is locked by User"}}), "/w/actions/unlock", ErrWorkspaceLockedByUser},
      {"unlocked", 409, Doc({{"c", "nothing"}}), "/w/actions/unlock", ErrWorkspaceNotLocked},
      {"force-unlock", 409, "", "/w/actions/force-unlock", ErrWorkspaceNotLocked},
      {"safe delete locked", 409, Doc({{"c", "it is locked"}}), "/w/actions/safe-delete",
       ErrWorkspaceLockedCannotDelete},
      {"safe delete processing", 409, Doc({{"c", "being processed"}}), "/w/actions/safe-delete",
       ErrWorkspaceStillProcessing},
      {"safe delete managing", 409, Doc({{"c", "resources"}}), "/w/actions/safe-delete",
       ErrWorkspaceNotSafeToDelete},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkResponseCode(Resp(c.code, c.body, c.path)), c.want) << c.name;
  }
  // An unlock answer that is no error document reports the status text.
  EXPECT_EQ(checkResponseCode(Resp(409, "x", "/w/actions/unlock")).Message(), "409 Conflict");
}

TEST(ErrorValuesTest, DataRetentionTypeMismatch) {
  EXPECT_TRUE(IsDataRetentionTypeMismatch(
      "Trying to Unmarshal an object of type \"data-retention-policy-deletes\", but \"data-retention-policies\" "
      "does not match"));
  // The same opening with an empty type name and no "does not match" is not enough.
  EXPECT_FALSE(IsDataRetentionTypeMismatch("Trying to Unmarshal an object of type \"\", but"));
}

}  // namespace
}  // namespace zne
