/*
 * Checks how the execute command reads the tool's log lines, decides whether the state file may be
 * committed, and reports a run. Some tests feed JSON text straight to SummaryFromOutputs,
 * GetLastLog and StateFileSecretReason. Others use the fixture's Make, which returns a Command
 * whose chain, git operations and table output are replaced by fakes and whose configuration
 * directory lies under the system's temporary directory. Such a test scripts the fakes first,
 * calls Run, then reads back the exit code, the lines shown, the git calls and the printed tables.
 */
#include "commands/execute/execute.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/execute/testing/fakes.h"
#include "util/git/askpass.h"
#include "util/ui/testing/recording_ui.h"

namespace execute {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_fakes::FakeGitOps;
using ui::testing::RecordingUi;

// A text that does not parse fails the calling test without stopping it, and the failure names the
// text, so a broken literal shows up as itself rather than as a puzzling mismatch further on.
base::json::Value Json(std::string_view text) {
  auto [v, err] = base::json::Parse(text);
  EXPECT_FALSE(err) << text;
  return v;
}

// The outputs of the migration configuration as an apply reports them.
const char* kOutputs = R"({
  "list_of_new_project_ids": {"value": ["prj-1", "prj-2", 7]},
  "list_of_new_project_names": {"value": ["net", "app"]},
  "workspace_urls": {"value": {
    "net": {"workspaces_url": ["https://h/app/acme/workspaces/net-dev", "https://h/app/acme/workspaces/net-prod"]},
    "app": {"workspaces_url": ["https://h/app/acme/workspaces/app"]}}},
  "workspace_ids": {"value": {"net": {"workspaces_ids": ["ws-1"]}}},
  "count_dir_skipped": {"value": 2},
  "count_variables_migrated": {"value": {"net": {"count_variables_migrated": 3},
                                         "app": {"count_variables_migrated": 4}}},
  "migration_pr_link": {"value": ["https://github.com/o/r/pull/1"]},
  "unrelated": {"value": 1}
})";

// The ids hold the number 7 among strings: it becomes an empty string in its place rather than
// being dropped, so the list keeps its length of three. The variable count is a sum over the
// modules, 3 for net plus 4 for app, which gives 7.
TEST(SummaryFromOutputs, FillsEveryFieldFromItsOutput) {
  entities::MigrationSummary s = SummaryFromOutputs(Json(kOutputs));
  EXPECT_THAT(s.ProjectIds, ElementsAre("prj-1", "prj-2", ""));
  EXPECT_THAT(s.ProjectNames, ElementsAre("net", "app"));
  // Stops here on a wrong size; the lookup by operator[] below would otherwise add an empty entry
  // for a missing module.
  ASSERT_EQ(s.WorkSpaceURLs.size(), 2u);
  EXPECT_THAT(s.WorkSpaceURLs["net"],
              ElementsAre("https://h/app/acme/workspaces/net-dev", "https://h/app/acme/workspaces/net-prod"));
  EXPECT_THAT(s.WorkSpaceIds, IsEmpty());  // the whole module, not a list
  EXPECT_EQ(s.DirectoriesSkipped, 2);
  EXPECT_EQ(s.VariablesMigrated, 7);
  EXPECT_EQ(s.LinkOfPr, "https://github.com/o/r/pull/1");
}

