/*
 * Runs the parts of the stacks chain one at a time, each with a recording runner behind it, and
 * checks the returned error, the lines shown, the spinner and what the store held when the chain
 * went on. The data starts as small configuration files in a scratch directory or as a store
 * filled by hand. Env supplies dependencies whose screen, spinner, log and validator stay readable
 * after the run. The path finder works on real files, while the validator runner and the tool
 * runners get fakes. Each table case makes its own Env and recorder, so nothing recorded carries
 * over.
 */
#include "commands/stacks/execute/chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli_errors/cli_errors.h"
#include "commands/execute/testing/fakes.h"
#include "helper/znc_service_helper.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "libs/base/time/testing/fake_clock.h"
#include "util/ui/prompts.h"
#include "util/ui/testing/recording_ui.h"

namespace stacksexec {
namespace {

using execute::testing_fakes::FakeSpinner;
using execute::testing_fakes::FakeZarnith;
using ui::testing::RecordingUi;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Taken from the same helper as the chain's texts, so the expected lines follow the mark if it
// changes.
const std::string kCheck = helper::CheckMark();

// No error reads as the empty text.
std::string Msg(const base::Error& err) { return err ? err.Message() : ""; }

// Remedies are shown in bold, so the expected text has to pass through the same helper to match.
std::string B(const std::string& s) { return ui::prompt_detail::Bold(s); }

// The end of a chain: notes that it ran and what the store held then.
class Recorder : public Runner {
 public:
  bool ran = false;
  // A copy, not a reference. When the chain stops early it keeps the default store, whose bundle
  // path is empty, and failing cases rely on that when they expect an empty path.
  RunnerStore seen;
  // Adds no lines of its own, so a count taken at the head of the chain covers the tool runners'
  // lines alone.
  std::vector<std::string> GetOutput() const override { return {}; }
  base::Error Work(RunnerStore& store) override {
    ran = true;
    seen = store;
    return {};
  }
};

// Returns the problems set beforehand and notes each path it was asked about, so a test can tell
// "found nothing wrong" from "was never called".
class FakeValidator : public helper::ZNStackFilesValidator {
 public:
  std::vector<base::Error> problems;
  std::vector<std::string> validated;
  std::vector<base::Error> Validate(const std::string& path) override {
    validated.push_back(path);
    return problems;
  }
};

// The logger made here writes into the `log` member, so an Env has to outlive the Deps taken from
// it and the runners built on them.
struct Env {
  std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
  std::shared_ptr<FakeSpinner> spinner = std::make_shared<FakeSpinner>();
  std::shared_ptr<FakeValidator> validator = std::make_shared<FakeValidator>();
  std::ostringstream log;

