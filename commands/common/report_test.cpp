/*
 * Checks what a Reporter writes, and in which order, by giving it a fake screen, log and spinner
 * that all append to one Events list. Report builds such a reporter, makes a single report and
 * returns the list, which the layout tests compare with the lines they expect. Other tests call
 * Fail and Warn directly, look at the caller's place in the log line, or examine the texts of
 * getFmtMessages. Tests that compare remedy text turn colour off first, since the setting is not
 * part of the reporter.
 */
#include "commands/common/report.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "util/ui/prompts.h"

namespace cmdcommon {
namespace {

// Every write to the screen, the log and the spinner, in one list, so that
// the order of a report shows.
struct Events {
  // Each entry starts with its source, such as "error: " or "log: "; a bare "stop" comes from the
  // spinner.
  std::vector<std::string> lines;
};

// Keeps each text exactly as received, line breaks included, so the expected lists show which
// style adds a break.
class Screen : public ui::Ui {
 public:
  explicit Screen(Events& e) : e_(e) {}
  // A report asks the user nothing, so both questions simply fail.
  base::Result<std::string> Ask(std::string_view) override { return base::Error::New("no input"); }
  base::Result<std::string> AskSecret(std::string_view) override { return base::Error::New("no input"); }
  void Error(std::string_view m) override { e_.lines.push_back("error: " + std::string(m)); }
  void Info(std::string_view m) override { e_.lines.push_back("info: " + std::string(m)); }
  void Output(std::string_view m) override { e_.lines.push_back("output: " + std::string(m)); }
  void Warn(std::string_view m) override { e_.lines.push_back("warn: " + std::string(m)); }

 private:
  // A reference, so the list has to outlive the screen; the tests declare their Events before the
  // reporter.
  Events& e_;
};

// Records Stop alone, the one call a report makes on the spinner. The real Spinner inside is there
// because GetAnimator has to return a reference to one.
class Spin : public ui::Animation {
 public:
  explicit Spin(Events& e) : e_(e), s_(ui::Spinner::Options{}) {}
  ui::Spinner& GetAnimator() override { return s_; }
  void PrintMessage(const std::string&) override {}
  void Start() override {}
  void Stop() override { e_.lines.push_back("stop"); }

 private:
  Events& e_;
  ui::Spinner s_;
};

// Takes the logger's output and cuts the line breaks at its end, so log entries are compared
// without them, unlike those of the screen.
class Log : public base::Writer {
 public:
  explicit Log(Events& e) : e_(e) {}
  base::Result<size_t> Write(std::string_view d) override {
    std::lock_guard<std::mutex> g(mu_);
    std::string line(d);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    e_.lines.push_back("log: " + line);
    // Counts the bytes received, not the shorter line that was stored, so the logger sees its
    // whole text as written.
    return d.size();
  }

