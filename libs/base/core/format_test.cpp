#include "libs/base/core/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "libs/base/core/strconv.h"

namespace base {
namespace {

struct Named {
  std::string String() const { return "named"; }
};
struct Dumped {
  std::string DebugString() const { return "dumped"; }
};
enum class Pad { kThree = 3 };

TEST(Quote, Escapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {std::string("\x00", 1), R"("\x00")"},
      {"é", "\"é\""},
      {"\u200b", R"("\u200b")"},
      {"a\xffz", R"("a\xffz")"},
      {"\"\\\a\b\f\n\r\t\v", R"("\"\\\a\b\f\n\r\t\v")"},
      {"\x7f", R"("\x7f")"},
      {"\u00a0", R"("\u00a0")"},
      {"\U000E0001", R"("\U000e0001")"},
      {"日本 ok", "\"日本 ok\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
  EXPECT_EQ(QuoteToASCII("é"), R"("\u00e9")");
}

// The display style keeps what a reader can take as it is and escapes only
// what would not show.
TEST(Quote, DisplayStyle) {
  struct Case {
    char quote;
    std::string in, want;
  } cases[] = {
      {'\0', "a\\b \"c\"", "a\\b \"c\""},
      {'"', "say \"hi\"", R"(say \"hi\")"},
      {'"', "a\x7f\t\x01", R"(a\u007f\t\x01)"},
      {'"', "a\xffz", "a\uFFFDz"},
      {'"', "\u200b\U000E0001", R"(\u200b\U000e0001)"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendQuotedBody(out, c.in, QuoteStyle{.quote = c.quote, .for_display = true});
    EXPECT_EQ(out, c.want) << c.want;
  }
}

TEST(Sprintf, Verbs) {
  std::vector<std::string> list = {"a", "b", "c"};
  EXPECT_EQ(Sprintf("%s|%d|%q|%v|%t", "x", 42, "q\"", 1.5, true), "x|42|\"q\\\"\"|1.5|true");
  EXPECT_EQ(Sprintf("%v %q", list, list), "[a b c] [\"a\" \"b\" \"c\"]");
  EXPECT_EQ(Sprintf("%v", Error()), "<nil>");
  EXPECT_EQ(Sprintf("%v|%p", nullptr, nullptr), "<nil>|<nil>");
  EXPECT_EQ(Sprintf("%v|%s", Error::New("e"), Named{}), "e|named");
  EXPECT_EQ(Sprintf("%5d|%-5s|%05d|%x|%X|%.2f", 42, "ab", -42, 255, 255, 3.14159), "   42|ab   |-0042|ff|FF|3.14");
  EXPECT_EQ(Sprintf("%T %T %T", std::string("s"), 1, list), "string int []string");
  // A constant format with too few or too many arguments, or with one that
  // does not fit its verb, does not compile (format_check.cpp); one known
  // only at run time marks the mismatch.
  EXPECT_EQ(Sprintf(RuntimeFormat("%d")), "%!d(MISSING)");
  EXPECT_EQ(Sprintf(RuntimeFormat("%d"), "s"), "%!d(string=s)");
  EXPECT_EQ(Sprintf(RuntimeFormat("a"), 1), "a%!(EXTRA int=1)");
  EXPECT_EQ(Sprintf(RuntimeFormat("%")), "%!(NOVERB)");
  EXPECT_EQ(Sprintf("100%%"), "100%");
  EXPECT_EQ(Sprintf("%#v", std::string("x")), "\"x\"");
}

// A '*' width or precision is read from its argument's own type, whatever
// its size, and held to the million a written one is held to.
TEST(Sprintf, StarTakesAnyIntegerCappedAsWritten) {
  constexpr size_t kHuge = 5'000'000'000;
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%*d|", 4L, 7), "   7|"},
      {Sprintf("%*d|", size_t{4}, 7), "   7|"},
      {Sprintf("%*d|", uint8_t{3}, 7), "  7|"},
      {Sprintf("%*d|", Pad::kThree, 7), "  7|"},
      {Sprintf("%.*f", int64_t{2}, 1.5), "1.50"},
      // A negative width pads on the right, -1 as any other.
      {Sprintf("%*d|", -3, 7), "7  |"},
      {Sprintf("%*s|", -1, ""), " |"},
      {Sprintf("%.*s|", kHuge, "abc"), "abc|"},
      {Sprintf("%.*s|", std::numeric_limits<uint64_t>::max(), "abc"), "abc|"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(Sprintf("%1000001d", 7).size(), 1'000'000u);
  EXPECT_EQ(Sprintf("%*d", kHuge, 7).size(), 1'000'000u);
  EXPECT_EQ(Sprintf("%*d", std::numeric_limits<uint64_t>::max(), 7).size(), 1'000'000u);
  const std::string left = Sprintf("%*d", std::numeric_limits<int64_t>::min(), 7);
  EXPECT_EQ(left.size(), 1'000'000u);
  EXPECT_EQ(left.substr(0, 2), "7 ");
}

// Each verb a constant format lets through for a type prints that type at
// run time, without the "%!d(...)" mark of a verb that does not fit.
template <class T>
int ExpectAcceptedVerbsPrint(const T& v, std::string_view name) {
  int tried = 0;
  for (char verb : std::string_view("sqdobxXcUeEfFgGtwp")) {
    if (!(fmt_detail::kArgKinds<T> & fmt_detail::NeedOf(verb).kinds)) continue;
    ++tried;
    const std::string got = Sprintf(RuntimeFormat(std::string("%") + verb), v);
    EXPECT_EQ(got.find("%!"), std::string::npos) << name << " with %" << verb << ": " << got;
  }
  return tried;
}

TEST(Sprintf, AcceptedVerbsPrintWithoutAMark) {
  int value = 3;
  const int tried = ExpectAcceptedVerbsPrint(std::string("ab"), "string") + ExpectAcceptedVerbsPrint("ab", "literal") +
                    ExpectAcceptedVerbsPrint(std::string_view("ab"), "string_view") +
                    ExpectAcceptedVerbsPrint(Error::New("e"), "Error") + ExpectAcceptedVerbsPrint(true, "bool") +
                    ExpectAcceptedVerbsPrint(nullptr, "nullptr") + ExpectAcceptedVerbsPrint(int64_t{-5}, "int64") +
                    ExpectAcceptedVerbsPrint(uint8_t{200}, "uint8") + ExpectAcceptedVerbsPrint(size_t{7}, "size_t") +
                    ExpectAcceptedVerbsPrint('a', "char") + ExpectAcceptedVerbsPrint(U'\u65e5', "char32_t") +
                    ExpectAcceptedVerbsPrint(1.5, "double") + ExpectAcceptedVerbsPrint(2.5f, "float") +
                    ExpectAcceptedVerbsPrint(Pad::kThree, "enum") + ExpectAcceptedVerbsPrint(Named{}, "String()") +
                    ExpectAcceptedVerbsPrint(Dumped{}, "DebugString()") +
                    ExpectAcceptedVerbsPrint(std::vector<int>{1, 2}, "vector<int>") +
                    ExpectAcceptedVerbsPrint(std::vector<std::string>{"a"}, "vector<string>") +
                    ExpectAcceptedVerbsPrint(std::map<std::string, int>{{"a", 1}}, "map") +
                    ExpectAcceptedVerbsPrint(std::optional<std::string>("a"), "optional") +
                    ExpectAcceptedVerbsPrint(std::make_shared<Named>(), "shared_ptr") +
                    ExpectAcceptedVerbsPrint(&value, "int*");
  // Every form had its verbs tried: texts, numbers, lists and the rest.
  EXPECT_GE(tried, 60);
}

// An error that ends its sentence, put where the format ends it again,
// shows one full stop; the dots of a path or an ellipsis stay.
TEST(Sprintf, OneFullStopAfterAnError) {
  struct Case {
    const char* error;
    std::string shown;  // through "err: %v." and "err: %v. Next.\n"
    std::string next;
  };
  const Case cases[] = {
      {"more than 512 MiB.", "err: more than 512 MiB.", "err: more than 512 MiB. Next.\n"},
      {"no such file", "err: no such file.", "err: no such file. Next.\n"},
      {"Directory ../c.. does not exist or cannot be read.", "err: Directory ../c.. does not exist or cannot be read.",
       "err: Directory ../c.. does not exist or cannot be read. Next.\n"},
      // A text that ends in a path's own two dots keeps them.
      {"cannot read ../c..", "err: cannot read ../c...", "err: cannot read ../c... Next.\n"},
      {"waiting...", "err: waiting....", "err: waiting.... Next.\n"},
      {".", "err: ..", "err: .. Next.\n"},
  };
  for (const Case& c : cases) {
    const Error e = Error::New(c.error);
    EXPECT_EQ(Sprintf("err: %v.", e), c.shown) << c.error;
    EXPECT_EQ(Sprintf("err: %v. Next.\n", e), c.next) << c.error;
    EXPECT_EQ(Errorf("err: %w.", e).Message(), c.shown) << c.error;
  }
  const Error stop = Error::New("read.");
  EXPECT_EQ(Sprintf("%v.\n%v.\t", stop, stop), "read.\nread.\t");
  // A dot inside a name, and a text that is not an error, are left alone.
  EXPECT_EQ(Sprintf("%v.bak %v.%s", stop, stop, "x"), "read..bak read..x");
  EXPECT_EQ(Sprintf("%s. %v", "read.", stop), "read.. read.");
  // The cause stays wrapped.
  EXPECT_TRUE(Is(Errorf("failed: %w.", stop), stop));
}

TEST(FormatFloat, ShortestAndExponentForms) {
  struct Case {
    double v;
    std::string want;
  } cases[] = {
      {1e-05, "1e-05"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"}, {0.0001, "0.0001"},
      {0.1, "0.1"},     {100, "100"},    {-2.5, "-2.5"},                   {0, "0"},
      {123456789.125, "123456789.125"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.v), c.want);
  EXPECT_EQ(FormatFloat(1e21, 'f', -1), "1000000000000000000000");
  EXPECT_EQ(FormatFloat(1.5e-7, 'f', -1), "0.00000015");
  EXPECT_EQ(FormatFloat(1234.5678, 'e', 3), "1.235e+03");
  EXPECT_EQ(FormatFloat(std::numeric_limits<double>::infinity()), "+Inf");
}

// Texts longer than any buffer on the stack: every digit is the value's own,
// none of them bytes left in a buffer.
TEST(FormatFloat, TextsOfHundredsOfDigits) {
  // 1e308 as a double, in full.
  const std::string e308 =
      "1000000000000000010979063629440455417404923096773118463368106829031575854049114915371633289784946888990"
      "6124966972117251561159028374314008832830700919814604603127166450293302718569748969958855904333838446616"
      "5001178426897626212945177628091195786707458122783970171784415105291802893207873272974885715430223118336";
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%.400f", 1.0), "1." + std::string(400, '0')},
      {Sprintf("%.400f", -0.5), "-0.5" + std::string(399, '0')},
      {Sprintf("%.100f", 1e308), e308 + "." + std::string(100, '0')},
      {Sprintf("%.91f", -1e308), "-" + e308 + "." + std::string(91, '0')},
      {FormatFloat(1e308, 'f', 1000), e308 + "." + std::string(1000, '0')},
      {Sprintf("%.99e", 1.0 / 3),
       "3.33333333333333314829616256247390992939472198486328125" + std::string(46, '0') + "e-01"},
      {Sprintf("%.80g", 0.1), "0.1000000000000000055511151231257827021181583404541015625"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ParseInt, StrictAndBase0) {
  EXPECT_EQ(ParseInt("-0012").value, -12);
  EXPECT_EQ(ParseInt("0x1F", 0).value, 31);
  EXPECT_EQ(ParseInt("0o17", 0).value, 15);
  EXPECT_EQ(ParseInt("017", 0).value, 15);
  EXPECT_EQ(ParseInt("0b101", 0).value, 5);
  EXPECT_EQ(ParseInt("-9223372036854775808").value, std::numeric_limits<int64_t>::min());
  for (const char* bad : {"", " 1", "1 ", "+", "1x", "0x", "1_000"}) {
    auto r = ParseInt(bad);
    EXPECT_TRUE(Is(r.err, ErrSyntax)) << bad;
  }
  auto r = ParseInt("9223372036854775808");
  EXPECT_TRUE(Is(r.err, ErrRange));
  EXPECT_EQ(r.err.Message(), "strconv.ParseInt: parsing \"9223372036854775808\": value out of range");
  EXPECT_TRUE(Is(ParseInt("2147483648", 10, 32).err, ErrRange));
  EXPECT_EQ(ParseInt("x").err.Message(), "strconv.ParseInt: parsing \"x\": invalid syntax");
}

TEST(ParseFloat, WholeTextOnly) {
  EXPECT_DOUBLE_EQ(ParseFloat("1.5e3").value, 1500);
  EXPECT_DOUBLE_EQ(ParseFloat("-.5").value, -0.5);
  for (const char* bad : {"0x10", " 1", "1 ", "1e", "e5", ".", "1..2", ""}) {
    EXPECT_TRUE(Is(ParseFloat(bad).err, ErrSyntax)) << bad;
  }
  EXPECT_TRUE(Is(ParseFloat("1e400").err, ErrRange));
  EXPECT_FALSE(ParseFloat("1e-400").err);
}

}  // namespace
}  // namespace base