  Deps Make() {
    qvlog::LoggerOptions o;
    o.Output = std::make_shared<qvlog::StreamWriter>(log);
    // The lowest level, so that the log assertions don't depend on a default threshold.
    o.Level = qvlog::Level::kTrace;
    o.DisableTime = true;
    Deps d;
    d.animation = spinner;
    d.logger = qvlog::New(o);
    d.fileUtil = std::make_shared<sys::fileUtil>(d.logger);
    d.ui = ui;
    auto ops = std::make_shared<helper::zarnithFileOpsImpl>();
    // The file operations share the logger, file utility and screen of the chain, so their
    // messages land in the same recorded lines as those of the runners.
    ops->logger = d.logger;
    ops->fileUtil = d.fileUtil;
    ops->ui = ui;
    d.znFileOps = ops;
    d.validator = validator;
    return d;
  }
};

// The default is pasted in as raw text, so the caller brings the quotes: passing "\"x\"" yields
// default = "x", while a bare 3 would be a number.
constexpr const char* kVariable = "variable \"dir\" {\n  type = string\n  default = %s\n}\n";

// The argument is raw configuration text as well: var.dir stays a reference, and only a value with
// its own quotes becomes a string. The unrelated resource comes first, so the finder has to pick
// by type and can't just take the first one.
std::string Main(const std::string& config_file_dir) {
  return "resource \"zne_project\" \"p\" {\n  name = \"net\"\n}\n\n"
         "resource \"znmigrate_stack_migration\" \"m\" {\n  config_file_dir = " +
         config_file_dir + "\n  organization    = \"acme\"\n}\n";
}

// Three outcomes are told apart. An absolute path, quoted or from a variable's default, is stored
// and the chain goes on. A relative path, or a variable with no default, gives a warning and an
// empty path, and the chain still goes on. A default that is not a string, or a template, is a
// failure: "${var.dir}/stacks" is not expanded but looked up whole as a variable name, which is
// not in the map.
TEST(CfgPathFinder, FindsThePathOrSaysWhyNot) {
  base::ScratchDir dir;
  const std::string generated = dir.Write("_stacks_generated/");
  struct Case {
    std::string name;
    std::string main;       // the infra's main.zn
    std::string variables;  // its variables.zn; empty: none
    std::string error;      // empty: none
    bool next_runs;
    std::string path;  // what the store holds for the validator
    std::vector<std::string> shown;
  } cases[] = {
      {"quoted absolute path",
       Main("\"" + generated + "\""),
       "",
       "",
       true,
       generated,
       {"output: " + kCheck + " Stack configuration path found: " + generated}},
      {"variable with an absolute default",
       Main("var.dir"),
       base::Sprintf(kVariable, "\"" + generated + "\""),
       "",
       true,
       generated,
       {"output: " + kCheck + " Stack configuration path found: " + generated}},
      {"variable without a default",
       Main("var.dir"),
       "variable \"dir\" {\n  type = string\n}\n",
       "",
       true,
       "",
       {"warn: variable dir does not have a default value, config validation will be skipped",
        "output: " + B("Please ensure that the variable dir has a default value defined in the zarnith config")}},
      {"relative default",
       Main("var.dir"),
       base::Sprintf(kVariable, "\"_stacks_generated\""),
       "",
       true,
       "",
       {"warn: variable dir does not have an absolute path",
        "output: " + B("Please ensure that the variable dir has an absolute path defined in the de zarnith config")}},
      {"number default",
       Main("var.dir"),
       "variable \"dir\" {\n  default = 3\n}\n",
       "error finding stack configuration path",
       false,
       "",
       {"error: Error finding stack configuration path. err: variable dir default value is not a string",
        "output: " + B("Suggestion: Please ensure that the variable dir has a string default value defined in the "
                       "zarnith config")}},
      {"quoted relative path",
       Main("\"_stacks_generated\""),
       "",
       "",
       true,
       "",
       {"warn: Stack configuration path is neither absolute nor references a variable with a default value  hence "
        "will not be validated. Please ensure you have set all the necessary values in the stack configuration "
        "files for a successful migration."}},
      {"template joining a variable",
       Main("\"${var.dir}/stacks\""),
       base::Sprintf(kVariable, "\"" + generated + "\""),
       "error finding stack configuration path",
       false,
       "",
       {"error: Error finding stack configuration path. err: variable ${var.dir}/stacks not found in the variables "
        "map"}},
      {"no migration resource",
       "resource \"zne_project\" \"p\" {\n  name = \"net\"\n}\n",
       "",
       "invalid zarnith files found in directory",
       false,
       "",
       {}},
      {"no managed resource",
       base::Sprintf(kVariable, "\"x\""),
       "",
       "no zarnith files found in directory",
       false,
       "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory per case, since a variables.zn left by an earlier case would otherwise be read
    // with the next case's main.zn.
    const std::string infra = dir.Write(c.name + "/infra/");
    dir.Write(c.name + "/infra/main.zn", c.main);
    if (!c.variables.empty()) dir.Write(c.name + "/infra/variables.zn", c.variables);
    Env env;
    auto next = std::make_shared<Recorder>();
    auto finder = NewCfgPathFinder(env.Make(), next);
    RunnerStore store;
    store.znFilePath = infra;
    base::Error err = finder->Run(store);
    EXPECT_EQ(Msg(err), c.error);
    EXPECT_EQ(next->ran, c.next_runs);
    // The recorded copy is checked, not the local store, because what matters is what the next
    // runner receives.
    EXPECT_EQ(next->seen.stackSourceBundleAbsPath, c.path);
    // Other lines may appear beside these. An empty list checks nothing here; the messages for
    // missing resources are covered by the next test.
    for (const auto& s : c.shown) EXPECT_THAT(env.ui->lines, testing::Contains(s));
    // The spinner must be stopped on the failing paths too, not just when a path is found.
    EXPECT_FALSE(env.spinner->running);
  }
}

// Matches the errors with base::Is against values made by the cli_errors constructors, where the
// test above compares message text alone. A missing resource is expected as a configuration error,
// a missing attribute or a file that can't be parsed as an operation error.
TEST(CfgPathFinder, ErrorKindsOfTheConfigurationFailures) {
  base::ScratchDir dir;
  struct Case {
    std::string name;
    std::string main;
    base::Error want;
    std::string shown;
  } cases[] = {
      {"no managed resource", "variable \"x\" {}\n", cli_errors::ZncConfigError("no zarnith files found in directory"),
       "error: No managed resources found in the zarnith configuration at path "},
      {"no migration resource", "resource \"zne_project\" \"p\" {}\n",
       cli_errors::ZncConfigError("invalid zarnith files found in directory"),
       "error: No stack migration resources found in the zarnith configuration at path "},
      {"migration resource without the attribute", "resource \"znmigrate_stack_migration\" \"m\" {}\n",
       cli_errors::CliOperationError("error finding stack configuration path"),
       "error: Error finding stack configuration path. err: error getting config_file_dir attribute in stack "
       "migration resource in file "},
      {"unparsable file", "resource \"znmigrate_stack_migration\" \"m\" {\n  config_file_dir = \n}\n",
       cli_errors::CliOperationError("error inspecting zarnith config"), "error: Error inspecting zarnith config: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string infra = dir.Write(c.name + "/");
    dir.Write(c.name + "/main.zn", c.main);
    Env env;
    auto next = std::make_shared<Recorder>();
    RunnerStore store;
    store.znFilePath = infra;
    base::Error err = NewCfgPathFinder(env.Make(), next)->Run(store);
    EXPECT_TRUE(base::Is(err, c.want)) << err.Message();
    EXPECT_FALSE(next->ran);
    // The expected text stops where the scratch path or the parser's own message begins, hence the
    // substring match.
    EXPECT_THAT(env.ui->lines, testing::Contains(HasSubstr(c.shown)));
  }
}

// A regular file and a missing path must be reported alike, as a directory that does not exist,
// before any configuration is read.
TEST(CfgPathFinder, InfraThatIsNotADirectory) {
  base::ScratchDir dir;
  struct Case {
    std::string name;
    std::string path;
  } cases[] = {
      {"regular file", dir.Write("stacks_migration_infra", "not a directory")},
      {"missing", dir / "gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    auto next = std::make_shared<Recorder>();
    RunnerStore store;
    store.znFilePath = c.path;
    base::Error err = NewCfgPathFinder(env.Make(), next)->Run(store);
    EXPECT_TRUE(base::Is(err, cli_errors::CliOperationError("directory does not exist"))) << err.Message();
    EXPECT_FALSE(next->ran);
    // An exact list: the error and its remedy, with no second report from a later step.
    EXPECT_THAT(env.ui->lines,
                ElementsAre("error: Could not find path " + c.path,
                            "output: " + B("Please ensure that the path is correct and the directory exists. \n")));
    // The spinner starts before the directory is checked, so its message is there even though the
    // search fails at once.
    EXPECT_THAT(env.spinner->messages, ElementsAre("Finding stack configuration file path ..."));
    EXPECT_FALSE(env.spinner->running);
  }
}

// An empty path means the path finder had nothing that can be checked. The runner then shows
// nothing, leaves the validator alone and still runs the next one, so a skipped check does not
// stop the migration.
TEST(StacksFilesValidator, ChecksThePathFoundOrNothing) {
  struct Case {
    std::string name;
    std::string path;
    std::vector<std::string> problems;
    std::string error;
    bool next_runs;
    std::vector<std::string> shown;
  } cases[] = {
      {"no path: nothing to check", "", {}, "", true, {}},
      {"passes",
       "/gen",
       {},
       "",
       true,
       {"info: " + kCheck + " Successfully validated stack configuration found in dir: /gen",
        "info: " + kCheck + " Using dir: /infra for zarnith operations"}},
      {"three problems",
       "/gen",
       {"a is null", "b has placeholder", "c is missing 'type'"},
       "error validating stack files",
       false,
       {"error: Error validating stack files: a is null", "error: Error validating stack files: b has placeholder",
        "error: Error validating stack files: c is missing 'type'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    // Each problem becomes an error line of its own, in the validator's order, while the chain's
    // result is a single summarising error.
    for (const auto& p : c.problems) env.validator->problems.push_back(base::Error::New(p));
    auto next = std::make_shared<Recorder>();
    RunnerStore store;
    store.stackSourceBundleAbsPath = c.path;
    store.znFilePath = "/infra";
    base::Error err = NewStacksFilesValidator(env.Make(), next)->Run(store);
    EXPECT_EQ(Msg(err), c.error);
    EXPECT_EQ(next->ran, c.next_runs);
    EXPECT_EQ(env.ui->lines, c.shown);
    // Compares two truths, so it checks both directions: with "" the validator must not have been
    // called, with "/gen" it must have been.
    EXPECT_EQ(env.validator->validated.empty(), c.path.empty());
    EXPECT_FALSE(env.spinner->running);
  }
}

// Builds the execute command's runners through NewToolRunners and checks what the stacks set-up
// changes: the spinner, the apply's texts, its success report and the mark in the store.
TEST(ToolRunners, TheStacksSetUpOfTheExecuteRunners) {
  struct Case {
    std::string name;
    bool changes;
    bool apply_fails;
    std::vector<std::string> calls;
    bool applied;
    std::vector<std::string> spinner;
    std::string logged;
  } cases[] = {
      {"applied",
       true,
       false,
       {"init", "plan", "apply parallelism=1"},
       true,
       {"Running Init command", "Running Plan command", "Running zarnith apply command"},
       "[INFO]  [zarnith-apply]: zarnith-apply command ran successfully in 0s"},
      {"no changes",
       false,
       false,
       {"init", "plan"},
       false,
       {"Running Init command", "Running Plan command"},
       "[INFO]  [zarnith-plan]: zarnith-plan command ran successfully, no changes detected"},
      {"failed apply",
       true,
       true,
       {"init", "plan", "apply parallelism=1"},
       false,
       {"Running Init command", "Running Plan command", "Running zarnith apply command"},
       "[ERROR] [zarnith-apply]: zarnith-apply command failed in 0s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    Deps deps = env.Make();
    auto zn = std::make_shared<FakeZarnith>();
    zn->plan_lines = {"{\"plan\":1}\n"};
    zn->plan_changes = c.changes;
    zn->apply_lines = {"{\"apply\":1}\n"};
    if (c.apply_fails) zn->apply_err = base::Error::New("apply failed");
    // Durations are measured on this clock, which the test never advances, so the texts can expect
    // exactly "0s".
    base::testing::FakeClock clock{base::Time::Date(2026, 3, 1, 9, 0, 0, 0)};
    execute::ChainParts parts;
    parts.working_dir = "infra";
    parts.ui = env.ui;
    parts.log_handler = execute::NewRunnerLogHandler(deps.logger, env.ui);
    parts.zn = zn;
    // Ignores the directory and the writers and gives back the same fake, so init is recorded in
    // the same call list as plan and apply.
    parts.init_driver = [zn](const std::string&, std::shared_ptr<base::Writer>,
                             std::shared_ptr<base::Writer>) -> base::Result<std::shared_ptr<helper::ZarnithExec>> {
      return {zn, {}};
    };
    // A decoy: NewToolRunners has to replace this factory with the chain's spinner. If it did not,
    // the messages would go to these throwaway spinners and the check on env.spinner would find
    // none.
    parts.new_spinner = [] { return std::make_shared<FakeSpinner>(); };
    parts.clock = &clock;
    // Keeps the test process from listening for interrupts.
    parts.listen_for_interrupts = false;
    auto next = std::make_shared<Recorder>();
    auto tools = NewToolRunners(std::move(parts), deps);
    // Has to come before Run, and must put the recorder behind the apply: plan and apply are still
    // called, and the recorder stays unrun when the apply fails.
    tools->SetNext(next);
    RunnerStore store;
    base::Error err = tools->Run(store);
    EXPECT_EQ(Msg(err), c.apply_fails ? "apply failed" : "");
    EXPECT_EQ(zn->calls, c.calls);
    // With no changes the chain succeeds without an apply, so success of Run alone does not mean
    // that anything was applied; the store's mark tells the two apart.
    EXPECT_EQ(store.applySuccess, c.applied);
    EXPECT_EQ(next->ran, !c.apply_fails);
    // The chain's one spinner, not one per runner.
    EXPECT_EQ(env.spinner->messages, c.spinner);
    EXPECT_THAT(env.log.str(), HasSubstr(c.logged));
    // Each runner logs under its own name alone.
    EXPECT_THAT(env.log.str(), Not(HasSubstr("[zarnith-init].")));
    const bool shown = std::find(env.ui->lines.begin(), env.ui->lines.end(),
                                 "info: " + kCheck + " Apply command ran successfully in 0s") != env.ui->lines.end();
    EXPECT_EQ(shown, c.applied);
    EXPECT_THAT(env.ui->lines, Not(testing::Contains(HasSubstr("estimated duration"))));
    // The plan gives one line and the apply one more, so changes make two even when the apply
    // fails; without changes only the plan's line is kept.
    EXPECT_EQ(tools->GetOutput().size(), c.changes ? 2u : 1u);
  }
}

}  // namespace
}  // namespace stacksexec
