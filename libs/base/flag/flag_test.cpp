/*
 * Exercises FlagSet through its public calls: parsing, error texts, the usage listing, custom
 * values, lookup and the ways a failure can end. The table tests build a fresh Fixture for each
 * case, parse one argument list, then check the variables, the leftover arguments or the captured
 * output. Other tests declare their own sets and capture text through a stream or a Writer, so
 * that whole messages and listings can be compared. The death test at the end runs its sets in
 * child processes, because there the set ends the program.
 */
#include "libs/base/flag/flag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace base {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// One set with a flag of each kind, its output kept for inspection.
struct Fixture {
  FlagSet set{"test"};
  std::ostringstream out;
  // These point at values kept inside `set`, so they are valid only while the fixture lives.
  bool* b;
  bool* v;
  bool* x;
  std::string* s;
  int64_t* n;
  uint64_t* u;
  double* f;
  Duration* d;

  Fixture() {
    set.SetOutput(&out);
    b = set.Bool("b", false, "a bool");
    // True by default, so that "-v=false" shows a real change rather than the starting value.
    v = set.Bool("v", true, "a bool set by default");
    x = set.Bool("x", false, "another bool");
    s = set.String("s", "", "a text");
    n = set.Int("n", 0, "a number");
    u = set.Uint("u", 0, "an unsigned number");
    f = set.Float("f", 0, "a float");
    d = set.DurationFlag("d", Duration(), "a duration");
  }
};

TEST(FlagSet, ParsesFlagsAndStopsAtArguments) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rest;
    std::function<void(const Fixture&)> check;
  };
  // "-b false" sets b and leaves "false" behind, since a boolean flag takes no separate argument;
  // "-s -b" is the opposite, as a text flag takes what follows even if it looks like a flag.
  // Integers may carry a base prefix: 0x10 is 16 and 0o17 is 8 + 7 = 15. When -n is repeated, the
  // last value stays.
  const Case cases[] = {
      {{"-v=false"}, {}, [](const Fixture& t) { EXPECT_FALSE(*t.v); }},
      {{"--x"}, {}, [](const Fixture& t) { EXPECT_TRUE(*t.x); }},
      {{"-b", "false"}, {"false"}, [](const Fixture& t) { EXPECT_TRUE(*t.b); }},
      {{"-b=0", "-x=T"}, {}, [](const Fixture& t) { EXPECT_FALSE(*t.b); EXPECT_TRUE(*t.x); }},
      {{"--", "-b"}, {"-b"}, [](const Fixture& t) { EXPECT_FALSE(*t.b); }},
      {{"-s", "val", "rest", "-n", "1"}, {"rest", "-n", "1"},
       [](const Fixture& t) { EXPECT_EQ(*t.s, "val"); EXPECT_EQ(*t.n, 0); }},
      {{"-", "-b"}, {"-", "-b"}, [](const Fixture& t) { EXPECT_FALSE(*t.b); }},
      {{"-s="}, {}, [](const Fixture& t) { EXPECT_EQ(*t.s, ""); EXPECT_EQ(t.set.NFlag(), 1u); }},
      {{"-s=a=b", "--n=-7"}, {},
       [](const Fixture& t) { EXPECT_EQ(*t.s, "a=b"); EXPECT_EQ(*t.n, -7); }},
      {{"-s", "-b"}, {}, [](const Fixture& t) { EXPECT_EQ(*t.s, "-b"); EXPECT_FALSE(*t.b); }},
      {{"-n", "0x10", "-u", "0o17"}, {},
       [](const Fixture& t) { EXPECT_EQ(*t.n, 16); EXPECT_EQ(*t.u, 15u); }},
      {{"-f", "-5.5e1", "-d", "1m30s"}, {},
       [](const Fixture& t) { EXPECT_EQ(*t.f, -55.0); EXPECT_EQ(*t.d, 90 * kSecond); }},
      {{"-n", "1", "-n", "2"}, {}, [](const Fixture& t) { EXPECT_EQ(*t.n, 2); }},
      {{}, {}, [](const Fixture& t) { EXPECT_EQ(t.set.NFlag(), 0u); }},
  };
  for (const auto& c : cases) {
    // A new set per case keeps values and the NFlag count from carrying over.
    Fixture t;
    // An Error tests true when it holds a failure, so EXPECT_FALSE means that parsing succeeded.
    EXPECT_FALSE(t.set.Parse(c.args)) << ::testing::PrintToString(c.args);
    EXPECT_THAT(t.set.Args(), ElementsAreArray(c.rest)) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(t.set.Parsed());
    EXPECT_EQ(t.out.str(), "");
    c.check(t);
  }
}

