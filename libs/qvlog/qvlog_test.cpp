/*
 * Pins down what a logger does as seen from outside, mostly as the exact text that reaches an
 * output. The usual path is to fill LoggerOptions with an in-memory StringWriter, build a logger
 * through New or Plain, make a call and compare the writer's text. Time is switched off or comes
 * from a FakeClock wherever whole lines are compared; tests that leave the real clock running look
 * only at whether something was written or at the text after the stamp. Table tests make a new
 * writer for each row, so rows do not affect one another. The last tests cover the shared default
 * logger and the adapters that turn plain text lines into levelled calls.
 */
#include "libs/qvlog/qvlog.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "libs/base/core/testing/string_writer.h"
#include "libs/base/time/testing/fake_clock.h"

namespace qvlog {
namespace {

using base::testing::FakeClock;
using base::testing::StringWriter;

// An unnamed logger without time, at trace, into `out`.
std::shared_ptr<IntLogger> Plain(const std::shared_ptr<StringWriter>& out, std::string name = "") {
  LoggerOptions o;
  o.Name = std::move(name);
  o.Output = out;
  o.DisableTime = true;
  // An unset level acts as info, so without this the trace and debug rows of the tables below
  // would write nothing.
  o.Level = Level::kTrace;
  return New(o);
}

TEST(Levels, NamesAndParsing) {
  struct Case {
    Level level;
    std::string name;
  };
  // The cast gives a value outside the enumerators, so String needs a fallback rather than a
  // lookup by index.
  const Case names[] = {{Level::kNoLevel, "none"}, {Level::kTrace, "trace"},
                        {Level::kDebug, "debug"},  {Level::kInfo, "info"},
                        {Level::kWarn, "warn"},    {Level::kError, "error"},
                        {Level::kOff, "off"},      {static_cast<Level>(42), "unknown"}};
  for (const auto& c : names) EXPECT_EQ(String(c.level), c.name);

  struct Parse {
    std::string in;
    Level want;
  };
  // Parsing ignores case and surrounding white space. Unknown and empty text give kNoLevel, the
  // same result as "none", so a caller cannot tell a misspelt level from a deliberate "none".
  const Parse parses[] = {{"  WARN ", Level::kWarn},  {"Debug", Level::kDebug},  {"off", Level::kOff},
                          {"trace\n", Level::kTrace}, {"none", Level::kNoLevel}, {"verbose", Level::kNoLevel},
                          {"", Level::kNoLevel}};
  for (const auto& p : parses) EXPECT_EQ(LevelFromString(p.in), p.want) << p.in;
}

TEST(Logger, LineLayoutWithTime) {
  auto out = std::make_shared<StringWriter>();
  LoggerOptions o;
  o.Name = "zn-migrate";
  o.Output = out;
  // The fraction is 45,600,000 ns, or 45.6 ms, and is expected as .045: it is cut to milliseconds,
  // not rounded to .046. A zero offset prints as Z.
  FakeClock at_utc(base::Time::Date(2024, 3, 7, 9, 5, 2, 45600000, 0));
  // The options take the clock's address, so the clock is declared at test scope and outlives the
  // loggers that read it.
  o.Clock = &at_utc;
  auto root = New(o);
  // Named joins with a dot and takes the text as it is, so the colon and blank inside "exec-id: X"
  // stay, followed by the colon that separates name from message.
  auto l = root->Named("prepare")->Named("exec-id: X");
  l->Info("starting command", "command", "prepare", "directory", "/a/b");
  EXPECT_EQ(out->Text(),
            "2024-03-07T09:05:02.045Z [INFO]  zn-migrate.prepare.exec-id: X: starting command: command=prepare "
            "directory=/a/b\n");

  auto out2 = std::make_shared<StringWriter>();
  o.Output = out2;
  o.Name = "";
  // The offset is in seconds: -7 * 3600 prints as -0700. With an empty name the message follows
  // the label directly, and "[ERROR]" gets one blank where the shorter "[INFO]" gets two, which
  // keeps messages aligned.
  FakeClock at_west(base::Time::Date(2024, 3, 7, 9, 5, 2, 0, -7 * 3600));
  o.Clock = &at_west;
  New(o)->Error("Error running zn-migrate", "error", base::Error::New("bad thing happened"));
  EXPECT_EQ(out2->Text(),
            "2024-03-07T09:05:02.000-0700 [ERROR] Error running zn-migrate: error=\"bad thing happened\"\n");
}

TEST(Logger, HeaderAndName) {
  struct Case {
    const char* title;
    std::string name;
    Level level;
    std::string msg;
    Args args;
    std::string want;
  };
  // The colon after a name or message appears only when something follows it. A stack trace is
  // taken out of the pairs and printed last on lines of its own; in value position its key goes
  // too, so {"k", trace, "a", 1} leaves just a=1 before the trace.
  const Case cases[] = {
      {"no name, no pairs", "", Level::kWarn, "careful", {}, "[WARN]  careful\n"},
      {"name, empty message", "svc", Level::kDebug, "", {}, "[DEBUG] svc\n"},
      {"name and message", "svc", Level::kTrace, "go", {}, "[TRACE] svc: go\n"},
      {"off is labelled unknown", "", Level::kOff, "x", {}, "[?????] x\n"},
      {"only a stack trace",
       "",
       Level::kError,
       "boom",
       {CapturedStacktrace{"frame 1\nframe 2"}},
       "[ERROR] boom:\nframe 1\nframe 2\n"},
      {"trace in value position",
       "",
       Level::kError,
       "boom",
       {"k", CapturedStacktrace{"st"}, "a", 1},
       "[ERROR] boom: a=1\nst\n"},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<StringWriter>();
    Plain(out, c.name)->Log(c.level, c.msg, c.args);
    EXPECT_EQ(out->Text(), c.want) << c.title;
  }
}

TEST(Logger, PairValues) {
  struct Case {
    const char* title;
    Args args;
    std::string want;  // after "[INFO]  m:"
  };
  const Case cases[] = {
      {"path without quotes", {"v", "a/b-c.d_e:1"}, " v=a/b-c.d_e:1"},
      {"backslash needs no quotes", {"v", "x\\y"}, " v=x\\y"},
      {"blank", {"v", "a b"}, " v=\"a b\""},
      {"comma", {"v", "x,y"}, " v=\"x,y\""},
      {"non-ASCII", {"v", "é"}, " v=\"é\""},
      {"tab escaped", {"v", "a\tb"}, " v=\"a\\tb\""},
      {"quote escaped", {"v", "say \"hi\""}, " v=\"say \\\"hi\\\"\""},
      {"DEL", {"v", "a\x7f"}, " v=\"a\\u007f\""},
      {"control byte", {"v", std::string("a\x01", 2)}, " v=\"a\\x01\""},
      {"empty text", {"v", ""}, " v=\"\""},
      {"integers", {"i", -42, "u", uint64_t{18446744073709551615u}}, " i=-42 u=18446744073709551615"},
      {"bool and float", {"b", true, "f", 2.5}, " b=true f=2.5"},
      {"hex octal binary", {"h", Hex(255), "o", Octal(8), "b", Binary(5)}, " h=0xff o=010 b=0b101"},
      {"negative hex", {"h", Hex(-1)}, " h=0xffffffffffffffff"},
      {"quote kind", {"q", Quote{"a"}}, " q=\"a\""},
      {"format", {"f", Format("%d of %s", 3, "x")}, " f=\"3 of x\""},
      {"list of texts", {"l", std::vector<std::string>{"x", "y z"}}, " l=[\"x\", \"y z\"]"},
      {"list of numbers", {"l", std::vector<int>{1, 2}}, " l=[1, 2]"},
      {"list of floats", {"l", std::vector<double>{1.5}}, " l=[1.5]"},
      {"odd count", {"a", 1, "lone"}, " a=1 EXTRA_VALUE_AT_END=lone"},
      {"non-text key", {7, "x"}, " 7=x"},
      {"no error", {"err", base::Error()}, " err=<nil>"},
      {"level by name", {"level", Level::kWarn}, " level=warn"},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<StringWriter>();
    Plain(out)->Log(Level::kInfo, "m", c.args);
    EXPECT_EQ(out->Text(), "[INFO]  m:" + c.want + "\n") << c.title;
  }
}

TEST(Logger, MultiLineValues) {
  auto out = std::make_shared<StringWriter>();
  // A newline in a value switches it to a block with "  | " before each line. The block closes
  // with a newline and two blanks, and the next pair adds its own leading blank, which makes three
  // before next=1.
  Plain(out)->Info("m", "k", "one\ntwo", "next", 1);
  EXPECT_EQ(out->Text(), "[INFO]  m:\n  k=\n  | one\n  | two\n   next=1\n");

  auto out2 = std::make_shared<StringWriter>();
  // Inside a block a tab is still escaped but quotes are not. The newline at the end of the value
  // adds no empty "| " row; only the two closing blanks remain before the end of the line.
  Plain(out2)->Info("m", "k", "a\tb\n\"q\"\n");
  EXPECT_EQ(out2->Text(), "[INFO]  m:\n  k=\n  | a\\tb\n  | \"q\"\n  \n");
}

TEST(Logger, LevelFilter) {
  struct Case {
    Level logger;
    Level call;
    bool written;
  };
  // A call is written when its level is at or above the logger's. That makes kOff pass on a kOff
  // logger, since the two are equal, while kError stays below it.
  const Case cases[] = {
      {Level::kWarn, Level::kDebug, false},    {Level::kWarn, Level::kInfo, false}, {Level::kWarn, Level::kWarn, true},
      {Level::kWarn, Level::kError, true},     {Level::kOff, Level::kError, false}, {Level::kOff, Level::kOff, true},
      {Level::kNoLevel, Level::kDebug, false},  // none means info
      {Level::kNoLevel, Level::kInfo, true},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<StringWriter>();
    LoggerOptions o;
    o.Output = out;
    o.Level = c.logger;
    auto l = New(o);
    l->Log(c.call, "m", {});
    // Time is on here, so the check is only whether anything was written.
    EXPECT_EQ(!out->Writes().empty(), c.written) << String(c.logger) << " " << String(c.call);
  }
  // The Is methods tell whether a call at that level would be written, not whether the logger is
  // set to exactly that level: at warn, IsError is true as well.
  auto l = New(LoggerOptions{.Level = Level::kWarn});
  EXPECT_TRUE(l->IsWarn());
  EXPECT_FALSE(l->IsInfo());
  EXPECT_TRUE(l->IsError());
  EXPECT_FALSE(l->IsTrace());
}

TEST(Logger, SubLoggers) {
  auto out = std::make_shared<StringWriter>();
  auto a = Plain(out, "a");
  // Named extends the name with a dot, without a leading dot when the parent has no name;
  // ResetNamed drops the whole prefix.
  EXPECT_EQ(a->Named("b")->Name(), "a.b");
  EXPECT_EQ(Plain(out)->Named("b")->Name(), "b");
  EXPECT_EQ(a->Named("b")->ResetNamed("c")->Name(), "c");

  // Shared level cell: a change on the child reaches the parent.
  auto child = a->Named("x");
  child->SetLevel(Level::kError);
  EXPECT_EQ(a->GetLevel(), Level::kError);

  LoggerOptions o;
  o.Output = out;
  // With this option a sub-logger has a level of its own, so the change to `ind` leaves `root` at
  // the default info.
  o.IndependentLevels = true;
  auto root = New(o);
  auto ind = root->Named("i");
  ind->SetLevel(Level::kError);
  EXPECT_EQ(root->GetLevel(), Level::kInfo);
  EXPECT_EQ(ind->GetLevel(), Level::kError);

  // A hook sees every new sub-logger.
  int hooked = 0;
  o.SubloggerHook = [&](LoggerPtr l) {
    ++hooked;
    return l;
  };
  auto h = New(o);
  // Named, ResetNamed and WithArgs each make a sub-logger and so run the hook once, giving 3; New
  // itself does not run it.
  h->Named("x")->ResetNamed("y")->WithArgs("k", 1);
  EXPECT_EQ(hooked, 3);
}

TEST(Logger, SyncParentLevel) {
  LoggerOptions o;
  o.Output = std::make_shared<StringWriter>();
  o.SyncParentLevel = true;
  auto root = New(o);
  auto child = root->Named("c");
  auto grandchild = child->Named("g");
  // The level in force is the latest change among a logger's own and its ancestors'. The root's
  // debug comes after the grandchild's error and replaces it; the grandchild's later warn wins
  // again, but for itself only, so the child in between stays at debug.
  grandchild->SetLevel(Level::kError);
  EXPECT_EQ(grandchild->GetLevel(), Level::kError);
  EXPECT_EQ(root->GetLevel(), Level::kInfo) << "a child's change does not reach its parent";
  root->SetLevel(Level::kDebug);
  EXPECT_EQ(grandchild->GetLevel(), Level::kDebug) << "the most recent change on an ancestor wins";
  EXPECT_EQ(child->GetLevel(), Level::kDebug);
  grandchild->SetLevel(Level::kWarn);
  EXPECT_EQ(grandchild->GetLevel(), Level::kWarn);
  EXPECT_EQ(child->GetLevel(), Level::kDebug);
}

TEST(Logger, WithMergesSortsAndKeepsTheOddValue) {
  auto out = std::make_shared<StringWriter>();
  auto base = Plain(out);
  // The second call replaces z=1 with z=3 and adds m and the odd value. Pairs are sorted by key,
  // with the odd value after them and the arguments of the call itself at the very end.
  auto w = base->WithArgs("z", 1, "a", 2)->WithArgs("z", 3, "m", 4, "odd");
  // Eight is four pairs counted as keys and values: a, m, z and EXTRA_VALUE_AT_END.
  EXPECT_EQ(w->ImpliedArgs().size(), 8u);
  w->Info("m", "call", 5);
  EXPECT_EQ(out->Text(), "[INFO]  m: a=2 m=4 z=3 EXTRA_VALUE_AT_END=odd call=5\n");
  // WithArgs returns a new logger and leaves the one it was called on without arguments.
  EXPECT_TRUE(base->ImpliedArgs().empty());
}

TEST(Logger, ExcludeAndAccept) {
  auto out = std::make_shared<StringWriter>();
  LoggerOptions o;
  o.Output = out;
  o.DisableTime = true;
  // Returning true drops the line. Args counts keys and values separately, so two pairs have size
  // 4 and are dropped, while a single pair has size 2 and would pass.
  o.Exclude = [](Level, const std::string& msg, const Args& args) { return msg == "drop" || args.size() > 2; };
  auto l = New(o);
  l->Info("drop");
  l->Info("keep", "a", 1, "b", 2);
  l->Info("keep");
  // The first argument of Accept is printed in the place of the logger's name.
  l->Accept("other", Level::kWarn, "as other", {});
  EXPECT_EQ(out->Text(), "[INFO]  keep\n[WARN]  other: as other\n");
}

TEST(Logger, Colours) {
  struct Case {
    const char* title;
    bool header_only, header_and_fields;
    std::string want;
  };
  // When the whole line is coloured, the reset code comes after the newline. With a coloured
  // header the padding blank of "[WARN] " lies inside the colour. With coloured fields the key and
  // the equals sign have separate codes and the value stays plain.
  const Case cases[] = {
      {"whole line", false, false, "\x1b[93m[WARN]  m: k=v\n\x1b[0m"},
      {"header only", true, false, "\x1b[93m[WARN] \x1b[0m m: k=v\n"},
      {"header and fields", false, true, "\x1b[93m[WARN] \x1b[0m m: \x1b[2;1mk\x1b[0m\x1b[2m=\x1b[0mv\n"},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<StringWriter>();
    LoggerOptions o;
    o.Output = out;
    o.DisableTime = true;
    o.Color = kForceColor;
    o.ColorHeaderOnly = c.header_only;
    o.ColorHeaderAndFields = c.header_and_fields;
    New(o)->Warn("m", "k", "v");
    EXPECT_EQ(out->Text(), c.want) << c.title;
  }

  // Automatic colour is dropped for an output that cannot show it.
  struct NoColor : StringWriter, ColorCapable {
    bool SupportsColor() const override { return false; }
  };
  auto out = std::make_shared<NoColor>();
  LoggerOptions o;
  o.Output = out;
  o.DisableTime = true;
  // Automatic colour asks the output through ColorCapable, so the false above decides; the forced
  // mode in the table is what makes those rows coloured.
  o.Color = kAutoColor;
  New(o)->Warn("m");
  EXPECT_EQ(out->Text(), "[WARN]  m\n");
}

TEST(Logger, LevelWriterGetsTheLevel) {
  struct LW : Writer, LevelWriter {
    // Fails on purpose: a logger that took this path would leave `got` empty and the size check
    // below would stop the test.
    base::Result<size_t> Write(std::string_view) override { return {0, base::Error::New("plain write used")}; }
    base::Error LevelWrite(Level l, std::string_view d) override {
      // The view is copied into a string because the text is compared after the call has returned.
      got.emplace_back(l, std::string(d));
      return {};
    }
    std::vector<std::pair<Level, std::string>> got;
  };
  auto out = std::make_shared<LW>();
  LoggerOptions o;
  o.Output = out;
  o.DisableTime = true;
  New(o)->Error("x");
  // ASSERT rather than EXPECT, because got[0] below must not be reached with an empty vector.
  ASSERT_EQ(out->got.size(), 1u);
  EXPECT_EQ(out->got[0].first, Level::kError);
  EXPECT_EQ(out->got[0].second, "[ERROR] x\n");
}

TEST(Logger, IncludeLocation) {
  auto out = std::make_shared<StringWriter>();
  LoggerOptions o;
  o.Output = out;
  o.DisableTime = true;
  o.IncludeLocation = true;
  // The logging call has to stay on the very next line. Anything put between the two, even a
  // comment, makes the expected line number wrong.
  const int line = __LINE__ + 1;
  New(o)->Info("here");
  // The location shows only the last directory and the file name, so moving this file to another
  // directory changes the expected text.
  EXPECT_EQ(out->Text(), "[INFO]  qvlog/qvlog_test.cpp:" + std::to_string(line) + ": here\n");
}

TEST(Logger, JSON) {
  auto out = std::make_shared<StringWriter>();
  LoggerOptions o;
  o.Output = out;
  o.Name = "mod";
  o.JSONFormat = true;
  // JSON stamps carry microseconds, so 45,600,000 ns prints as .045600, and an offset of 3600
  // seconds prints as +01:00.
  FakeClock at(base::Time::Date(2024, 3, 7, 9, 5, 2, 45600000, 3600));
  o.Clock = &at;
  auto l = New(o);
  // Members come out sorted by key in byte order: first the ones with @, then the capital E of the
  // odd value's key, then small letters. Angle brackets in the message are escaped by default.
  l->Info("a <b>", "n", 3, "s", "x\ny", "f", 1e-7, "list", std::vector<int>{1, 2}, "odd");
  EXPECT_EQ(out->Text(),
            "{\"@level\":\"info\",\"@message\":\"a \\u003cb\\u003e\",\"@module\":\"mod\","
            "\"@timestamp\":\"2024-03-07T09:05:02.045600+01:00\",\"EXTRA_VALUE_AT_END\":\"odd\","
            "\"f\":1e-7,\"list\":[1,2],\"n\":3,\"s\":\"x\\ny\"}\n");

  // A value the encoder cannot take leaves only the standard members and a warning.
  auto out2 = std::make_shared<StringWriter>();
  o.Output = out2;
  o.DisableTime = true;
  // Turns off the escaping of angle brackets, so "<w>" comes through unchanged below.
  o.JSONEscapeDisabled = true;
  // A std::function has no JSON form, which makes it a value the encoder must refuse.
  std::function<void()> fn = [] {};
  New(o)->Warn("<w>", "fn", fn);
  EXPECT_EQ(out2->Text(),
            "{\"@level\":\"warn\",\"@message\":\"<w>\",\"@module\":\"mod\","
            "\"@warn\":\"logging contained values that don't serialize to json\"}\n");
}

TEST(Logger, ResetOutput) {
  auto first = std::make_shared<StringWriter>();
  auto second = std::make_shared<StringWriter>();
  auto l = Plain(first);
  auto child = l->Named("c");
  // Options without an output are refused and the logger keeps the one it had.
  EXPECT_EQ(l->ResetOutput(LoggerOptions{}).Message(), "given output is nil");

  struct Fl : Flushable {
    base::Error err;
    int calls = 0;
    base::Error Flush() override {
      ++calls;
      return err;
    }
  } fl;
  LoggerOptions to_second;
  to_second.Output = second;
  EXPECT_EQ(l->ResetOutputWithFlush(to_second, nullptr).Message(), "flushable is nil");
  fl.err = base::Error::New("flush failed");
  // The flush comes before the switch, and its error is handed back and cancels the switch; the
  // next line must therefore still land in `first`.
  EXPECT_EQ(l->ResetOutputWithFlush(to_second, &fl), fl.err);
  l->Info("still first");
  fl.err = {};
  EXPECT_FALSE(l->ResetOutputWithFlush(to_second, &fl));
  l->Info("to second");
  // The child was made before the reset and holds on to its earlier output, so a reset reaches
  // only the logger it is called on.
  child->Info("child keeps first");
  EXPECT_EQ(first->Text(), "[INFO]  still first\n[INFO]  c: child keeps first\n");
  EXPECT_EQ(second->Text(), "[INFO]  to second\n");
}

TEST(Logger, ConcurrentLinesNeverInterleave) {
  auto out = std::make_shared<StringWriter>();
  LoggerOptions o;
  o.Output = out;
  o.Name = "root";
  auto root = New(o);
  constexpr int kThreads = 8, kLines = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads start. The other captures
    // are references, which is fine since the threads are joined before those objects go away.
    threads.emplace_back([&, t] {
      auto l = root->Named("t" + std::to_string(t));
      for (int i = 0; i < kLines; ++i) l->Info("line", "thread", t, "i", i, "pad", std::string(40, 'x'));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(out->Overlapped());
  const auto writes = out->Writes();
  // One call must give one write, so 8 threads with 1000 lines give 8000 writes.
  ASSERT_EQ(writes.size(), static_cast<size_t>(kThreads * kLines));
  std::set<std::string> seen;
  for (const auto& w : writes) {
    ASSERT_EQ(w.back(), '\n');
    // The first newline is also the last byte, so a write holds exactly one line.
    ASSERT_EQ(w.find('\n'), w.size() - 1) << w;
    size_t at = w.find("[INFO]  root.t");
    ASSERT_NE(at, std::string::npos) << w;
    // The stamp is cut off so that only thread name and counter make a line distinct. Equal sizes
    // at the end mean no line was lost or written twice.
    seen.insert(w.substr(at));
  }
  EXPECT_EQ(seen.size(), writes.size());
}

TEST(Default, MadeOnceAndFromContext) {
  // Sized before the threads start, so each thread fills its own slot and the vector does not
  // move.
  std::vector<LoggerPtr> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = L(); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  EXPECT_EQ(got[0]->GetLevel(), Level::kInfo);
  EXPECT_EQ(got[0]->Name(), "");

  // A context without a logger falls back to the shared default.
  EXPECT_EQ(FromContext(base::Background()), L());
  auto mine = Plain(std::make_shared<StringWriter>());
  EXPECT_EQ(FromContext(WithContext(base::Background(), mine)), mine);
}

TEST(StandardWriter, Levels) {
  struct Case {
    const char* title;
    StandardLoggerOptions opts;
    std::string in;
    std::string want;
  };
  // White space at the end is trimmed in each row, but leading blanks only after a tag or stamp: "
  // plain" keeps its two blanks. Stamp removal must stop at the stamp, so the letters of ABC
  // survive although T and Z can belong to a stamp. A forced level still removes the tag but
  // ignores its meaning; with no options the tag stays in the message.
  const Case cases[] = {
      {"infer", {.InferLevels = true}, "[WARN]   disk low  ", "[WARN]  disk low\n"},
      {"ERR tag", {.InferLevels = true}, "[ERR] x", "[ERROR] x\n"},
      {"no tag", {.InferLevels = true}, "  plain\n", "[INFO]    plain\n"},
      {"time stamp",
       {.InferLevels = true, .InferLevelsWithTimestamp = true},
       "2024/03/07 09:05:02 [ERR] failed to sync",
       "[ERROR] failed to sync\n"},
      {"stamp keeps capital letters",
       {.InferLevels = true, .InferLevelsWithTimestamp = true},
       "2024/03/07 09:05:02 ABC",
       "[INFO]  ABC\n"},
      {"stamp with T and Z",
       {.InferLevels = true, .InferLevelsWithTimestamp = true},
       "2024-03-07T09:05:02.1Z [DEBUG] d",
       "[DEBUG] d\n"},
      {"forced", {.ForceLevel = Level::kDebug}, "[ERROR] x", "[DEBUG] x\n"},
      {"no options", {}, "[WARN] kept as is\t\n", "[INFO]  [WARN] kept as is\n"},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<StringWriter>();
    auto w = Plain(out)->StandardWriter(c.opts);
    EXPECT_FALSE(w->Write(c.in).err);
    EXPECT_EQ(out->Text(), c.want) << c.title;
  }
}

TEST(StandardLogger, LinesBecomeCalls) {
  auto out = std::make_shared<StringWriter>();
  StandardLoggerOptions opts{.InferLevels = true};
  auto std_log = Plain(out, "adapter")->StandardLogger(&opts);
  // The level is inferred from the finished text, so a tag in the format string works.
  std_log->Printf("[DEBUG] %d items", 3);
  std_log->Print("done");
  EXPECT_EQ(out->Text(), "[DEBUG] adapter: 3 items\n[INFO]  adapter: done\n");
}

TEST(LineLogger, DateAndTimePrefix) {
  std::ostringstream s;
  FakeClock at(base::Time::Date(2024, 3, 7, 9, 5, 2, 0, 0));
  LineLogger l(std::make_shared<StreamWriter>(s), "", LineLogger::kDate | LineLogger::kTime, at);
  // A missing newline is added, and the one already present in the next call is not doubled.
  l.Printf("Failed to open log file: %v", base::Error::New("denied"));
  l.Print("second\n");
  EXPECT_EQ(s.str(), "2024/03/07 09:05:02 Failed to open log file: denied\n2024/03/07 09:05:02 second\n");
}

}  // namespace
}  // namespace qvlog