 private:
  std::mutex mu_;
  Events& e_;
};

// Makes one report through a complete reporter and returns everything it wrote, in order. The list
// is declared first and so destroyed last, after the objects that refer to it.
std::vector<std::string> Report(ReportStyle style, const std::string& message, const std::string& remedy,
                                qvlog::Level level) {
  Events e;
  qvlog::LoggerOptions o;
  o.Output = std::make_shared<Log>(e);
  // Without the time, a log line is the same on every run and can be compared whole.
  o.DisableTime = true;
  o.Level = qvlog::Level::kTrace;
  Reporter r{std::make_shared<Spin>(e), qvlog::New(o), std::make_shared<Screen>(e), style};
  // A warning is no level of LogAndDisplayMsg: it has a verb of its own.
  if (level == qvlog::Level::kWarn) {
    r.Warn(message, Remedy{remedy});
  } else if (level == qvlog::Level::kError) {
    // The constructor of ReportLevel is consteval, so the run-time `level` cannot be passed on;
    // each branch names its level as a constant instead.
    r.LogAndDisplayMsg(message, remedy, qvlog::Level::kError);
  } else {
    r.LogAndDisplayMsg(message, remedy, qvlog::Level::kInfo);
  }
  return e.lines;
}

TEST(ReportTest, TheStylesOfTheCommands) {
  // The remedy is made bold by getFmtMessages; with colour off it compares as plain text.
  ui::SetColorEnabled(false);
  using L = qvlog::Level;
  using S = ReportStyle;
  struct Case {
    S style;
    const char* message;
    const char* remedy;
    L level;
    std::vector<std::string> want;
  };
  // The pairs with an empty remedy show the difference between the formatted styles: kFormatted
  // ends with "output: \n", the break that was added to nothing, while kFormattedSkipEmpty writes
  // no remedy line at all.
  const Case cases[] = {
      {S::kFormatted,
       "Directory Found",
       "Remove it.",
       L::kError,
       {"stop", "log: [ERROR] directory found", "error: Directory Found\n", "output: Remove it.\n"}},
      {S::kFormatted,
       "some Warning",
       "",
       L::kWarn,
       {"stop", "log: [WARN]  some warning", "warn: Some Warning\n", "output: \n"}},
      // Other levels show only the remedy.
      {S::kFormatted, "not shown", "only this", L::kInfo, {"output: only this\n"}},
      {S::kFormattedSkipEmpty, "", "", L::kError, {"stop", "log: [ERROR] "}},
      {S::kFormattedSkipEmpty, "failed", "", L::kWarn, {"stop", "log: [WARN]  failed", "warn: Failed\n"}},
      {S::kVerbatim,
       "Stack Gone",
       "Check the ID.",
       L::kError,
       {"log: [ERROR] Stack Gone", "error: Stack Gone", "warn: Check the ID."}},
      {S::kVerbatim, "Deleted", "", L::kInfo, {"log: [INFO]  Deleted", "output: Deleted"}},
      {S::kVerbatim,
       "Project Kept",
       "Delete it in the UI.",
       L::kWarn,
       {"log: [WARN]  Project Kept", "warn: Project Kept", "warn: Delete it in the UI."}},
      {S::kFormattedSkipEmpty,
       "kept",
       "Delete it.",
       L::kWarn,
       {"stop", "log: [WARN]  kept", "warn: Kept\n", "output: Delete it.\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Report(c.style, c.message, c.remedy, c.level), c.want) << c.message;
  }
}

// Fail and Warn write their texts as given in every style, and leave the
// spinner alone; the log line names the fields, at the level the warning
// asks for, or is left out.
TEST(ReportTest, FailAndWarnLogThenShow) {
  ui::SetColorEnabled(false);
  struct Case {
    const char* name;
    // A function, not a set of texts, because the overload depends on the arguments: Warn("Shown",
    // "logged", "n", 2) takes the form with fields, Warn("Kept the folder.") the one with a single
    // text.
    std::function<void(const Reporter&)> report;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"fail",
       [](const Reporter& r) { r.Fail("could not read x.zn"); },
       {"log: [ERROR] could not read x.zn", "error: could not read x.zn"}},
      {"fail, own texts",
       [](const Reporter& r) { r.Fail("Could not find path /x", "Stack configuration file not found", "path", "/x"); },
       {"log: [ERROR] Stack configuration file not found: path=/x", "error: Could not find path /x"}},
      {"warn",
       [](const Reporter& r) { r.Warn("Kept the folder."); },
       {"log: [WARN]  Kept the folder.", "warn: Kept the folder."}},
      {"warn, own texts",
       [](const Reporter& r) { r.Warn("Shown", "logged", "n", 2); },
       {"log: [WARN]  logged: n=2", "warn: Shown"}},
      {"warn, logged as information",
       [](const Reporter& r) { r.Warn(WarnLog::kInfo, "Removed the folder."); },
       {"log: [INFO]  Removed the folder.", "warn: Removed the folder."}},
      {"warn, own texts logged as information",
       [](const Reporter& r) { r.Warn(WarnLog::kInfo, "Shown", "logged", "n", 2); },
       {"log: [INFO]  logged: n=2", "warn: Shown"}},
      {"warn, not logged",
       [](const Reporter& r) { r.Warn(WarnLog::kNone, "See the guide."); },
       {"warn: See the guide."}},
  };
  // Seven cases in three styles make 21 reports, and the expected lines of a case do not change
  // with the style.
  for (const ReportStyle style : {ReportStyle::kFormatted, ReportStyle::kFormattedSkipEmpty, ReportStyle::kVerbatim}) {
    for (const Case& c : cases) {
      // A new list for each report, so that lines of an earlier one cannot satisfy or spoil the
      // comparison.
      Events e;
      qvlog::LoggerOptions o;
      o.Output = std::make_shared<Log>(e);
      o.DisableTime = true;
      c.report(Reporter{std::make_shared<Spin>(e), qvlog::New(o), std::make_shared<Screen>(e), style});
      EXPECT_EQ(e.lines, c.want) << c.name;
    }
  }
  // Without a logger or a screen, that part is left out.
  Events e;
  // With no logger the text "logged" goes nowhere, yet the shown text still reaches the screen.
  // The reporter after it has no parts at all and must add nothing, which leaves exactly one line.
  Reporter{nullptr, nullptr, std::make_shared<Screen>(e)}.Fail("shown", "logged");
  Reporter{}.Warn("nowhere");
  EXPECT_EQ(e.lines, std::vector<std::string>{"error: shown"});
}

// The log line names the place of the report's caller, not the reporter's.
TEST(ReportTest, FailAndWarnLogTheCallersPlace) {
  Events e;
  qvlog::LoggerOptions o;
  o.Output = std::make_shared<Log>(e);
  o.DisableTime = true;
  // Adds the file and line of the logging call to each log line, which is what this test searches
  // for.
  o.IncludeLocation = true;
  const Reporter r{nullptr, qvlog::New(o), nullptr};
  // Gives the line of the Fail call directly below, and the Warn call is expected one line
  // further. These three statements must stay on consecutive lines: anything put between them,
  // even a comment, shifts the numbers and fails the test.
  const int line = __LINE__ + 1;
  r.Fail("failed");
  r.Warn("shown", "warned", "k", "v");
  // Both entries are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(e.lines.size(), 2U);
  const std::string here = base::Sprintf("report_test.cpp:%d", line);
  const std::string next = base::Sprintf("report_test.cpp:%d", line + 1);
  EXPECT_NE(e.lines[0].find(here), std::string::npos) << e.lines[0];
  EXPECT_NE(e.lines[1].find(next), std::string::npos) << e.lines[1];
}

TEST(ReportTest, FormattedTexts) {
  ui::SetColorEnabled(false);
  // The capitals at the end of the path tell the two texts apart: the log lower-cases them too,
  // the screen text changes only the first letter of the message.
  FmtMessages m = getFmtMessages("cannot find .zarnith.lock.OZM", "Run init.");
  EXPECT_EQ(m.log, "cannot find .zarnith.lock.ozm");
  EXPECT_EQ(m.screen, "Cannot find .zarnith.lock.OZM\n");
  EXPECT_EQ(m.remedy, "Run init.\n");
}

// The messages the commands make of an error and a format that both end
// the sentence show one full stop; every other dot, a path's own ones
// included, reaches the log and the screen as written.
TEST(ReportTest, OneFullStopAndEveryDotOfAPath) {
  ui::SetColorEnabled(false);
  // Three endings to put before a format's own full stop: a plain sentence, a sentence with a
  // dotted path inside it, and a path whose last characters are dots.
  const base::Error large = base::Error::New("more than 512 MiB.");
  const base::Error missing = base::Error::New("Directory ../c.. does not exist or cannot be read.");
  const base::Error unread = base::Error::New("cannot read ../c..");
  struct Case {
    std::string message;
    const char* shown;
  };
  // When the error ends in a single stop, the one in the format is dropped: "512 MiB." followed by
  // ". No" shows one. When it ends in "../c..", those dots belong to the path, so the format's
  // stop is kept and three appear in a row.
  const Case cases[] = {
      {base::Sprintf("Unable to fetch state, err: %v. No migration config will be generated.", large),
       "Unable to fetch state, err: more than 512 MiB. No migration config will be generated."},
      {base::Sprintf("the module cannot be read, err: %v.", large),
       "the module cannot be read, err: more than 512 MiB."},
      {base::Sprintf("read, err: %v.\nnext line", large), "read, err: more than 512 MiB.\nnext line"},
      // A folder named "c.." in the middle of a message and at its end.
      {base::Sprintf("unable to complete the modularization process. err: %v.", missing),
       "unable to complete the modularization process. err: Directory ../c.. does not exist or cannot be read."},
      {missing.Message(), "Directory ../c.. does not exist or cannot be read."},
      {base::Sprintf("failed, err: %v. Nothing written.", unread), "failed, err: cannot read ../c... Nothing written."},
      {"Additional directory c.. does not exist", "Additional directory c.. does not exist"},
      {"Waiting... done.", "Waiting... done."},
      {"Locating files...", "Locating files..."},
      {"refused: ../policies and modules/.. lie outside", "refused: ../policies and modules/.. lie outside"},
      {"the folder ..notes and a..b stay", "the folder ..notes and a..b stay"},
      {"skipped: .. ", "skipped: .. "},
  };
  // The expected texts are built with the same case helpers getFmtMessages uses, so a failure here
  // points to the dots and not to the casing.
  for (const Case& c : cases) {
    FmtMessages m = getFmtMessages(c.message, "");
    EXPECT_EQ(m.screen, base::UpperFirst(c.shown) + "\n") << c.message;
    EXPECT_EQ(m.log, base::ToLower(c.shown)) << c.message;
  }
  // Through a report, to the log and the screen alike.
  EXPECT_EQ(Report(ReportStyle::kFormattedSkipEmpty,
                   base::Sprintf("failed, err: %v. Nothing written in ../c..", base::Error::New("too large.")), "",
                   qvlog::Level::kError),
            (std::vector<std::string>{"stop", "log: [ERROR] failed, err: too large. nothing written in ../c..",
                                      "error: Failed, err: too large. Nothing written in ../c..\n"}));
}

// A default Reporter has no spinner, logger or screen. The error level leads through the checks of
// all three, and the test passes if the call returns.
TEST(ReportTest, MissingPartsAreLeftOut) {
  Reporter r;
  r.LogAndDisplayMsg("nothing to report to", "", qvlog::Level::kError);
}

}  // namespace
}  // namespace cmdcommon
