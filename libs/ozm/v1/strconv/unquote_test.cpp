#include "libs/ozm/v1/strconv/unquote.h"

#include <gtest/gtest.h>

namespace ozm1::strconv {
namespace {

struct Case {
  std::string in;
  std::string want;  // ignored when bad
  bool bad = false;
};

TEST(Unquote, Legacy) {
  const Case cases[] = {
      {R"("")", ""},
      {R"("abc")", "abc"},
      {R"("\x41\101\u00e9")", "AAé"},
      {R"("\a\b\f\n\r\t\v\\\"")", "\a\b\f\n\r\t\v\\\""},
      {R"("\377")", "\xff"},
      {R"("\xff")", "\xff"},
      {R"("\U0001F600")", "\U0001F600"},
      {R"("\ud800")", "\xef\xbf\xbd"},  // a surrogate half is written as U+FFFD
      {R"("a${b}c")", "a${b}c"},
      {R"("${a["k"]}\n")", "${a[\"k\"]}\n"},
      {R"("${a \n b}")", "${a \\n b}"},  // escapes inside an interpolation stay
      {"\"${a\nb}\"", "${a\nb}"},          // a raw newline inside an interpolation passes
      {"\"a\xff\"", "a\xff"},              // no escapes: the text as it is
      {"\"", "", true},
      {"'a'", "", true},
      {"\"a'", "", true},
      {R"("\400")", "", true},
      {R"("\U00110000")", "", true},
      {R"("\'")", "", true},
      {R"("\x4")", "", true},
      {R"("\8")", "", true},
      {R"("\")", "", true},
      {"\"a\nb\"", "", true},
      {"\"{\nb\"", "{\nb"},  // a brace lets a raw newline through
      {R"("${a")", "", true},
      {R"("a"b")", "", true},
      {"\"${\xff}\"", "", true},
      {"\"${\xef\xbf\xbd}\"", "", true},
  };
  for (const auto& c : cases) {
    auto [got, err] = Unquote(c.in);
    if (c.bad) {
      EXPECT_EQ(err, ErrSyntax) << c.in;
      EXPECT_EQ(err.Message(), "invalid syntax");
    } else {
      EXPECT_FALSE(err) << c.in << ": " << err.Message();
      EXPECT_EQ(got, c.want) << c.in;
    }
  }
}

TEST(Unquote, Standard) {
  const Case cases[] = {
      {R"("")", ""},
      {R"("a\u00e9\n")", "aé\n"},
      {R"("${\n}")", "${\n}"},  // no interpolation: the escape is decoded
      {"\"a\xff\"", "a\xef\xbf\xbd"},
      {"\"\\n\xff\"", "\n\xef\xbf\xbd"},
      {R"("\ud800")", "", true},
      {R"("\'")", "", true},
      {R"("a"b")", "", true},
      {"\"a\nb\"", "", true},
      {R"("\/")", "", true},
      {R"("a)", "", true},
  };
  for (const auto& c : cases) {
    auto [got, err] = UnquoteStandard(c.in);
    if (c.bad) {
      EXPECT_EQ(err, ErrSyntax) << c.in;
    } else {
      EXPECT_FALSE(err) << c.in << ": " << err.Message();
      EXPECT_EQ(got, c.want) << c.in;
    }
  }
}

}  // namespace
}  // namespace ozm1::strconv