// The link may come as a list or as a bare string. An empty list, a null and a missing output give
// an empty link, which goes with the table being left out in NoPullRequestTableForAnEmptyLinkList.
TEST(SummaryFromOutputs, PullRequestLink) {
  struct Case {
    std::string value;  // the JSON of the output's value; empty: no such output
    std::string want;
  } cases[] = {
      {R"(["https://github.com/o/r/pull/9"])", "https://github.com/o/r/pull/9"},
      {"[]", ""},  // no pull request was opened: no link, not "[]"
      {R"("https://gitlab.com/g/r/-/merge_requests/2")", "https://gitlab.com/g/r/-/merge_requests/2"},
      {"null", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // An empty value builds the document {}, where the output is absent, while the value [] builds
    // an output that is present but holds nothing. The value goes in unquoted, so a case chooses
    // its JSON type itself.
    std::string doc = c.value.empty() ? "{}" : R"({"migration_pr_link":{"value":)" + c.value + "}}";
    EXPECT_EQ(SummaryFromOutputs(Json(doc)).LinkOfPr, c.want) << c.value;
  }
}

// Two lines have the kind change_summary, one from the plan and one from the apply, and the later
// one must win. The line that is not JSON sits between them and must be passed over without ending
// the search.
TEST(GetLastLog, TheLastLineOfTheKind) {
  const std::vector<std::string> lines = {
      R"({"type":"change_summary","@message":"Plan: 3 to add, 0 to change, 0 to destroy."})"
      "\n",
      "not json\n",
      R"({"type":"apply_complete","@message":"done"})"
      "\n",
      R"({"type":"change_summary","@message":"Apply complete! Resources: 3 added, 0 changed, 0 destroyed."})"
      "\n",
  };
  EXPECT_EQ(GetLastLog(lines, "change_summary", "@message").Text(),
            "Apply complete! Resources: 3 added, 0 changed, 0 destroyed.");
  // Null stands both for a kind that no line has and for a key that the matching line lacks, so a
  // caller cannot tell the two apart by the result.
  EXPECT_TRUE(GetLastLog(lines, "outputs", "outputs").IsNull());
  EXPECT_TRUE(GetLastLog(lines, "apply_complete", "missing").IsNull());
}

// The sensitive mark can sit in three places, and each has a case: on an output, as a true
// "sensitive" attribute of a resource, and as a path listed in sensitive_attributes. An empty list
// there and a "sensitive" of false do not count. A text cut off in the middle of its JSON is
// refused too, so an unreadable state is not taken for one without secrets.
TEST(StateFileSecretReason, NamesWhatMustNotBeCommitted) {
  struct Case {
    std::string state;
    std::string want;  // a part of the reason; empty: may be committed
  } cases[] = {
      {R"({"version":4,"outputs":{"ids":{"value":["a"],"type":["list","string"]}},
          "resources":[{"type":"zne_variable","name":"variables","instances":[
            {"attributes":{"key":"region","value":"eu","sensitive":false},"sensitive_attributes":[]}]}]})",
       ""},
      {R"({"version":4,"outputs":{"token":{"value":"s3cret","sensitive":true}},"resources":[]})",
       "the sensitive output \"token\""},
      {R"({"version":4,"resources":[{"type":"zne_variable","name":"variables","instances":[
            {"attributes":{"key":"password","value":"hunter2","sensitive":true}}]}]})",
       "a sensitive value of zne_variable.variables"},
      {R"({"version":4,"resources":[{"type":"zne_workspace","name":"workspaces","instances":[
            {"attributes":{"name":"w"},"sensitive_attributes":[[{"type":"get_attr","value":"token"}]]}]}]})",
       "a sensitive value of zne_workspace.workspaces"},
      {"{\"version\":4,", "cannot be read as a state"},
  };
  for (const auto& c : cases) {
    std::string got = StateFileSecretReason(c.state);
    if (c.want.empty()) {
      // Compared exactly, because HasSubstr with an empty string matches whatever came back and
      // would let an unexpected reason pass.
      EXPECT_EQ(got, "") << c.state;
    } else {
      EXPECT_THAT(got, HasSubstr(c.want)) << c.state;
    }
  }
}

// A chain that is already built: its result and lines are scripted.
class ScriptedRunner : public Runner {
 public:
  base::Error err;
  std::vector<std::string> lines;
  // Counts the calls of Run, so a test can check whether the command got as far as the chain.
  int runs = 0;
  std::string GetName() const override { return "scripted"; }
  std::shared_ptr<Runner> GetNext() const override { return nullptr; }
  // Given out whether or not Run failed, since the command looks through the lines for the tool's
  // errors after a failed chain as well.
  std::vector<std::string> GetOutput() const override { return lines; }
  base::Error Run() override {
    ++runs;
    return err;
  }
  void SetNext(std::shared_ptr<Runner>) override {}
  void UpdateContext(const base::ContextKey<int64_t>&, int64_t) override {}
};

