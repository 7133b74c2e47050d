/*
 * Runs the init, plan and apply chain against a scripted tool driver, and checks the two helpers
 * that count planned creates and word the apply estimate. A Chain holds the fakes and the log
 * buffer: a test fills in the script, calls Build, runs the first runner, then compares the
 * recorded tool calls, spinner messages, shown lines, log text and kept output. The last two tests
 * also work on ZN_LOG, which belongs to the whole process, and the interrupt test sends this
 * process a real SIGINT.
 */
#include "commands/execute/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include "commands/execute/testing/fakes.h"
#include "helper/znc_service_helper.h"
#include "libs/base/os/signal.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/time/testing/fake_clock.h"
#include "libs/zarnith-exec/znexec/zarnith.h"
#include "util/ui/testing/recording_ui.h"

namespace execute {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_fakes::FakeSpinner;
using testing_fakes::FakeZarnith;
using ui::testing::RecordingUi;

// The hub must start before any thread exists; the interrupt case needs it.
const bool kHubStarted = [] {
  // Being part of a namespace-scope initializer, this runs ahead of the test bodies. Build leaves
  // listen_for_interrupts at its default of true, so the other chain tests need a started hub as
  // well.
  base::SignalHub::Start({SIGINT, SIGTERM});
  return true;
}();

// One plan line as the tool would write it, newline included. The tail is an ordinary literal
// because "\n" inside a raw string would stay a backslash and an n. Type, key and action go in
// unescaped, so they must not hold quotes or backslashes.
std::string CreateLine(const std::string& type, const std::string& key, const std::string& action = "create") {
  return R"({"type":"planned_change","change":{"action":")" + action + R"(","resource":{"resource_type":")" + type +
         R"(","resource_key":")" + key + "\"}}}\n";
}

// The fakes and settings of one chain. The parts keep pointers into this object (the captured
// `this`, the clock, the log stream), so it must stay in place and outlive the runners that Build
// returns.
struct Chain {
  std::shared_ptr<FakeZarnith> zn = std::make_shared<FakeZarnith>();
  std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
  std::shared_ptr<FakeSpinner> spinner = std::make_shared<FakeSpinner>();
  std::ostringstream log;
  base::Error driver_err;  // when set, the init runner's driver cannot be made
  // Ten minutes before noon, so that a twelve-minute estimate also crosses from AM to PM.
  base::testing::FakeClock clock{base::Time::Date(2026, 3, 1, 11, 50, 0, 0)};

  // Set driver_err before the chain runs, not necessarily before Build: the factory reads it when
  // it is called. new_log_handler stays empty, so the runners share one handler, and their logger
  // names pile up as in "[zarnith-init].[zarnith-plan]".
  std::shared_ptr<Runner> Build(bool dry_run) {
    qvlog::LoggerOptions o;
    o.Output = std::make_shared<qvlog::StreamWriter>(log);
    o.Level = qvlog::Level::kTrace;
    // Without times the log text is the same on each run and can be matched as plain substrings.
    o.DisableTime = true;
    ChainParts parts;
    parts.working_dir = "configs";
    parts.dry_run = dry_run;
    parts.ui = ui;
    parts.log_handler = NewRunnerLogHandler(qvlog::New(o), ui);
    parts.zn = zn;
    parts.init_driver = [this](
                            const std::string& dir, std::shared_ptr<base::Writer> out,
                            std::shared_ptr<base::Writer> err) -> base::Result<std::shared_ptr<helper::ZarnithExec>> {
      // Returning here leaves the fake untouched: no writers are stored and no call is recorded,
      // which is why the "driver" case expects an empty call list.
      if (driver_err) return driver_err;
      EXPECT_EQ(dir, "configs");
      // The fake's Init writes its scripted output to these two. Plan and apply need no such step,
      // since they are handed their writer with each call.
      zn->init_out = out;
      zn->init_err_out = err;
      // The same fake that serves plan and apply, so the calls of all three runs land in one list,
      // in order.
      return {zn, {}};
    };
    // Each runner gets the same spinner, so its messages add up over the whole chain and can be
    // compared as one sequence.
    parts.new_spinner = [this] { return spinner; };
    parts.clock = &clock;
    return BuildChain(std::move(parts));
  }
};

