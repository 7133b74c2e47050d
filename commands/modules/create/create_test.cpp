// The command around the chain: flags, the closing texts and exit statuses,
// the step message convention and unexpected failures.
#include "cli_errors/cli_errors.h"
#include "commands/modules/create/testing/workdir.h"

namespace modcreate {
namespace {

using testing::RecordingUi;
using testing::Workdir;

// A chain of one step that ends as told.
class FakeStep : public createModRunner {
 public:
  // Left empty, this makes the step succeed, which is what the tests that pass nullptr rely on.
  std::function<base::Error(createModContext&)> fn;
  // Copied from the context while the step runs, so an empty value also fits a step that never
  // ran; `ran` tells the two apart.
  std::string configFile;
  bool ran = false;
  base::Error Work(createModContext& c) override {
    ran = true;
    configFile = c.configFile;
    return fn ? fn(c) : base::Error{};
  }
};

// What a test can check once the command is gone: the recorders are shared with it and outlive it.
struct Ran {
  int status;
  std::shared_ptr<RecordingUi> ui;
  std::shared_ptr<base::testing::StringWriter> log;
  std::shared_ptr<FakeStep> step;
  std::string flags;
};

// Runs the real command with recorders around it and the fake step in place of the chain. The flag
// sink holds a reference to the local result, so it may be called only while Run is under way.
Ran RunWith(std::function<base::Error(createModContext&)> fn, const std::vector<std::string>& args = {}) {
  Ran r;
  r.ui = std::make_shared<RecordingUi>();
  r.log = std::make_shared<base::testing::StringWriter>();
  r.step = std::make_shared<FakeStep>();
  r.step->fn = std::move(fn);
  Command cmd;
  cmd.Ui = r.ui;
  cmd.Logger = testing::NewCapturingLogger(r.log);
  cmd.Animation = std::make_shared<testing::NullAnimation>();
  cmd.YesNo = std::make_shared<testing::ScriptedYesNo>();
  cmd.FlagOutput = [&r](std::string_view s) { r.flags += s; };
  cmd.Runner = r.step;
  r.status = cmd.Run(args);
  return r;
}

// The second expectation keeps a near miss of the folder's name out of the help text.
TEST(CommandTest, HelpNamesTheDirectoryItWrites) {
  Command cmd;
  std::string help = cmd.Help();
  EXPECT_NE(help.find("'modularized_config' directory"), std::string::npos);
  EXPECT_EQ(help.find("modularized-configs"), std::string::npos);
  EXPECT_EQ(cmd.Synopsis(), "Create a single module from a given Zarnith configuration.");
}

TEST(CommandTest, ChainOutcomes) {
  const std::string exists = "a directory named modularized_config already exists in the current working directory";
  struct Case {
    std::string name;
    base::Error err;
    int status;
    std::string lastError;  // the closing error line; empty: none
    std::string lastOutput;
  };
  // The kind of error alone does not settle the outcome. Two cases carry a ZncConfigError: the one
  // about the existing directory ends with status 1 and a remedy, the one about no files ends
  // silently with 0, even though it is wrapped by %w.
  const std::vector<Case> cases = {
      {"success", {}, 0, "", "\nYour modularized"},
      {"target exists", cli_errors::ZncConfigError(exists), 1,
       "Unable to complete the modularization process. err: " + exists + ".",
       "Remove or rename the existing \"modularized_config\" directory and try again."},
      {"no files", base::Errorf("step: %w", cli_errors::ZncConfigError("no zarnith files found in directory").Err()),
       0, "", ""},
      {"fully modularized", cli_errors::ModularizationError("Root module is fully modularized"), 0, "", ""},
      {"other", base::Error::New("boom"), 1, "Unable to complete the modularization process. err: boom.", ""},
  };
  for (const auto& c : cases) {
    Ran r = RunWith([&](createModContext&) { return c.err; });
    EXPECT_EQ(r.status, c.status) << c.name;
    std::string errors = r.ui->Text("error");
    // An empty lastError demands that no error was shown, while an empty lastOutput merely leaves
    // the output unchecked.
    if (c.lastError.empty()) {
      EXPECT_EQ(errors, "") << c.name;
    } else {
      EXPECT_EQ(errors, c.lastError + "\n") << c.name;
    }
    if (!c.lastOutput.empty()) {
      EXPECT_NE(r.ui->Text().find(c.lastOutput), std::string::npos) << c.name;
    }
    EXPECT_NE(r.log->Text().find("starting the modularization process."), std::string::npos) << c.name;
  }
}

// Declining is told through a flag in the context and not by an error. The step returns success
// here, so the test also makes sure that the success text stays away.
TEST(CommandTest, DeclinedConfirmationEndsWithStatusZero) {
  Ran r = RunWith([](createModContext& c) {
    c.modulesCreateAborted = true;
    return base::Error{};
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.ui->Text("info"), "\nIf you wish to modularize your configuration later, rerun:\n  zn-migrate modules create\n");
  EXPECT_EQ(r.ui->Text().find("completed successfully"), std::string::npos);
}

TEST(CommandTest, Flags) {
  // An explicit empty value is accepted and reaches the step as an empty name.
  Ran empty = RunWith(nullptr, {"-config-file="});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.step->configFile, "");
  Ran given = RunWith(nullptr, {"--config-file", "cfg.ozm"});
  EXPECT_EQ(given.step->configFile, "cfg.ozm");

  // One flag lacks its value and the other is unknown. Both must end the command before the chain
  // starts, hence no run of the step and no starting line in the log.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-config-file"}, std::vector<std::string>{"-unknown"}}) {
    Ran bad = RunWith(nullptr, args);
    EXPECT_EQ(bad.status, 1) << args[0];
    EXPECT_FALSE(bad.step->ran) << args[0];
    EXPECT_FALSE(bad.flags.empty()) << args[0];
    EXPECT_TRUE(bad.ui->Text("error").starts_with("Failed to parse flags: ")) << bad.ui->Text();
    EXPECT_NE(bad.ui->Text("output").find("Contact Quorvane support for assistance."), std::string::npos);
    EXPECT_EQ(bad.log->Text().find("starting the modularization process."), std::string::npos);
  }
}

// The step throws instead of returning an error; the command has to turn that into status 1 and a
// report.
TEST(CommandTest, UnexpectedFailureIsCaught) {
  Ran r = RunWith([](createModContext&) -> base::Error { throw std::runtime_error("kaboom"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.ui->Text("error").find("Panic occurred: kaboom\n"), std::string::npos);
  EXPECT_NE(r.ui->Text("error").find("Stack trace:\n"), std::string::npos);
}

// Each message gives two entries, the text and then its remedy in bold. The screen gets a capital
// first letter with the rest kept, while the log holds the words in lower case.
TEST(CommandTest, StepMessageConvention) {
  auto ui = std::make_shared<RecordingUi>();
  auto log = std::make_shared<base::testing::StringWriter>();
  createModContext c;
  c.ui = ui;
  c.logger = testing::NewCapturingLogger(log);
  c.Report().Warn("something Failed", {""});
  c.logAndDisplayMsg("another one", "Do this.", qvlog::Level::kError);
  // Stops the test here on a wrong count, since the lines below index entries 0 to 3.
  ASSERT_EQ(ui->lines.size(), 4u);
  EXPECT_EQ(ui->lines[0], "warn: Something Failed\n");
  EXPECT_EQ(ui->lines[1], "output: " + ui::prompt_detail::Bold("\n"));
  EXPECT_EQ(ui->Texts()[2], "Another one\n");
  EXPECT_EQ(ui->Texts()[3], ui::prompt_detail::Bold("Do this.\n"));
  EXPECT_NE(log->Text().find("something failed"), std::string::npos);
}

}  // namespace
}  // namespace modcreate
