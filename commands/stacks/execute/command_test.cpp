/*
 * Checks how the `stacks execute` command turns a chain's result and machine-readable lines into
 * what the user sees. A fake chain takes the place of the real one, so each case chooses the
 * error, the apply mark, the output lines and the paths left in the store. The helpers that read
 * addresses, errors and the state file are tested directly first, then Run is tested with all of
 * them joined. Screen lines, the address table and the log are captured separately in a Fixture
 * made anew for each case.
 */
#include "commands/stacks/execute/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "commands/execute/testing/fakes.h"
#include "commands/stacks/execute/chain.h"
#include "libs/base/json/json.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "util/ui/table.h"
#include "util/ui/testing/recording_ui.h"

namespace stacksexec {
namespace {

using execute::testing_fakes::FakeSpinner;
using ui::testing::RecordingUi;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A chain that gives a fixed result and output, and marks the store as told.
class FakeChain : public Runner {
 public:
  // Set independently of `applies`: the fake hands back both as told and does not derive one from
  // the other.
  base::Error result;
  bool applies = false;
  std::string infra;  // the path finder's absolute form, when set
  std::string bundle;
  std::vector<std::string> output;
  int runs = 0;
  std::vector<std::string> GetOutput() const override { return output; }
  base::Error Work(RunnerStore& store) override {
    ++runs;
    // The command must make a new store for each run. One reused from an earlier run would carry
    // an absolute path or an old apply mark, and these two checks would fail.
    EXPECT_EQ(store.znFilePath, kStacksMigrationInfraDir) << "a fresh store";
    EXPECT_FALSE(store.applySuccess);
    // Left empty, the store keeps its relative default, as when the path finder never got to make
    // it absolute.
    if (!infra.empty()) store.znFilePath = infra;
    store.stackSourceBundleAbsPath = bundle;
    store.applySuccess = applies;
    return result;
  }
};

// Wires a Command to captured outputs. Setting Runner beforehand keeps Run from building the real
// chain, which would need the tool.
struct Fixture {
  std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
  std::shared_ptr<FakeChain> chain = std::make_shared<FakeChain>();
  // Declared ahead of `cmd`: members are destroyed in reverse order, so the table printer and the
  // logger that point at these streams go first.
  std::ostringstream table, log;
  Command cmd;