// Traced: one project and one workspace give 5 + 0.5 + 2 = 7.5, shown as 8 minutes. Three and four
// give 5 + 1.5 + 8 = 14.5, shown as 15, and 11:50 becomes 12:05 PM. The 23:55 row passes midnight,
// where the hour must read 12 AM and not 0.
TEST(ApplyEstimate, MinutesAndCompletionTime) {
  struct Case {
    int64_t projects, workspaces;
    int hour, minute;
    std::string want;
  } cases[] = {
      {0, 0, 9, 0, "estimated duration 5 minutes, expected completion by 9:05 AM"},
      {1, 1, 9, 0, "estimated duration 8 minutes, expected completion by 9:08 AM"},
      {3, 4, 11, 50, "estimated duration 15 minutes, expected completion by 12:05 PM"},
      {2, 0, 9, 0, "estimated duration 6 minutes, expected completion by 9:06 AM"},
      {2, 3, 23, 55, "estimated duration 12 minutes, expected completion by 12:07 AM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyEstimate(c.projects, c.workspaces, base::Time::Date(2026, 3, 1, c.hour, c.minute, 0, 0)),
              "Running Apply command, " + c.want)
        << c.projects << " " << c.workspaces;
  }
}

// The rows that count nothing differ from a good line by action, by resource type, by an empty key
// and by line type; the last is not JSON at all and must leave both counts alone.
TEST(CountPlannedCreate, OnlyCreatesOfProjectsAndWorkspacesWithAKey) {
  struct Case {
    std::string line;
    int64_t projects, workspaces;
  } cases[] = {
      {CreateLine("zne_project", "p"), 1, 0},
      {CreateLine("zne_workspace", "w"), 0, 1},
      {CreateLine("zne_workspace", "w", "update"), 0, 0},
      {CreateLine("zne_variable", "v"), 0, 0},
      {CreateLine("zne_project", ""), 0, 0},
      {R"({"type":"change_summary","change":{"action":"create"}})", 0, 0},
      {"not json", 0, 0},
  };
  for (const auto& c : cases) {
    // The function adds to what it is given, so both counts start at zero for each row.
    int64_t p = 0, w = 0;
    CountPlannedCreate(c.line, p, w);
    EXPECT_EQ(p, c.projects) << c.line;
    EXPECT_EQ(w, c.workspaces) << c.line;
  }
}

