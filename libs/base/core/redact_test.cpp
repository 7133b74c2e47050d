#include "libs/base/core/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(RedactTest, UserInformationLeavesEveryAddress) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://user:ghp_secret@github.com/o/r.git", "https://github.com/o/r.git"},
      {"https://oauth2:glpat-x@gitlab.com/g/s/r", "https://gitlab.com/g/s/r"},
      {"https://x-token-auth:a@b@bitbucket.org/w/r", "https://bitbucket.org/w/r"},
      {"ssh://git@github.com/o/r", "ssh://github.com/o/r"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},  // no secret can stand here
      {"https://github.com/o/r", "https://github.com/o/r"},
      {"https://github.com/o/r?u=a@b", "https://github.com/o/r?u=a@b"},
      {"fatal: unable to access 'https://u:tok@github.com/o/r/': 403\nremote https://v:t2@gitlab.com/x",
       "fatal: unable to access 'https://github.com/o/r/': 403\nremote https://gitlab.com/x"},
      {"no address here", "no address here"},
      {"://@x", "://@x"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactURLsInText(c.in), c.want) << c.in;
  EXPECT_EQ(RedactURL("https://a:b@h/p"), "https://h/p");
}

}  // namespace
}  // namespace base