TEST(FlagSet, ReportsErrorsThenUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  // The message names the flag with one dash and without its value, so "--y=1" is reported as -y.
  // In "-b -n", b takes no argument, so -n is read as a flag and finds nothing after it. Twenty
  // nines exceed the int64_t maximum of about 9.2e18, which is told apart from text that is no
  // number.
  const Case cases[] = {
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-y"}, "flag provided but not defined: -y"},
      {{"--y=1"}, "flag provided but not defined: -y"},
      {{"-s"}, "flag needs an argument: -s"},
      {{"-b", "-n"}, "flag needs an argument: -n"},
      {{"-n", "abc"}, "invalid value \"abc\" for flag -n: parse error"},
      {{"-n=99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -n: value out of range"},
      {{"-u", "-1"}, "invalid value \"-1\" for flag -u: parse error"},
      {{"-f", "1,5"}, "invalid value \"1,5\" for flag -f: parse error"},
      {{"-d", "5"}, "invalid value \"5\" for flag -d: parse error"},
      {{"-b=maybe"}, "invalid boolean value \"maybe\" for -b: parse error"},
  };
  for (const auto& c : cases) {
    Fixture t;
    Error err = t.set.Parse(c.args);
    EXPECT_EQ(err.Message(), c.want);
    // The listing starts with -b because entries go in name order, and "  -b" is just four bytes,
    // so its usage stays on the same line.
    EXPECT_THAT(t.out.str(), StartsWith(std::string(c.want) + "\nUsage of test:\n  -b\ta bool\n"));
  }
}

TEST(FlagSet, HelpIsItsOwnError) {
  for (std::string arg : {"-h", "-help", "--help", "--h"}) {
    Fixture t;
    Error err = t.set.Parse({arg, "rest"});
    EXPECT_EQ(err, ErrHelp) << arg;
    EXPECT_EQ(err.Message(), "flag: help requested");
    EXPECT_THAT(t.out.str(), StartsWith("Usage of test:\n"));
  }
  // A declared -h is an ordinary flag.
  FlagSet set("x");
  // Once declared, h no longer stands for a help request: Parse succeeds and sets it.
  bool* h = set.Bool("h", false, "help");
  EXPECT_FALSE(set.Parse({"-h"}));
  EXPECT_TRUE(*h);
}

TEST(FlagSet, PrintDefaults) {
  FlagSet set("prepare");
  set.String("name", "x", "the `file` to read");
  set.String("out", "", "output");
  set.Int("n", 3, "count");
  // Zero and false are the zero values of their kinds, so -zero and -v get no "(default ...)",
  // while -n and -on do.
  set.Int("zero", 0, "zero is not shown");
  set.Bool("v", false, "verbose");
  set.Bool("on", true, "shown when true");
  set.DurationFlag("timeout", 30 * kSecond, "how long\nto wait");
  set.Float("ratio", 0.5, "a ratio");
  std::string out;
  // Appends, because the listing may reach the Writer in several pieces.
  set.SetOutput([&](std::string_view s) { out += s; });
  set.DefaultUsage();
  // Sorted by name, not by declaration: "n" comes before "name". "  -on" is five bytes, one too
  // many for the short form that "  -v" gets. The line break inside the timeout usage is followed
  // by the same indent as the first line.
  EXPECT_EQ(out,
            "Usage of prepare:\n"
            "  -n int\n"
            "    \tcount (default 3)\n"
            "  -name file\n"
            "    \tthe file to read (default \"x\")\n"
            "  -on\n"
            "    \tshown when true (default true)\n"
            "  -out string\n"
            "    \toutput\n"
            "  -ratio float\n"
            "    \ta ratio (default 0.5)\n"
            "  -timeout duration\n"
            "    \thow long\n"
            "    \tto wait (default 30s)\n"
            "  -v\tverbose\n"
            "  -zero int\n"
            "    \tzero is not shown\n");

  FlagSet unnamed;
  out.clear();
  unnamed.SetOutput([&](std::string_view s) { out += s; });
  // The quote inside the default must come out escaped in the listing.
  unnamed.String("q", "a\"b", "quoted");
  unnamed.DefaultUsage();
  EXPECT_EQ(out, "Usage:\n  -q string\n    \tquoted (default \"a\\\"b\")\n");
}

// A list flag: each use appends.
class ListValue : public FlagValue {
 public:
  std::string String() const override {
    std::string s;
    // The comma depends on the text so far being non-empty, which works because Set lets no empty
    // item in: "a" and "b" give "a,b".
    for (const auto& i : items) s += (s.empty() ? "" : ",") + i;
    return s;
  }
  Error Set(std::string_view text) override {
    if (text.empty()) return Error::New("empty item");
    items.emplace_back(text);
    return {};
  }
  std::vector<std::string> items;
};

TEST(FlagSet, CustomValuesAndFuncs) {
  FlagSet set("t");
  std::ostringstream out;
  set.SetOutput(&out);
  auto owned = std::make_unique<ListValue>();
  // Taken before the move, since `owned` is null afterwards; the object itself lives on in the
  // set.
  ListValue* list = owned.get();
  set.Var(std::move(owned), "item", "an item");
  std::vector<std::string> seen;
  set.Func("call", "called with each `value`", [&](std::string_view v) {
    seen.emplace_back(v);
    return Error();
  });
  bool fired = false;
  set.BoolFunc("ping", "no argument", [&](std::string_view v) {
    fired = v == "true";
    return Error();
  });
  // Both spellings reach the same ListValue, so a and b add up. -ping takes no argument and its
  // callback gets "true"; "arg" then ends the flags.
  EXPECT_FALSE(set.Parse({"-item", "a", "-call", "c1", "-ping", "-item=b", "arg"}));
  EXPECT_THAT(list->items, ElementsAre("a", "b"));
  EXPECT_THAT(seen, ElementsAre("c1"));
  EXPECT_TRUE(fired);
  EXPECT_THAT(set.Args(), ElementsAre("arg"));

  // "-item=" does supply a value, an empty one, so the failure comes from ListValue::Set and its
  // text ends the message.
  EXPECT_EQ(set.Parse({"-item="}).Message(), "invalid value \"\" for flag -item: empty item");
  // The earlier successful Parse wrote nothing, so the stream starts with this failure. -call
  // takes its word from the back quotes, -item from the TypeWord default.
  EXPECT_THAT(out.str(), StartsWith("invalid value \"\" for flag -item: empty item\n"
                                    "Usage of t:\n"
                                    "  -call value\n"
                                    "    \tcalled with each value\n"
                                    "  -item value\n"
                                    "    \tan item\n"
                                    "  -ping\n"
                                    "    \tno argument\n"));
}

TEST(FlagSet, UsageCallbackReplacesTheListing) {
  FlagSet set("t");
  std::string out;
  set.SetOutput([&](std::string_view s) { out += s; });
  int calls = 0;
  set.SetUsage([&] { ++calls; });
  EXPECT_TRUE(set.Parse({"-nope"}));
  // The message is still written; just the listing is replaced by the callback.
  EXPECT_EQ(out, "flag provided but not defined: -nope\n");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(set.Parse({"-help"}), ErrHelp);
  EXPECT_EQ(calls, 2);
}

TEST(FlagSet, LookupSetAndVisit) {
  Fixture t;
  ASSERT_FALSE(t.set.Parse({"-x", "-s", "v", "a", "b"}));
  EXPECT_EQ(t.set.NArg(), 2u);
  EXPECT_EQ(t.set.Arg(1), "b");
  EXPECT_EQ(t.set.Arg(2), "");
  EXPECT_FALSE(t.set.Set("n", "5"));
  EXPECT_EQ(*t.n, 5);
  EXPECT_EQ(t.set.Set("zz", "1").Message(), "no such flag -zz");
  // Set returns the value's bare error; the "invalid value" wording is added by Parse.
  EXPECT_EQ(t.set.Set("n", "q").Message(), "parse error");
  std::vector<std::string> visited, all;
  t.set.Visit([&](const Flag& f) { visited.push_back(f.name); });
  t.set.VisitAll([&](const Flag& f) { all.push_back(f.name); });
  // n counts as set although only Set touched it, and the order is by name, not by time of
  // setting.
  EXPECT_THAT(visited, ElementsAre("n", "s", "x"));
  EXPECT_THAT(all, ElementsAre("b", "d", "f", "n", "s", "u", "v", "x"));
  Flag* f = t.set.Lookup("v");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->def_value, "true");
  EXPECT_EQ(f->usage, "a bool set by default");
  // Reads the current value, whereas def_value keeps the text from the declaration.
  EXPECT_EQ(t.set.Lookup("s")->value->String(), "v");
  EXPECT_EQ(t.set.Lookup("nope"), nullptr);
}