// GoogleTest makes a new fixture object for each TEST_F, so the fakes and the directory start
// fresh in each test, but not between the commands that one test runs.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel test processes out of each other's
    // directories. Removing the directory first clears what an earlier process with the same id
    // may have left.
    dir_ = fs::temp_directory_path() / ("execute_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "_ulv-migrate-configs");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An empty content: no state file at all.
  void WriteState(const std::string& content) {
    const fs::path state = dir_ / "_ulv-migrate-configs" / "zarnith.znstate";
    // Needed when one test writes several states in turn: the file of the case before is still
    // there and would be taken for this one's.
    if (content.empty()) {
      fs::remove(state);
      return;
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(state) << content;
  }

  // A command over the scripted chain, the fake git and a captured table.
  std::shared_ptr<Command> Make() {
    // New sets up the command with its defaults; the fakes then take their places, which has to
    // happen before Run uses them. A test may change the fields further, as MissingConfigDirectory
    // does with Runner.
    auto [c, err] = New(ui_);
    EXPECT_FALSE(err);
    c->Runner = runner_;
    c->GitOps = git_;
    // The printer gets the address of the fixture's stream, so the tables of successive commands
    // in one test gather in the same text.
    c->TablePrinter = ui::NewTablePrinter(&tables_);
    c->WorkingDir = (dir_ / "_ulv-migrate-configs").string();
    return c;
  }

  fs::path dir_;
  std::shared_ptr<RecordingUi> ui_ = std::make_shared<RecordingUi>();
  std::shared_ptr<ScriptedRunner> runner_ = std::make_shared<ScriptedRunner>();
  std::shared_ptr<FakeGitOps> git_ = std::make_shared<FakeGitOps>();
  std::ostringstream tables_;
};

// The wording for a state file that did not reach a commit, either because the branch is unknown
// or because the commit failed. The cases match it as a part of the line, and the commit failure
// continues it with its cause.
const char* kStateWarning =
    "warn: Unable to commit and push state file to repository, Kindly commit and push the state file manually";
// A push that failed after the commit: git's reason, and the push to make
// rather than a commit.
const char* kPushIt =
    "warn: The state file is committed on branch ulv-migrate-main, but it could not be pushed: rejected. Push it "
    "with 'git push origin ulv-migrate-main'.";

// The recorded calls show how far the step got: comparison, commit, push. A branch without the
// migration prefix, an unknown branch and a state with secrets stop it before the comparison,
// while a state that matches the last commit skips the commit but is still pushed. The large state
// pads an empty resource list with 65 << 20, that is 68157440, spaces, so it stays valid JSON.
TEST_F(CommandTest, StateFileStep) {
  const std::string clean = R"({"version":4,"resources":[]})";
  const std::string secret =
      R"({"version":4,"resources":[{"type":"zne_variable","name":"variables","instances":[
          {"attributes":{"value":"hunter2","sensitive":true}}]}]})";
  const std::string committed = "info: State file is already committed and pushed to repository";
  // Past the reader's limit for configuration files, as a large state is.
  const std::string large = R"({"version":4,"resources":[)" + std::string(65 << 20, ' ') + "]}";
  // The defaults describe the plain path: a migration branch, git calls that succeed and a last
  // commit that differs from the disk. A case names just what departs from that, and designated
  // initialisers must follow the order of the members.
  struct Case {
    std::string name;
    std::string branch = "ulv-migrate-main";
    base::Error branch_err{}, commit_err{}, push_err{};
    std::string state{};
    // Whether the last commit holds the state as it is on the disk.
    base::Result<bool> matches_head{false, {}};
    std::vector<std::string> calls{};  // their first word
    std::string warning{};             // a part of the first warning shown; empty: none
    std::string cause{};               // a part of the second warning, the cause; empty: none
    std::string info{};                // the one line shown through Info; empty: none
  } cases[] = {
      {.name = "migration branch", .state = clean, .calls = {"compare", "commit", "push"}},
      {.name = "ordinary branch", .branch = "feature-x", .state = clean},
      {.name = "a state larger than any configuration file", .state = large, .calls = {"compare", "commit", "push"}},
      {.name = "no current branch",
       .branch = "",
       .branch_err = base::Error::New("detached"),
       .state = clean,
       .warning = kStateWarning},
      {.name = "commit fails",
       .commit_err = base::Error::New("locked"),
       .state = clean,
       .calls = {"compare", "commit"},
       // With what stopped it: a filter's or git's own words.
       .warning = std::string(kStateWarning) + ". The commit was stopped: locked."},
      {.name = "push fails",
       .push_err = base::Error::New("rejected"),
       .state = clean,
       .calls = {"compare", "commit", "push"},
       .warning = kPushIt},
      // Git could ask nobody for the remote's password: its words and what
      // to do, not the warning alone.
      {.name = "push fails for want of a credential",
       .push_err = git::CredentialFailure("failed to push the commit: ", base::Error::New("exit status 128"),
                                          "fatal: could not read Username for 'http://h': terminal prompts disabled\n"),
       .state = clean,
       .calls = {"compare", "commit", "push"},
       .warning = "warn: The state file is committed on branch ulv-migrate-main, but it could not be pushed: failed "
                  "to push the commit: fatal: could not read Username for 'http://h': terminal prompts disabled. "
                  "Push it with 'git push origin ulv-migrate-main'.",
       .cause = "warn: Git had no terminal to ask for the remote's credentials on."},
      {.name = "sensitive values",
       .state = secret,
       .warning = "warn: The state file _ulv-migrate-configs/zarnith.znstate was not committed and pushed: it holds "
                  "a sensitive value of zne_variable.variables."},
      // A second run that applied nothing: no commit (it could hold nothing
      // of the state, or only what else the user had staged), and the branch
      // pushed in case the remote lacks it.
      {.name = "state as the last commit has it",
       .commit_err = base::Error::New("nothing to commit"),
       .state = clean,
       .matches_head = {true, {}},
       .calls = {"compare", "push"},
       .info = committed},
      {.name = "state as the last commit has it, push fails",
       .push_err = base::Error::New("rejected"),
       .state = clean,
       .matches_head = {true, {}},
       .calls = {"compare", "push"},
       .warning = kPushIt},
      // An apply that wrote no state: nothing was stopped, there is no file.
      {.name = "no state file",
       .state = "",
       .calls = {"compare"},
       .warning = "warn: No state file _ulv-migrate-configs/zarnith.znstate was found after the apply, so none was "
                  "committed and pushed."},
      {.name = "the comparison fails",
       .state = clean,
       .matches_head = {false, base::Error::New("index locked")},
       .calls = {"compare", "commit", "push"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes are shared by the cases, so the recorded lines and calls are emptied and the
    // scripted results are set again, including those a case leaves at their defaults. Otherwise
    // an error from one case would leak into the next.
    ui_->lines.clear();
    git_->calls.clear();
    git_->branch = {c.branch, c.branch_err};
    git_->commit_err = c.commit_err;
    git_->push_err = c.push_err;
    git_->matches_head = c.matches_head;
    WriteState(c.state);
    auto cmd = Make();
    // The chain itself succeeds in these cases, so trouble with the state file is shown as a
    // warning and does not change the exit code.
    EXPECT_EQ(cmd->Run({}), 0);
    std::vector<std::string> first_words;
    // Cuts a call at its first space: "push origin ulv-migrate-main" becomes "push". A call
    // without a space is kept whole, since find then gives npos. The lists are compared in order,
    // so a push ahead of its commit would fail.
    for (const auto& call : git_->calls) first_words.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(first_words, c.calls);
    std::vector<std::string> warnings, infos;
    for (const auto& l : ui_->lines) {
      // With position 0, rfind can match at the start of the line and nowhere else, which makes it
      // a prefix test.
      if (l.rfind("warn: ", 0) == 0) warnings.push_back(l);
      // The change summary's line (empty here) is shown through Info too.
      if (l.rfind("info: ", 0) == 0 && l != "info: ") infos.push_back(l);
    }
    if (c.warning.empty()) {
      EXPECT_THAT(warnings, IsEmpty());
    } else {
      // Fatal, because the checks below index warnings by position and a wrong count could read
      // past the end. It ends the whole test, so the cases after it are not tried.
      ASSERT_EQ(warnings.size(), c.cause.empty() ? 1u : 2u);
      EXPECT_THAT(warnings[0], HasSubstr(c.warning));
      if (!c.cause.empty()) {
        EXPECT_THAT(warnings[1], HasSubstr(c.cause));
      }
    }
    if (c.info.empty()) {
      EXPECT_THAT(infos, IsEmpty());
    } else {
      EXPECT_THAT(infos, ElementsAre(c.info));
    }
  }
  // The comparison and the commit name the state file by its name in the
  // repository.
  git_->calls.clear();
  // The table leaves the results of its last case behind, a failing comparison, so the plain path
  // is scripted again before the full text of the calls is checked.
  git_->branch = {"ulv-migrate-main", {}};
  git_->commit_err = {};
  git_->push_err = {};
  git_->matches_head = {false, {}};
  WriteState(clean);
  EXPECT_EQ(Make()->Run({}), 0);
  const std::string dir = (dir_ / "_ulv-migrate-configs").string();
  EXPECT_THAT(git_->calls, ElementsAre("compare " + dir + " _ulv-migrate-configs/zarnith.znstate",
                                       "commit " + dir +
                                           " _ulv-migrate-configs/zarnith.znstate: Added updated migration state "
                                           "file after completing the migration",
                                       "push origin ulv-migrate-main"));
}

// The ordinary branch keeps the state file step silent, so the exact list of lines below holds the
// summary alone. Of the two change_summary lines the apply's is shown and the plan's is not.
TEST_F(CommandTest, SummariesAfterASuccessfulRun) {
  runner_->lines = {
      R"({"type":"change_summary","@message":"Plan: 2 to add"})"
      "\n",
      R"({"type":"change_summary","@message":"Apply complete! Resources: 2 added"})"
      "\n",
      std::string(R"({"type":"outputs","outputs":)") + base::json::Encode(Json(kOutputs)) + "}\n",
  };
  git_->branch = {"feature-x", {}};
  EXPECT_EQ(Make()->Run({}), 0);
  EXPECT_THAT(ui_->lines, ElementsAre("info: Apply complete! Resources: 2 added", "output: \n\nMigration Summary"));
  // The tables are matched by their titles and a few values, so a change of column widths or
  // borders does not break the test.
  const std::string t = tables_.str();
  for (const char* want : {"Number of Projects Migrated", "Number of Directories Skipped", "Number of New Workspaces",
                           "Number of Variables Migrated", "Workspace URLs", "https://h/app/acme/workspaces/app",
                           "Pull Request Link", "https://github.com/o/r/pull/1"}) {
    EXPECT_THAT(t, HasSubstr(want));
  }
}

// An empty link list and a missing workspace_urls output each leave out their own table, while the
// table of counts is printed even when its numbers are zero.
TEST_F(CommandTest, NoPullRequestTableForAnEmptyLinkList) {
  runner_->lines = {R"({"type":"outputs","outputs":{"migration_pr_link":{"value":[]},"count_dir_skipped":{"value":0}}})"
                    "\n"};
  git_->branch = {"feature-x", {}};
  EXPECT_EQ(Make()->Run({}), 0);
  EXPECT_THAT(tables_.str(), HasSubstr("Number of New Workspaces"));
  EXPECT_THAT(tables_.str(), Not(HasSubstr("Pull Request Link")));
  EXPECT_THAT(tables_.str(), Not(HasSubstr("Workspace URLs")));
}

// The lines have to be read after a failure too: those with the level "error" are shown in their
// order, the plan's info line is passed over, and the chain's own error comes last. The later
// steps are skipped, so git is not called and no table is printed.
TEST_F(CommandTest, AFailedChainShowsTheToolsErrorsThenTheError) {
  runner_->err = base::Error::New("exit status 1\nError: bad");
  runner_->lines = {
      R"({"@level":"info","@message":"Plan: 1 to add","type":"change_summary"})"
      "\n",
      R"({"@level":"error","@message":"Error: Unsupported argument","type":"diagnostic"})"
      "\n",
      R"({"@level":"error","@message":"Error: Missing provider","type":"diagnostic"})"
      "\n",
  };
  EXPECT_EQ(Make()->Run({}), 1);
  EXPECT_THAT(ui_->lines, ElementsAre("error: Error: Unsupported argument", "error: Error: Missing provider",
                                      "error: Error running command: exit status 1\nError: bad"));
  EXPECT_THAT(git_->calls, IsEmpty());
  EXPECT_EQ(tables_.str(), "");
}

TEST_F(CommandTest, ADryRunCommitsAndSummarisesNothing) {
  WriteState(R"({"version":4})");
  auto cmd = Make();
  EXPECT_EQ(cmd->Run({"-dry-run"}), 0);
  // Checked after Run, because the flag is read from the arguments that Run is given.
  EXPECT_TRUE(cmd->IsDryRun);
  EXPECT_THAT(git_->calls, IsEmpty());
  EXPECT_THAT(ui_->lines, IsEmpty());
  EXPECT_EQ(tables_.str(), "");
}

TEST_F(CommandTest, MissingConfigDirectory) {
  auto cmd = Make();
  cmd->Runner = nullptr;
  const std::string missing = (dir_ / "elsewhere").string();
  // The flag overrides the directory that Make set, which does exist, so the failure comes from
  // the path given here. The user gets a warning with that path and the command to run first, and
  // the exit code is 1.
  EXPECT_EQ(cmd->Run({"-working-directory", missing}), 1);
  EXPECT_THAT(ui_->lines, ElementsAre("warn: Migration config directory " + missing +
                                      " does not exist. Please run 'zn-migrate prepare' first."));
  EXPECT_EQ(runner_->runs, 0);
}

TEST_F(CommandTest, FlagsAndTexts) {
  // Taken straight from New, because Make would replace the default WorkingDir that is checked
  // here.
  auto [c, err] = New(ui_);
  ASSERT_FALSE(err);
  EXPECT_EQ(c->WorkingDir, fs::current_path().string() + "/_ulv-migrate-configs");
  EXPECT_EQ(c->Synopsis(),
            "Creates workspaces in Ulv Zarnith or ZNE installation, using the configs generated by prepare command.");
  // The usage line takes 35 characters and the two line feeds after it bring the prefix to 37;
  // what follows is left unchecked.
  EXPECT_EQ(c->Help().substr(0, 37), "Usage: zn-migrate execute [options]\n\n");
  EXPECT_EQ(c->Run({"-no-such-flag"}), 1);
}

}  // namespace
}  // namespace execute
