/*
 * Runs single steps of the preparation chain against a scratch folder, a mocked tool and an
 * emulated service, and checks what they return, show on screen and leave in the store. A test
 * usually writes configuration files, fills the store fields that an earlier step would have set,
 * makes one step through its constructor function and calls Run. The chain itself is built in one
 * test, which compares step names without running them. The emulator is shared by the whole suite,
 * while the folder, screen, log, mocks and store are new for each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "cli_errors/cli_errors.h"
#include "commands/stacks/prepare/runners.h"
#include "libs/base/core/testing/string_writer.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "system/testing/mocks.h"
#include "tests/fakes/testing/emulator_process.h"
#include "util/ui/prompts.h"
#include "util/ui/testing/recording_ui.h"

namespace stacksprep {
namespace {

using ::testing::HasSubstr;
using ::testing::NiceMock;
using ::testing::Return;

// Two organizations, one with stacks; one workspace whose state has outputs.
constexpr const char* kFixture = R"({
  "tokens": {"user": "tok-user"},
  "organizations": [{"name": "acme", "email": "ops@acme.test", "stacks_enabled": true},
                    {"name": "bravo", "email": "ops@bravo.test", "stacks_enabled": false}],
  "workspaces": [{"id": "ws-app", "name": "app", "organization": "acme",
                  "state": {"version": 4, "serial": 3, "outputs": {
                    "vpc": {"type": "string", "value": "v-1"},
                    "ids": {"type": ["list", "number"], "value": [1, 2.5]}}}}]
})";

// Holds the collaborators in d_ and the store that a step works on. SetUp leaves configFilePath,
// stacksTool and clients unset; a test that needs one sets it before it makes the step.
class StepsTest : public ::testing::Test {
 protected:
  // One emulator serves all tests of the suite, so anything a test changed in the service would be
  // seen by the tests after it.
  static void SetUpTestSuite() { emu_ = new fakes::EmulatorProcess(kFixture); }
  static void TearDownTestSuite() {
    delete emu_;
    emu_ = nullptr;
  }

  void SetUp() override {
    // The tests compare screen lines as plain text, which colour codes would break.
    ui::SetColorEnabled(false);
    log_ = std::make_shared<base::testing::StringWriter>();
    qvlog::LoggerOptions o;
    o.Output = log_;
    o.DisableTime = true;
    // The lowest level lets debug lines reach log_ too, so a test can also assert that a text was
    // not logged.
    o.Level = qvlog::Level::kTrace;
    d_.logger = qvlog::New(o);
    d_.ctx = base::Background();
    screen_ = std::make_shared<ui::testing::RecordingUi>();
    d_.ui = screen_;
    files_ = std::make_shared<NiceMock<sys::testing::MockFileUtil>>();
    // This has to come before the two ON_CALLs below: gmock prefers the default set last, so the
    // home and current folders stay in the scratch folder while other calls go to the real file
    // functions.
    files_->DelegateToReal();
    ON_CALL(*files_, GetHomeDir).WillByDefault(Return(base::Result<std::string>{dir_ / "home", {}}));
    ON_CALL(*files_, GetCurrentWorkingDirectory).WillByDefault(Return(base::Result<std::string>{dir_.path(), {}}));
    d_.fileUtil = files_;
    ops_ = std::make_shared<NiceMock<sys::testing::MockZarnithOperations>>();
    // The same token as the user token in kFixture; the emulator has to know it for the service
    // calls to succeed.
    ON_CALL(*ops_, ReadZncToken).WillByDefault(Return(base::Result<std::string>{"tok-user", {}}));
    // Only the token is taken from the settings. The address a step puts together is ignored here,
    // so a wrong host would not make a test fail through this client.
    ON_CALL(*ops_, NewZncClient).WillByDefault([](const zne::Config& c) { return emu_->NewClient(c.Token); });
    d_.znOps = ops_;
    auto fo = std::make_shared<helper::zarnithFileOpsImpl>();
    fo->fileUtil = files_;
    d_.znFileOps = fo;
    auto svc = std::make_shared<helper::ZncService>();
    svc->Ctx = base::Background();
    svc->Logger = d_.logger;
    svc->Ui = screen_;
    d_.zncSvcHelper = svc;
    // Reads env_ instead of the process environment, so variables set on the developer's machine
    // cannot change a result. A name that is not in the map counts as unset.
    d_.env = [this](const std::string& n) -> std::optional<std::string> {
      auto it = env_.find(n);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    // Paths that a step resolves through the store now land in the scratch folder.
    store_.workingDir = dir_.path();
  }

  std::shared_ptr<RunnerLogHandler> Handler() { return NewLogHandler(d_); }

  // Static because SetUpTestSuite runs before any fixture object exists.
  static fakes::EmulatorProcess* emu_;
  base::ScratchDir dir_;
  Deps d_;
  std::shared_ptr<base::testing::StringWriter> log_;
  std::shared_ptr<ui::testing::RecordingUi> screen_;
  std::shared_ptr<NiceMock<sys::testing::MockFileUtil>> files_;
  std::shared_ptr<NiceMock<sys::testing::MockZarnithOperations>> ops_;
  std::map<std::string, std::string> env_;
  runnerStore store_;
};

fakes::EmulatorProcess* StepsTest::emu_ = nullptr;

// Pins how one message takes two forms: the screen starts it with a capital, the log with a small
// letter. "Stacks is not enabled" is warned as given and logged as "stacks is not enabled".
TEST_F(StepsTest, LogHandlerReportsTheChainsWay) {
  auto h = Handler();
  h->LogAndDisplayMsg("stack migration cannot continue; existing configuration directories found", "Remove them.",
                      qvlog::Level::kError);
  // The single empty remedy still prints, as the blank output line expected below.
  h->Warn("Stacks is not enabled for organization acme.", {""});
  // At info level the message itself is dropped from both screen and log, and the remedy alone is
  // shown.
  h->LogAndDisplayMsg("not shown", "only the remedy", qvlog::Level::kInfo);
  EXPECT_EQ(screen_->lines, (std::vector<std::string>{
                                "error: Stack migration cannot continue; existing configuration directories found\n",
                                "output: Remove them.\n", "warn: Stacks is not enabled for organization acme.\n",
                                "output: \n", "output: only the remedy\n"}));
  EXPECT_THAT(log_->Text(), HasSubstr("stacks is not enabled for organization acme."));
  EXPECT_THAT(log_->Text(), testing::Not(HasSubstr("not shown")));

  // Logger names add up instead of replacing one another, so two calls give both names joined by a
  // dot.
  h->SetLoggerName("readiness-checker");
  h->SetLoggerName("config-inspector");
  h->LogAndDisplayMsg("named", "", qvlog::Level::kError);
  EXPECT_THAT(log_->Text(), HasSubstr("[readiness-checker].[config-inspector]"));
}

// The names of the chain's steps in order, walking GetNext.
std::vector<std::string> Names(RunnerPtr r) {
  std::vector<std::string> out;
  // Ends at the last step, whose GetNext is null; a null chain gives an empty list.
  for (; r; r = r->GetNext()) out.push_back(r->Name());
  return out;
}

// Without a configuration file the chain has 2 + 10 = 12 steps. With one, the file's parser and
// validator go in between the readiness checker and the inspector, which makes 14. A step added to
// the chain has to be added here at its place.
TEST_F(StepsTest, ChainOrderDependsOnTheConfigurationFile) {
  RunnerPtr plain = NewRunner(d_);
  const std::vector<std::string> tail = {
      "state-file-parser",         "stacks-variables-builder", "stacks-providers-builder",   "stacks-outputs-builder",
      "stacks-components-builder", "stacks-reads-checker",     "stacks-deployments-builder", "stacks-varset-creator",
      "stacks-files-writer",       "stacks-sanity-check"};
  std::vector<std::string> want = {"readiness-checker", "config-inspector"};
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(Names(plain), want);

  d_.configFilePath = dir_ / "stack-migrate-config.ozm";
  RunnerPtr withFile = NewRunner(d_);
  want = {"readiness-checker", "config-file-parser", "config-file-validator", "config-inspector"};
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(Names(withFile), want);
}

// A file that is refused must leave stackCfg empty, so that no later step works from half-read
// settings. The help repeats the parser's message and gives the command with this very file's
// path.
TEST_F(StepsTest, ParserShowsTheHelpForAnUnreadableFile) {
  d_.configFilePath = dir_.Write("cfg.ozm",
                                 "organization_name = \"acme\"\nstack_project_name = \"infra\"\nstack_name = "
                                 "\"prod\"\nstack_description = \"x\"\nworkspace_config = { app = {} }\n");
  RunnerPtr parser = NewConfigFileParser(d_, Handler());
  base::Error err = parser->Run(store_);
  ASSERT_TRUE(err);
  EXPECT_FALSE(store_.stackCfg);
  // An ASSERT, because the next lines index into the list and a shorter one would be read past its
  // end.
  ASSERT_GE(screen_->lines.size(), 2u);
  EXPECT_EQ(screen_->lines[0], "error: Your config file is missing one or more required arguments.\n");
  EXPECT_THAT(screen_->lines[1], HasSubstr("Parser output:\n  " + err.Message()));
  EXPECT_THAT(screen_->lines[1], HasSubstr("zn-migrate stacks prepare --config-file=\"" + d_.configFilePath + "\""));
}

// "Acme" and "acme" count as different organizations. The returned error is expected in lower case
// throughout, so it reads 'acme' on both sides; the screen text is where the two spellings can be
// told apart.
TEST_F(StepsTest, ValidatorComparesOrganizationsExactly) {
  dir_.Write("main.zn", "zarnith {\n  cloud {\n    organization = \"acme\"\n  }\n}\n");
  d_.configFilePath = dir_ / "cfg.ozm";
  store_.stackCfg = std::make_shared<StackConfig>();
  store_.stackCfg->OrganizationName = "Acme";
  base::Error err = NewConfigFileValidator(d_, Handler())->Run(store_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "organization name mismatch: config file has 'acme' but zarnith file has 'acme'");
  EXPECT_THAT(screen_->All(), HasSubstr("Organization name mismatch: Config file has 'Acme' but Zarnith file has 'acme'"));
  EXPECT_THAT(screen_->All(), HasSubstr("Please ensure the organization names match"));
}

// The fixture's bravo has stacks_enabled false, and the root has no cloud block, so the run gets
// past the comparison of names and stops at the service's answer.
TEST_F(StepsTest, ValidatorStopsWhenStacksAreDisabled) {
  dir_.Write("main.zn", "variable \"x\" {}\n");  // no cloud block: nothing to compare
  d_.configFilePath = dir_ / "cfg.ozm";
  store_.stackCfg = std::make_shared<StackConfig>();
  store_.stackCfg->OrganizationName = "bravo";
  base::Error err = NewConfigFileValidator(d_, Handler())->Run(store_);
  EXPECT_TRUE(base::Is(err, cli_errors::ErrStacksNotEnabled));
  EXPECT_THAT(screen_->All(), HasSubstr("error: Stacks is not enabled for organization bravo.\n"));
  EXPECT_THAT(screen_->All(),
              HasSubstr("output: Please enable Stacks in your Zarnith Cloud organization settings to proceed.\n"));
}

TEST_F(StepsTest, ValidatorNamesTheRealCredentialsFile) {
  dir_.Write("main.zn", "variable \"x\" {}\n");
  d_.configFilePath = dir_ / "cfg.ozm";
  store_.stackCfg = std::make_shared<StackConfig>();
  store_.stackCfg->OrganizationName = "acme";
  // Set after SetUp's default for the same call, so this one wins and the token read fails.
  ON_CALL(*ops_, ReadZncToken)
      .WillByDefault(Return(base::Result<std::string>{"", cli_errors::ErrInvalidCredentialsFile}));
  base::Error err = NewConfigFileValidator(d_, Handler())->Run(store_);
  EXPECT_TRUE(base::Is(err, cli_errors::ErrInvalidCredentialsFile));
  // The path has to be built from the mocked home folder, which SetUp places at home below the
  // scratch folder.
  EXPECT_THAT(screen_->All(), HasSubstr("credentials file at: " + dir_.path() + "/home/.zarnith.d/credentials.znrc.json"));
  EXPECT_THAT(screen_->All(), testing::Not(HasSubstr("/Users/redacted")));
}

// One resource is enough for a refusal, even beside a module call. The folder ./m is not created,
// as the refusal does not depend on it, and rootModule must stay unset.
TEST_F(StepsTest, InspectorRefusesARootWithResources) {
  dir_.Write("main.zn", "resource \"null_thing\" \"a\" {}\nmodule \"m\" {\n  source = \"./m\"\n}\n");
  base::Error err = NewConfigInspector(d_, Handler())->Run(store_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "zarnith configuration is not fully modular");
  EXPECT_THAT(screen_->All(), HasSubstr("error: Zarnith configuration is not fully modular\n"));
  EXPECT_THAT(screen_->All(), HasSubstr("contains non-modular resources or data blocks."));
  EXPECT_FALSE(store_.rootModule);
}

TEST_F(StepsTest, InspectorReadsAModularRoot) {
  dir_.Write("main.zn",
             "zarnith {\n  cloud {\n    organization = \"acme\"\n    workspaces { name = \"app\" }\n  }\n}\n"
             "variable \"pw\" {\n  sensitive = true\n}\nmodule \"m\" {\n  source = \"./m\"\n}\n");
  dir_.Write("m/main.zn", "");
  // The lock file is the one place here that names the aws provider; main.zn does not mention it,
  // so AWSProvider below can be true only through this file.
  dir_.Write(".zarnith.lock.ozm", "provider \"registry.zarnith.io/quorvane/aws\" {\n  version = \"5.0.0\"\n}\n");
  base::Error err = NewConfigInspector(d_, Handler())->Run(store_);
  ASSERT_FALSE(err) << err.Message() << "\n" << screen_->All();
  EXPECT_EQ(store_.znFiles, std::vector<std::string>{dir_ / "main.zn"});
  EXPECT_TRUE(store_.foundSensitiveVariables);
  EXPECT_TRUE(store_.AWSProvider);
  // The three top-level blocks: zarnith, variable and module. The nested cloud and workspaces
  // blocks are not counted.
  EXPECT_EQ(store_.parsedBlocks.size(), 3u);
  ASSERT_TRUE(store_.ulvCloudBlock);
  EXPECT_EQ(store_.ulvCloudBlock->OrganizationAttribute, "acme");
  // The cloud block in main.zn has no token, so this value shows that the one from ReadZncToken
  // was filled in.
  EXPECT_EQ(store_.ulvCloudBlock->TokenAttribute, "tok-user");
  EXPECT_EQ(store_.backendFile, dir_ / "main.zn");
}

TEST_F(StepsTest, StateOutputsComeFromTheDownloadedState) {
  // Setting the path is what selects file mode. The file is never written, because this step reads
  // the already parsed stackCfg.
  d_.configFilePath = dir_ / "cfg.ozm";
  store_.stackCfg = std::make_shared<StackConfig>();
  store_.stackCfg->OrganizationName = "acme";
  store_.stackCfg->WorkspaceConfig["app"] = {};
  store_.ulvCloudBlock = std::make_shared<entities::UlvCloudBlock>();
  store_.ulvCloudBlock->TokenAttribute = "tok-user";
  store_.ulvCloudBlock->HostnameAttribute = "elsewhere.example";  // the service host is used all the same
  base::Error err = NewStateFileParser(d_, Handler())->Run(store_);
  ASSERT_FALSE(err) << err.Message() << "\n" << screen_->All();
  // Checked before the lookups below, since operator[] would add a missing name with an empty
  // value and hide that it was absent.
  ASSERT_EQ(store_.parsedOutputFromState.size(), 2u);
  // String() gives JSON text, hence the inner quotes here and the lists without blanks: [1, 2.5]
  // in the fixture comes back as [1,2.5].
  EXPECT_EQ(store_.parsedOutputFromState["vpc"].Value.String(), "\"v-1\"");
  EXPECT_EQ(store_.parsedOutputFromState["ids"].Type.String(), "[\"list\",\"number\"]");
  EXPECT_EQ(store_.parsedOutputFromState["ids"].Value.String(), "[1,2.5]");
  // Still empty because file mode does not ask for the stack's name.
  EXPECT_TRUE(store_.stacksNameIO.empty());
  EXPECT_THAT(screen_->All(), HasSubstr("Parsed state file for workspace: app"));
}

// The steps of one run reach the service through the client made first
// (one ping); other settings get their own, and a failed construction is
// tried again by the next step.
TEST_F(StepsTest, StepsOfOneRunShareTheirClient) {
  // Made over the same mock, so a request the shared clients cannot answer from what they hold
  // shows up as a NewZncClient call.
  d_.clients = std::make_shared<sys::ZncClients>(ops_);
  d_.configFilePath = dir_ / "cfg.ozm";
  store_.stackCfg = std::make_shared<StackConfig>();
  store_.stackCfg->OrganizationName = "acme";
  store_.stackCfg->WorkspaceConfig["app"] = {};
  store_.ulvCloudBlock = std::make_shared<entities::UlvCloudBlock>();
  store_.ulvCloudBlock->TokenAttribute = "tok-user";
  // Exactly three constructions are allowed. The first run uses up the failing one, the first pass
  // of the loop makes the client, the second pass and Get(first) reuse it, and Get(other) makes
  // the third. A failure that was remembered, or a client that was not shared, would break this
  // count.
  EXPECT_CALL(*ops_, NewZncClient)
      .WillOnce([](const zne::Config&) {
        return base::Result<std::unique_ptr<zne::Client>>{nullptr, base::Error::New("service down")};
      })
      .WillOnce(::testing::DoDefault())
      .WillOnce(::testing::DoDefault());
  EXPECT_TRUE(NewStateFileParser(d_, Handler())->Run(store_));
  for (int run = 0; run < 2; ++run) {
    base::Error err = NewStateFileParser(d_, Handler())->Run(store_);
    ASSERT_FALSE(err) << err.Message() << "\n" << screen_->All();
  }
  // These settings must match what the state step puts into its own configuration. If the two
  // drift apart, Get(first) makes a client of its own, Get(other) becomes a fourth construction,
  // and the test fails.
  zne::Config first = zne::DefaultConfig();
  first.Address = "https://app.ulvzarnith.io";
  first.Token = "tok-user";
  first.RetryServerErrors = true;
  auto [same, serr] = d_.clients->Get(first);
  ASSERT_FALSE(serr);
  zne::Config other = first;
  other.Token = "tok-other";
  auto [second, oerr] = d_.clients->Get(other);
  ASSERT_FALSE(oerr);
  EXPECT_NE(same.get(), second.get());
}

// A missing key, an empty object and null all mean "no outputs" and are no error; text that is not
// JSON is one.
TEST_F(StepsTest, StateOutputsOfAnEmptyState) {
  for (const char* state : {"{}", "{\"outputs\": {}}", "{\"outputs\": null}"}) {
    auto [out, err] = ParseStateOutputs(state);
    EXPECT_FALSE(err);
    EXPECT_TRUE(out.empty());
  }
  EXPECT_TRUE(ParseStateOutputs("not json").err);
}

// With both folders left over, the message has to list both, so that the user can remove them in
// one go.
TEST_F(StepsTest, ReadinessRefusesAnEarlierRunsDirectories) {
  dir_.Write("_stacks_generated/");
  dir_.Write("stacks_migration_infra/");
  base::Error err = NewReadinessChecker(d_, Handler())->Run(store_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "stack migration cannot continue; existing configuration directories found");
  EXPECT_THAT(screen_->All(), HasSubstr("Remove the following directory(ies) and retry the command: \n\t * "
                                        "_stacks_generated\n\t * stacks_migration_infra"));
}

// Two runs on one store: first a tool whose fmt fails, then one that succeeds throughout. The
// commands go in the order init, fmt, validate, and the first failure ends the sequence.
TEST_F(StepsTest, SanityCheckFailureFailsTheRunAndKeepsTheFiles) {
  dir_.Write("_stacks_generated/deployment.zndeploy.ozm", "x");
  std::vector<std::string> ran, dirs;
  // The change of folder is answered by the mock, so the test process stays where it is. Once this
  // expectation is set, a change to any other folder fails the test.
  EXPECT_CALL(*files_, ChangeDirectory(dir_ / "_stacks_generated")).WillRepeatedly(Return(base::Error{}));
  d_.stacksTool = [&](const std::string& dir, const std::string& word) {
    ran.push_back(word);
    dirs.push_back(dir);
    if (word == "fmt") return ToolRun{"Error: bad block", base::Error::New("exit status 1")};
    return ToolRun{"ok", {}};
  };
  base::Error err = NewSanityCheck(d_)->Run(store_);
  EXPECT_TRUE(base::Is(err, ErrSanityCheckFailed));
  // validate is missing because fmt failed before it.
  EXPECT_EQ(ran, (std::vector<std::string>{"init", "fmt"}));
  // The tool gets the full path of the generated folder, while the message below names the folder
  // alone.
  EXPECT_EQ(dirs, (std::vector<std::string>{dir_ / "_stacks_generated", dir_ / "_stacks_generated"}));
  EXPECT_THAT(screen_->All(),
              HasSubstr("failed to run zarnith stacks fmt command on directory: _stacks_generated, error: \nError: bad "
                        "block"));
  EXPECT_THAT(screen_->All(), HasSubstr("Sanity check for formatting on generated stack files failed."));
  EXPECT_THAT(screen_->All(), testing::Not(HasSubstr("completed successfully")));
  // The generated file has to survive the failed check, so the user can look at it and correct it.
  EXPECT_TRUE(files_->FileExists(dir_ / "_stacks_generated/deployment.zndeploy.ozm"));

  // Both lists grow across runs; without clearing them, the first run's output would leak into the
  // checks below.
  screen_->lines.clear();
  ran.clear();
  d_.stacksTool = [&](const std::string&, const std::string& word) {
    ran.push_back(word);
    return ToolRun{"ok", {}};
  };
  ASSERT_FALSE(NewSanityCheck(d_)->Run(store_));
  EXPECT_EQ(ran, (std::vector<std::string>{"init", "fmt", "validate"}));
  EXPECT_THAT(screen_->All(), HasSubstr("  4. Apply the configuration once all updates are complete:"));
  // With this store the closing instructions stop at step 4.
  EXPECT_THAT(screen_->All(), testing::Not(HasSubstr("  5. ")));
}

}  // namespace
}  // namespace stacksprep