TEST(FlagSet, VarFormsWriteTheCallersVariable) {
  FlagSet set("t");
  int small = 0;
  std::string text;
  // The int* picks the int overload, which writes the default to the variable at once, before any
  // Parse.
  set.IntVar(&small, "i", 7, "");
  set.StringVar(&text, "t", "def", "");
  EXPECT_EQ(small, 7);
  EXPECT_EQ(text, "def");
  set.SetOutput([](std::string_view) {});
  EXPECT_FALSE(set.Parse({"-i", "-3", "-t", "x"}));
  EXPECT_EQ(small, -3);
  EXPECT_EQ(text, "x");
  // 3000000000 would fit an int64_t but not a 32-bit int, whose maximum is 2147483647, so the
  // narrower range must be checked.
  EXPECT_EQ(set.Parse({"-i", "3000000000"}).Message(),
            "invalid value \"3000000000\" for flag -i: value out of range");
}

TEST(FlagSetDeathTest, ErrorHandlingModes) {
  auto parse = [](ErrorHandling h, std::vector<std::string> args) {
    FlagSet set("t", h);
    set.SetOutput([](std::string_view) {});
    set.Bool("b", false, "");
    (void)set.Parse(args);  // the set ends the program before this returns
    // Status 7 differs from the set's own 0 and 2, so it proves that Parse returned, as it does
    // for the valid "-b".
    std::exit(7);  // not reached when the set ends the program
  };
  EXPECT_EXIT(parse(ErrorHandling::kExitOnError, {"-y"}), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(parse(ErrorHandling::kExitOnError, {"-h"}), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(parse(ErrorHandling::kExitOnError, {"-b"}), ::testing::ExitedWithCode(7), "");
  // The Writer discards the set's output, so the text matched on standard error must come from the
  // stop itself.
  EXPECT_EXIT(parse(ErrorHandling::kPanicOnError, {"-y"}), ::testing::ExitedWithCode(2),
              "flag provided but not defined: -y");
  // A second declaration of a name fails even with another type, and the message begins with the
  // set's name.
  EXPECT_EXIT(
      {
        FlagSet set("t");
        set.SetOutput([](std::string_view) {});
        set.Bool("b", false, "");
        set.Int("b", 0, "");
      },
      ::testing::ExitedWithCode(2), "t flag redefined: b");
}

}  // namespace
}  // namespace base