  Fixture() {
    qvlog::LoggerOptions o;
    o.Output = std::make_shared<qvlog::StreamWriter>(log);
    o.Level = qvlog::Level::kTrace;
    o.DisableTime = true;
    cmd.Ui = ui;
    cmd.Logger = qvlog::New(o);
    cmd.Animation = std::make_shared<FakeSpinner>();
    cmd.Runner = chain;
    cmd.TablePrinter = ui::NewTablePrinter(&table);
  }
  // The lines shown, of the kinds given, in order.
  std::vector<std::string> Shown(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& l : ui->lines) {
      // Drops the kind, the colon and the space: for "error: bad" the kind has 5 characters, so
      // the text starts at 7. A line with an empty message still counts and gives "".
      if (l.starts_with(kind + ": ")) out.push_back(l.substr(kind.size() + 2));
    }
    return out;
  }
};

// Ends the text with a newline, like the lines that the tool writes.
std::string Line(const std::string& json) { return json + "\n"; }

TEST(OutputAddress, TheShownTextOfAnOutput) {
  struct Case {
    std::string outputs;
    std::string want;
  } cases[] = {
      {R"({"stack_url":{"value":"https://h/s"}})", "https://h/s"},
      {R"({"stack_url":{"value":["https://h/s"]}})", "https://h/s"},
      {R"({"stack_url":{"value":["a","b"]}})", "a\",\"b"},
      {R"({"stack_url":{"value":7}})", "7"},
      {R"({"stack_url":{"type":"string"}})", ""},
      {R"({"stack_url":"https://h/s"})", ""},
      {R"({"project_url":{"value":"p"}})", ""},
      {R"(["stack_url"])", ""},
      {"null", ""},
  };
  for (const auto& c : cases) {
    auto [v, err] = base::json::Parse(c.outputs);
    // Stops the test on a bad fixture, since the parsed value would mean nothing in the check
    // below.
    ASSERT_FALSE(err) << c.outputs;
    EXPECT_EQ(OutputAddress(v, "stack_url"), c.want) << c.outputs;
  }
}

// Takes the whole state text, where OutputAddress takes the parsed outputs. The two addresses are
// independent, so one may be empty while the other is found, and text that is not JSON gives two
// empty ones.
TEST(GetOutputURLs, TheTwoAddressesOfAState) {
  struct Case {
    std::string state;
    std::string project, stack;
  } cases[] = {
      {R"({"outputs":{"project_url":{"value":"p"},"stack_url":{"value":"s"}}})", "p", "s"},
      {R"({"outputs":{"stack_url":{"value":"s"}}})", "", "s"},
      {R"({"outputs":{}})", "", ""},
      {"not a state", "", ""},
  };
  for (const auto& c : cases) {
    auto [project, stack] = GetOutputURLs(c.state);
    EXPECT_EQ(project, c.project) << c.state;
    EXPECT_EQ(stack, c.stack) << c.state;
  }
}

// The level decides about the message alone; a diagnostic's detail is shown at every level. So a
// warning contributes its detail without its message, and a line that does not parse is skipped
// without ending the loop over the rest.
TEST(PrintAllErrors, ErrorMessagesAndEveryDetail) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> want;
  } cases[] = {
      {"error with a detail",
       {Line(R"({"@level":"error","@message":"Error: bad","diagnostic":{"detail":"why"}})")},
       {"Error: bad", "why"}},
      {"warning with a detail: the detail alone",
       {Line(R"({"@level":"warn","@message":"Warning: old","diagnostic":{"detail":"use new"}})")},
       {"use new"}},
      {"an empty detail is still shown",
       {Line(R"({"@level":"info","@message":"x","diagnostic":{"detail":""}})")},
       {""}},
      {"info lines and lines that are not JSON",
       {Line(R"({"@level":"info","@message":"Plan: 1 to add"})"), "garbage\n"},
       {}},
      {"in line order",
       {Line(R"({"@level":"error","@message":"first"})"), Line(R"({"@level":"error","@message":"second"})")},
       {"first", "second"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.cmd.PrintAllErrors(c.lines);
    // An exact comparison, in which {""} and {} differ: the first expects one error line with no
    // text, the second expects no error line.
    EXPECT_EQ(f.Shown("error"), c.want);
  }
}

// The plan and the apply each write a change_summary line, and the later one wins: "Plan: 2 to
// add" must give way to "Apply complete!".
TEST(DisplayExecuteResult, TheLastSummaryAndTheAddresses) {
  struct Case {
    std::string name;
    std::vector<std::string> output;
    std::string summary;
    std::string visit;
  } cases[] = {
      {"plan and apply summaries, outputs",
       {Line(R"({"type":"change_summary","@message":"Plan: 2 to add"})"),
        Line(R"({"type":"change_summary","@message":"Apply complete!"})"),
        Line(
            R"({"type":"outputs","outputs":{"project_url":{"value":"https://h/p"},"stack_url":{"value":["https://h/s"]}}})")},
       "Apply complete!",
       "  1. Visit https://h/s."},
      {"no outputs line",
       {Line(R"({"type":"change_summary","@message":"Apply complete!"})")},
       "Apply complete!",
       "  1. Visit ."},
      {"nothing at all", {}, "", "  1. Visit ."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.chain->output = c.output;
    // Called without Run, so the lines come straight from the chain's GetOutput and the chain
    // itself is not run.
    f.cmd.DisplayExecuteResult();
    const auto info = f.Shown("info");
    // Two info lines come out whatever the chain gave: the change summary, then the next steps.
    // With no output the summary is an empty line and the address is left blank, giving "Visit .".
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], c.summary);
    EXPECT_THAT(info[1], HasSubstr("\n" + c.visit + "\n"));
    EXPECT_THAT(info[1], HasSubstr("update your configuration in _stacks_generated \n"));
    EXPECT_THAT(f.Shown("output"), ElementsAre("\n\nMigration Summary"));
  }
}

// The notice needs both addresses. With one of them, or with no state file, the outcome goes to
// the log alone and the user sees neither a table nor a text.
TEST(GetProjectAndStackIdsFromStateFile, ShownOnlyWithBothAddresses) {
  base::ScratchDir dir;
  struct Case {
    std::string name;
    std::string state;  // empty: no state file
    bool shown;
    std::string logged;
  } cases[] = {
      {"both", R"({"outputs":{"project_url":{"value":"https://h/p"},"stack_url":{"value":"https://h/s"}}})", true,
       "Extracted Project and Stack URLs from state file: project_url=https://h/p stack_url=https://h/s"},
      {"stack only", R"({"outputs":{"stack_url":{"value":"https://h/s"}}})", false,
       "Extracted Project and Stack URLs from state file"},
      {"no state file", "", false, "Error reading zarnith state file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string infra = dir.Write(c.name + "/");
    // The state file is looked up by this name inside the store's znFilePath.
    if (!c.state.empty()) dir.Write(c.name + "/zarnith.znstate", c.state);
    Fixture f;
    RunnerStore store;
    store.znFilePath = infra;
    store.stackSourceBundleAbsPath = "/repo/_stacks_generated";
    f.cmd.GetProjectAndStackIdsFromStateFile(store, f.cmd.Logger);
    EXPECT_THAT(f.log.str(), HasSubstr(c.logged));
    // The notice and the table go together, so both must be absent here.
    if (!c.shown) {
      EXPECT_THAT(f.ui->lines, IsEmpty());
      EXPECT_EQ(f.table.str(), "");
      continue;
    }
    EXPECT_THAT(f.table.str(), HasSubstr("https://h/p"));
    EXPECT_THAT(f.table.str(), HasSubstr("https://h/s"));
    // Both directories come from the store: the first is the bundle path, the second znFilePath.
    // They have to be filled in before the call.
    EXPECT_THAT(f.Shown("info"),
                ElementsAre("\u26A0\uFE0F Execute command failed.\nCheck UI diagnostics, update the config below if "
                            "needed, then rerun 'zn migrate stack execute'.\n\n  - Stacks configuration directory:\n"
                            "\t/repo/_stacks_generated.\n\n  - Zarnith configuration directory: \n\t" +
                            infra + "\n"));
  }
}

// The three results a user can meet: a failure, an apply, and a success in which nothing was
// applied. The last returns 0 but warns that the migration is incomplete.
TEST(Run, ReportsByTheChainsResult) {
  base::ScratchDir dir;
  const std::string infra = dir.Write("stacks_migration_infra/");
  // Present in every case, so the missing notice in the two successful ones shows that the state
  // file is reported on only after a failure.
  dir.Write("stacks_migration_infra/zarnith.znstate",
            R"({"outputs":{"project_url":{"value":"https://h/p"},"stack_url":{"value":"https://h/s"}}})");
  // Shared by all cases on purpose: it holds an error-level line, yet the successful cases expect
  // no errors, so the chain's lines are searched for errors only when the chain fails.
  const std::vector<std::string> output = {
      Line(R"({"type":"change_summary","@level":"info","@message":"Apply complete!"})"),
      Line(R"({"type":"diagnostic","@level":"error","@message":"Error: failed","diagnostic":{"detail":"because"}})")};
  struct Case {
    std::string name;
    base::Error result;
    bool applies;
    int status;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    bool state_notice;
  } cases[] = {
      {"failure after creation",
       base::Error::New("exit status 1"),
       false,
       1,
       {"Error running execute command: exit status 1", "Error: failed", "because"},
       {"\nThe execute command failed. Please address the error(s) and try again.\nNext steps:\n  1. Fix the error(s) "
        "reported above by checking the configuration in stacks_migration_infra and _stacks_generated directory.\n"
        "  2. Make sure you are connected to the internet and is able to run zarnith `init` `plan` and `apply` inside "
        "stacks_migration_infra directory.\n  3. You can enable the logging and review the logs to identify the "
        "issue. \n     Learn more about logging here: " +
        std::string(kLoggingDocsLink) +
        "\n  4. If the error persists, please reach out to Quorvane support for assistance.\n"},
       true},
      {"applied", {}, true, 0, {}, {}, false},
      {"nothing to apply",
       {},
       false,
       0,
       {},
       {"Migration incomplete: no changes were applied, please review your configuration in stacks_migration_infra "
        "directory"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.chain->result = c.result;
    f.chain->applies = c.applies;
    // Points the store at the scratch directory, as the path finder would; otherwise the state
    // file would be looked for under the relative default.
    f.chain->infra = infra;
    f.chain->output = output;
    // The extra words, even one that looks like a flag, must not change the status.
    EXPECT_EQ(f.cmd.Run({"extra", "-x"}), c.status);
    EXPECT_EQ(f.chain->runs, 1);
    // The order counts: the chain's own error first, then the message and the detail from the
    // tool's lines.
    EXPECT_EQ(f.Shown("error"), c.errors);
    EXPECT_EQ(f.Shown("warn"), c.warnings);
    ASSERT_FALSE(f.ui->lines.empty());
    // The beta notice has to be the first line, ahead of anything that the run reports.
    EXPECT_THAT(f.ui->lines[0], HasSubstr("This is a beta release."));
    const auto info = f.Shown("info");
    const bool notice = std::any_of(info.begin(), info.end(),
                                    [](const std::string& l) { return l.starts_with("\u26A0\uFE0F Execute"); });
    EXPECT_EQ(notice, c.state_notice);
    const bool success = std::any_of(info.begin(), info.end(), [](const std::string& l) {
      return l.find("successfully executed the migration plan") != std::string::npos;
    });
    EXPECT_EQ(success, c.applies);
    // The table is drawn after an apply and with the state notice. The applied case has no outputs
    // line, so there the table appears even with blank addresses. With nothing applied and no
    // notice, both sides are true and the table must be empty.
    EXPECT_EQ(f.table.str().empty(), !c.applies && !c.state_notice);
  }
}

// Trimming affects the ends only: the line break and the indentation inside the synopsis stay as
// written.
TEST(Command, HelpAndSynopsisAreTrimmedAndKept) {
  Command cmd;
  EXPECT_TRUE(cmd.Help().starts_with("Usage:\n  zn-migrate [global options] stacks execute\n\n"));
  // The call above has already filled HelpText, so this checks that a repeated call gives the same
  // text as the one kept.
  EXPECT_EQ(cmd.HelpText, cmd.Help());
  EXPECT_EQ(cmd.Synopsis(),
            "Creates a new Zarnith Stack in Ulv Zarnith using the configuration\n               files generated by the "
            "\"prepare\" command.");
  EXPECT_EQ(cmd.SynopsisText, cmd.Synopsis());
}

}  // namespace
}  // namespace stacksexec
