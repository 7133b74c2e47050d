/*
 * Checks URL parsing, writing, reference resolution, password masking and escaping against literal
 * inputs and expected texts. Most tests walk a table row by row: ParseURL turns the input into a
 * URL or an error, and the result is compared by field, by the text that String or Redacted
 * writes, or by the whole error message. A failing ASSERT leaves the test at that row, while a
 * failing EXPECT lets the later checks go on.
 */
#include "libs/cleanhttp/url.h"

#include <gtest/gtest.h>

namespace cleanhttp {
namespace {

TEST(URLTest, ParseAndWriteBack) {
  struct Case {
    const char* in;
    const char* scheme;
    const char* host;
    const char* path;
    const char* query;
    const char* out;
  };
  // The third row depends on the kept encoded path: its path decodes to "/a/b", whose default
  // encoding would lose the "%2F". In the second row the scheme is lower-cased and the path
  // decoded, while the query keeps its escapes.
  const Case cases[] = {
      {"https://app.example.io/api/v2/", "https", "app.example.io", "/api/v2/", "", "https://app.example.io/api/v2/"},
      {"HTTP://h:8080/a%20b?x=1&y=%2F", "http", "h:8080", "/a b", "x=1&y=%2F", "http://h:8080/a%20b?x=1&y=%2F"},
      {"http://h/a%2Fb", "http", "h", "/a/b", "", "http://h/a%2Fb"},
      {"http://[::1]:80/", "http", "[::1]:80", "/", "", "http://[::1]:80/"},
      {"organizations/o/projects", "", "", "organizations/o/projects", "", "organizations/o/projects"},
      {"app.example.io", "", "", "app.example.io", "", "app.example.io"},
  };
  for (const auto& c : cases) {
    auto [u, err] = ParseURL(c.in);
    ASSERT_FALSE(err) << c.in << ": " << err.Message();
    EXPECT_EQ(u.scheme, c.scheme) << c.in;
    EXPECT_EQ(u.host, c.host) << c.in;
    EXPECT_EQ(u.path, c.path) << c.in;
    EXPECT_EQ(u.raw_query, c.query) << c.in;
    EXPECT_EQ(u.String(), c.out) << c.in;
  }
}

TEST(URLTest, ParseErrors) {
  struct Case {
    const char* in;
    const char* msg;
  };
  const Case cases[] = {
      {"http://h:port/", "parse \"http://h:port/\": invalid port \":port\" after host"},
      {"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"a:b/c:d", ""},  // a scheme "a" and an opaque part
      {":x", "parse \":x\": missing protocol scheme"},
      {"http://h/\nx", "parse \"http://h/\\nx\": net/url: invalid control character in URL"},
  };
  for (const auto& c : cases) {
    auto [u, err] = ParseURL(c.in);
    // An empty message marks a row that must parse without an error.
    if (c.msg[0] == '\0') {
      EXPECT_FALSE(err) << c.in;
    } else {
      ASSERT_TRUE(err) << c.in;
      EXPECT_EQ(err.Message(), c.msg);
    }
  }
}

TEST(URLTest, ResolveReference) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  };
  // A relative path replaces what follows the last "/" of the base path, then dot segments are
  // removed: "../../x" on "/api/v2/" climbs past "v2" and "api" to "/x". An empty reference keeps
  // the base's query, while "?z" replaces it and keeps the path.
  const Case cases[] = {
      {"https://h/api/v2/", "organizations/o/projects", "https://h/api/v2/organizations/o/projects"},
      {"https://h/api/v2/", "/api/registry/x", "https://h/api/registry/x"},
      {"https://h/api/v2/", "https://other/dl?x=1", "https://other/dl?x=1"},
      {"https://h/api/v2/", "stacks/s?force=true", "https://h/api/v2/stacks/s?force=true"},
      {"https://h/api/v2/", "workspaces/..", "https://h/api/v2/"},
      {"https://h/api/v2/", "../../x", "https://h/x"},
      {"http://h/a/b?q=1", "", "http://h/a/b?q=1"},
      {"http://h/a/b", "?z", "http://h/a/b?z"},
      {"http://h/a/b", "//g/x", "http://g/x"},
      {"http://h/a/b/", ".", "http://h/a/b/"},
  };
  for (const auto& c : cases) {
    auto [b, err] = ParseURL(c.base);
    ASSERT_FALSE(err);
    auto [r, rerr] = b.Parse(c.ref);
    ASSERT_FALSE(rerr) << c.ref;
    EXPECT_EQ(r.String(), c.want) << c.base << " + " << c.ref;
  }
}

TEST(URLTest, RedactedHidesOnlyThePassword) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"http://u:secret@h/x", "http://u:xxxxx@h/x"},
      {"http://u@h/x", "http://u@h/x"},
      {"http://h/x", "http://h/x"},
  };
  for (const auto& c : cases) {
    auto [u, err] = ParseURL(c.in);
    ASSERT_FALSE(err);
    EXPECT_EQ(u.Redacted(), c.want);
    // String still writes the password, so only the redacted text hides it.
    EXPECT_EQ(u.String(), c.in);
  }
}

TEST(URLTest, ParseErrorsHideThePassword) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The last "@" ends the user information, so "a@b:PWSECRET@h:x" has the name "a@b" and only the
  // part after its colon is masked.
  const Case cases[] = {
      {"https://user:PWSECRET@[::1", R"(parse "https://user:xxxxx@[::1": missing ']' in host)"},
      {"https://user:PWSECRET@h:x/p", R"(parse "https://user:xxxxx@h:x/p": invalid port ":x" after host)"},
      {"https://user:PW%zzSECRET@h/p", R"(parse "https://user:xxxxx@h/p": invalid URL escape in password)"},
      {"https://a@b:PWSECRET@h:x", R"(parse "https://a@b:xxxxx@h:x": invalid port ":x" after host)"},
      {"https://user@h:x", R"(parse "https://user@h:x": invalid port ":x" after host)"},
  };
  for (const auto& c : cases) {
    auto [u, err] = ParseURL(c.in);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_EQ(err.Message().find("SECRET"), std::string::npos);
  }
}

TEST(URLTest, QueryEscape) {
  EXPECT_EQ(QueryEscape("a b[c],&=~"), "a+b%5Bc%5D%2C%26%3D~");
  EXPECT_EQ(QueryUnescape("a+b%5B").value, "a b[");
  // A blank in a path segment becomes "%20", not the "+" of a query component.
  EXPECT_EQ(PathEscape("a/b c"), "a%2Fb%20c");
}

}  // namespace
}  // namespace cleanhttp