TEST(Chain, RunsThePlannedSteps) {
  const std::string summary = R"({"type":"change_summary","@message":"Plan: 5 to add"})"
                              "\n";
  // Seven lines, of which two project creates and three workspace creates count; the update and
  // the summary do not. The estimate is then 5 + 1 + 6 = 12 minutes, and from 11:50 that gives the
  // 12:02 PM expected below.
  const std::vector<std::string> plan_lines = {CreateLine("zne_project", "a"),
                                               CreateLine("zne_project", "b"),
                                               CreateLine("zne_workspace", "x"),
                                               CreateLine("zne_workspace", "y"),
                                               CreateLine("zne_workspace", "z"),
                                               CreateLine("zne_workspace", "u", "update"),
                                               summary};
  const std::vector<std::string> apply_lines = {R"({"type":"outputs","outputs":{}})"
                                                "\n"};
  const std::string check = helper::CheckMark();
  struct Case {
    std::string name;
    bool dry_run;
    bool changes;
    std::vector<std::string> calls;
    std::vector<std::string> spinner;
    std::vector<std::string> ui;  // without the pretty-printed lines
    // What the first runner's GetOutput holds at the end: nothing in the dry run, the seven plan
    // lines when nothing changes, and eight once the apply has added its own.
    size_t output_lines;
  } cases[] = {
      {"dry run with changes",
       true,
       true,
       {"init", "plan"},
       {"Running Init command", "Running Plan command"},
       {"info: " + check + " Init command ran successfully",
        "info: " + check + " Plan command ran successfully in dry-run mode. No changes will be applied"},
       0},
      {"no changes",
       false,
       false,
       {"init", "plan"},
       {"Running Init command", "Running Plan command"},
       {"info: " + check + " Init command ran successfully", "warn: No changes detected"},
       plan_lines.size()},  // the summaries read the plan's lines then
      {"changes applied",
       false,
       true,
       {"init", "plan", "apply parallelism=1"},
       {"Running Init command", "Running Plan command",
        "Running Apply command, estimated duration 12 minutes, expected completion by 12:02 PM"},
       {"info: " + check + " Init command ran successfully",
        "info: " + check + " Plan command ran successfully and changes are detected",
        "info: " + check + " Apply command ran successfully"},
       plan_lines.size() + apply_lines.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain ch;
    ch.zn->plan_lines = plan_lines;
    ch.zn->plan_changes = c.changes;
    ch.zn->apply_lines = apply_lines;
    auto first = ch.Build(c.dry_run);
    // A base::Error is true when it holds an error, so this expects success.
    EXPECT_FALSE(first->Run());
    EXPECT_EQ(ch.zn->calls, c.calls);
    EXPECT_EQ(ch.spinner->messages, c.spinner);
    EXPECT_FALSE(ch.spinner->running);
    std::vector<std::string> shown;
    for (const auto& l : ch.ui->lines) {
      // Pretty-printed JSON opens with a brace right after the "info: " prefix. Those lines are
      // left out here and checked separately below.
      if (l.rfind("info: {", 0) != 0) shown.push_back(l);
    }
    EXPECT_EQ(shown, c.ui);
    EXPECT_EQ(first->GetOutput().size(), c.output_lines);
    // Only a dry run shows the plan lines, each pretty-printed.
    const bool pretty = std::find(ch.ui->lines.begin(), ch.ui->lines.end(),
                                  "info: {\n  \"type\": \"change_summary\",\n  \"@message\": \"Plan: 5 to add\"\n}") !=
                        ch.ui->lines.end();
    EXPECT_EQ(pretty, c.dry_run);
  }
}

// The tool's own errors come back unchanged, while a driver that cannot be made gets the "error
// running NewZarnith: " prefix. The logged lines also pin the nested logger names, and that the
// apply's log entry carries the plan's line before its own, since both runs write to one writer.
TEST(Chain, AFailureEndsTheChainWithTheToolsError) {
  struct Case {
    std::string name;
    std::string failing;  // "driver", "init", "plan" or "apply"
    std::vector<std::string> calls;
    std::string error;
    std::vector<std::string> logged;
  } cases[] = {
      {"no driver for init",
       "driver",
       {},
       "error running NewZarnith: no such directory",
       {"[ERROR] [zarnith-init]: zarnith init command failed"}},
      {"init",
       "init",
       {"init"},
       "init failed",
       {"[INFO]  [zarnith-init]: started zarnith-init command\nInitializing",
        "[ERROR] [zarnith-init]: started "
        "zarnith-init command\nError: no "
        "provider",
        "[ERROR] [zarnith-init]: zarnith init command failed"}},
      {"plan",
       "plan",
       {"init", "plan"},
       "plan failed",
       {"[ERROR] [zarnith-init].[zarnith-plan]: zarnith-plan command failed"}},
      {"apply",
       "apply",
       {"init", "plan", "apply parallelism=1"},
       "apply failed",
       {"[ERROR] [zarnith-init].[zarnith-plan].[zarnith-apply]: started zarnith-apply command\n{\"plan\":1}\n{"
        "\"apply\":1}",
        "[ERROR] [zarnith-init].[zarnith-plan].[zarnith-apply]: zarnith-apply command failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain ch;
    ch.zn->init_stdout = "Initializing\n";
    ch.zn->init_stderr = "Error: no provider\n";
    ch.zn->plan_lines = {"{\"plan\":1}\n"};
    // Without changes the chain would stop after the plan, and the "apply" case would never reach
    // its failure.
    ch.zn->plan_changes = true;
    ch.zn->apply_lines = {"{\"apply\":1}\n"};
    if (c.failing == "driver") ch.driver_err = base::Error::New("no such directory");
    if (c.failing == "init") ch.zn->init_err = base::Error::New("init failed");
    if (c.failing == "plan") ch.zn->plan_err = base::Error::New("plan failed");
    if (c.failing == "apply") ch.zn->apply_err = base::Error::New("apply failed");
    auto first = ch.Build(false);
    base::Error err = first->Run();
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(ch.zn->calls, c.calls);
    // Looks for each entry anywhere in the whole log, so neither their order nor extra entries
    // matter.
    for (const auto& l : c.logged) EXPECT_THAT(ch.log.str(), HasSubstr(l));
    // The runners show nothing of a failure themselves.
    EXPECT_THAT(ch.ui->lines, Not(testing::Contains(HasSubstr("failed"))));
    EXPECT_FALSE(ch.spinner->running);
    // The fake writes its lines before it returns its error, so a failed run still leaves output:
    // the plan's one line, or two when the apply fails. Failures in init or before it leave none.
    EXPECT_EQ(first->GetOutput().size(), c.failing == "apply" ? 2u : (c.failing == "plan" ? 1u : 0u));
  }
}

// The level must hold during each of the three runs, and the earlier value must be back after the
// chain. A variable that was unset comes back set, not removed.
TEST(Chain, ZnLogHoldsTheLevelForEachRunAndComesBack) {
  struct Case {
    const char* before;  // null: unset
    std::string after;
  } cases[] = {{"trace", "trace"}, {nullptr, ""}};
  for (const auto& c : cases) {
    base::ScopedEnv enable("ZN_MIGRATE_ENABLE_LOG", "true");
    base::ScopedEnv level("ZN_MIGRATE_LOG_LEVEL", "info");
    base::ScopedEnv zn_log("ZN_LOG", c.before);
    Chain ch;
    ch.zn->plan_changes = true;
    auto first = ch.Build(false);
    EXPECT_FALSE(first->Run());
    // The fake notes ZN_LOG on entry to init, plan and apply, hence three values.
    EXPECT_THAT(ch.zn->zn_log_seen, ElementsAre("info", "info", "info"));
    const char* now = getenv("ZN_LOG");
    // Has to be an ASSERT: the next check builds a std::string from this pointer, which must not
    // be null.
    ASSERT_NE(now, nullptr) << "ZN_LOG comes back set";
    EXPECT_EQ(std::string(now), c.after);
  }
}

// The level during the run ("debug") and the one before it ("warn") differ, so the recorded values
// show when the restoring took place.
TEST(Chain, AnInterruptDuringARunStopsTheSpinnerAndPutsZnLogBack) {
  base::ScopedEnv enable("ZN_MIGRATE_ENABLE_LOG", "true");
  base::ScopedEnv level("ZN_MIGRATE_LOG_LEVEL", "debug");
  base::ScopedEnv zn_log("ZN_LOG", "warn");
  Chain ch;
  ch.zn->plan_lines = {"{\"plan\":1}\n"};
  // The fake calls this after writing its plan lines and before PlanJSON returns. The plan's
  // listener is therefore active, and the interrupt's log entry can already include the plan
  // output.
  ch.zn->during_plan = [&] {
    kill(getpid(), SIGINT);
    // The listener runs on the hub's thread: wait for its log line.
    for (int i = 0; i < 500 && ch.log.str().find("stopped by user interrupt") == std::string::npos; ++i) {
      // At most 500 waits of 10 ms, about five seconds, so a missing log line fails the checks
      // below instead of hanging the test.
      usleep(10000);
    }
    // Adds a third value to the two noted on entry to init and plan, taken while the plan run is
    // still going on.
    ch.zn->zn_log_seen.push_back(getenv("ZN_LOG") ? getenv("ZN_LOG") : "(unset)");
  };
  // A dry run ends after the plan, so no apply adds a fourth value.
  auto first = ch.Build(true);
  // The scripted plan still returns success after the signal, so the chain reports no error.
  EXPECT_FALSE(first->Run());
  EXPECT_THAT(ch.log.str(), HasSubstr("interrupted zarnith-plan command\n{\"plan\":1}"));
  EXPECT_THAT(ch.log.str(), HasSubstr("zarnith-plan command stopped by user interrupt"));
  // Init's listener was gone by then: only the plan's saw the signal.
  EXPECT_THAT(ch.log.str(), Not(HasSubstr("zarnith-init command stopped")));
  // During init and plan "debug", then put back by the plan's listener.
  EXPECT_THAT(ch.zn->zn_log_seen, ElementsAre("debug", "debug", "warn"));
  // Init and plan share this spinner, so the bound covers the stops of both runs.
  EXPECT_GE(ch.spinner->stops, 2);
}

}  // namespace
}  // namespace execute
