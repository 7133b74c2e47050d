#include "commands/common/start.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/base/core/format.h"
#include "libs/base/core/testing/string_writer.h"
#include "libs/base/core/warnings.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "libs/zne/config.h"
#include "util/git/testing/temp_repo.h"
#include "util/logging/logging.h"
#include "util/ui/testing/recording_ui.h"
#include "util/ui/ui.h"

namespace cmdcommon {
namespace {

// A system whose working directory cannot be read, so that no file logger
// can be made.
class NoWorkingDir : public logging::System {
 public:
  base::Result<std::string> Getwd() override { return base::Error::New("gone"); }
  base::Result<std::string> HomeDir() override { return logging::RealSystem().HomeDir(); }
  bool Exists(const std::string& p) override { return logging::RealSystem().Exists(p); }
  base::Error MkdirAll(const std::string& p, int mode) override { return logging::RealSystem().MkdirAll(p, mode); }
  base::Result<std::shared_ptr<qvlog::Writer>> OpenAppend(const std::string& p, int mode) override {
    return logging::RealSystem().OpenAppend(p, mode);
  }
  base::Clock& Clock() override { return logging::RealSystem().Clock(); }
  base::Result<std::string> NewUUID() override { return logging::RealSystem().NewUUID(); }
};

// File logging on over a system that cannot make the log, for one test.
class StartRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv(std::string(logging::kEnableLogEnv).c_str(), "true", 1);
    old_ = logging::SetSystem(&sys_);
  }
  void TearDown() override {
    logging::SetSystem(old_);
    ::unsetenv(std::string(logging::kEnableLogEnv).c_str());
  }

  NoWorkingDir sys_;
  logging::System* old_ = nullptr;
  ui::testing::RecordingUi screen_;
};

TEST_F(StartRunTest, AGivenLoggerIsUsedAsItIs) {
  qvlog::LoggerPtr given = qvlog::FromContext(base::Background());
  for (LoggerFailure how : {LoggerFailure::kExit, LoggerFailure::kShow}) {
    auto [start, err] = StartRun("stacks-init", given, &screen_, how);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(start.logger, given);
    const std::string* name = start.ctx.Value(logging::kCommandNameKey);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, "stacks-init");
  }
  EXPECT_TRUE(screen_.lines.empty());
}

TEST_F(StartRunTest, ALoggerThatCannotBeMadeIsReportedAsAsked) {
  auto [start, err] = StartRun("execute", nullptr, &screen_, LoggerFailure::kShow);
  EXPECT_TRUE(err);
  EXPECT_EQ(screen_.lines,
            std::vector<std::string>{"error: Failed to get logger: failed to get the current working directory: gone"});

  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT((void)StartRun("prepare", nullptr, &screen_, LoggerFailure::kExit), ::testing::ExitedWithCode(1),
              "^Failed to get logger: failed to get the current working directory: gone\n$");
}

// A setting of the API client that was not taken is the command's warning:
// on its screen and in its log, once however many clients the run makes,
// and never on standard error beside it.
TEST_F(StartRunTest, TheClientsWarningIsTheCommandsOnce) {
  ui::SetColorEnabled(false);
  auto log = std::make_shared<base::testing::StringWriter>();
  qvlog::LoggerOptions o;
  o.Output = log;
  o.DisableTime = true;
  base::ScopedEnv timeout("ZNE_TIMEOUT", "5X");
  auto [start, err] = StartRun("stacks-cleanup", qvlog::New(o), &screen_, LoggerFailure::kShow);
  ASSERT_FALSE(err) << err.Message();
  ::testing::internal::CaptureStderr();
  (void)zne::DefaultConfig();
  (void)zne::DefaultConfig();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The screen outlives no test: the client's warnings wait again.
  (void)base::SetWarningSink(nullptr);
  const std::string text =
      "ignoring ZNE_TIMEOUT \"5X\": not a positive duration such as \"90s\" or \"10m\"; the default of 5m0s holds";
  EXPECT_EQ(screen_.lines, std::vector<std::string>{"warn: Warning: " + text});
  EXPECT_EQ(log->Text(), "[WARN]  " + text + "\n");
}

// What a killed run of the command left under staging names goes before
// the run does anything else, named in one line; a folder of another
// output, a link of such a name or a name the writer never makes stays.
TEST(LeftoverStagingTest, RemovedAndNamedInOneLine) {
  const base::ScratchDir root;
  const std::string old = std::filesystem::current_path().string();
  std::filesystem::current_path(root.path());
  for (const char* d : {".gen.tmp-abc123/sub", ".infra.tmp-000zzz", ".other.tmp-abc123", ".gen.tmp-abc12"}) {
    std::filesystem::create_directories(d);
  }
  std::filesystem::create_directory_symlink(".other.tmp-abc123", ".gen.tmp-link00");
  const auto screen = std::make_shared<ui::testing::RecordingUi>();
  const Reporter report{nullptr, qvlog::L(), screen};
  auto& ui = *screen;
  const Outputs outputs({OutputFolder("gen"), OutputFolder("infra")});
  RemoveLeftoverStaging(report, outputs);
  EXPECT_EQ(ui.lines, (std::vector<std::string>{"warn: Removed the staging folders .gen.tmp-abc123, .infra.tmp-000zzz "
                                                "that an interrupted run left behind"}));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(".")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".gen.tmp-abc12", ".gen.tmp-link00", ".other.tmp-abc123"}));
  // Nothing left to name: a later run says nothing.
  ui.lines.clear();
  RemoveLeftoverStaging(report, outputs);
  EXPECT_EQ(ui.lines, std::vector<std::string>{});
  std::filesystem::current_path(old);
}

// The staging files of the files a command writes whole go too, in each
// folder named, in a line of their own; a folder of such a name, a link or
// a missing folder is no matter.
TEST(LeftoverStagingTest, StagingFilesOfTheOutputFilesAreRemovedAndNamed) {
  const base::ScratchDir root;
  const std::string old = std::filesystem::current_path().string();
  std::filesystem::current_path(root.path());
  std::filesystem::create_directories("configs/.main.zn.tmp-dir000");
  std::filesystem::create_directories(".gen.tmp-abc123");
  for (const char* f : {".cfg.tmp-abc123", "configs/.main.zn.tmp-0z9y8x", ".other.tmp-abc123", "cfg"}) {
    std::ofstream(f) << "x";
  }
  std::filesystem::create_symlink("cfg", ".cfg.tmp-link00");
  const auto screen = std::make_shared<ui::testing::RecordingUi>();
  const Reporter report{nullptr, qvlog::L(), screen};
  auto& ui = *screen;
  const Outputs outputs(
      {OutputFolder("gen"), OutputFile("cfg"), OutputFile("configs/main.zn"), OutputFile("missing/f")});
  RemoveLeftoverStaging(report, outputs);
  EXPECT_EQ(ui.lines, (std::vector<std::string>{
                          "warn: Removed the staging folder .gen.tmp-abc123 that an interrupted run left behind",
                          "warn: Removed the temporary files .cfg.tmp-abc123, configs/.main.zn.tmp-0z9y8x that an "
                          "interrupted run left behind"}));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(".")) left.push_back(e.path().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"./.cfg.tmp-link00", "./.other.tmp-abc123", "./cfg", "./configs",
                                            "./configs/.main.zn.tmp-dir000"}));
  std::filesystem::current_path(old);
}

// What the user did with the leftovers of a killed run before the next one,
// in one repository: staged some (`git add -A`), committed others. The
// line takes the staged ones out of git's index, saying so in a sentence;
// a committed one is named in a warning of its own, as its copy stays in
// the history.
TEST(LeftoverStagingTest, WhatTheUserStagedOrCommittedIsSaid) {
  struct Case {
    const char* name;
    std::vector<const char*> staged, committed;  // of ".gen.tmp-aaaaaa" and ".cfg.tmp-bbbbbb"
    std::vector<std::string> lines;
  };
  const char* kGen = ".gen.tmp-aaaaaa";
  const char* kCfg = ".cfg.tmp-bbbbbb";
  const std::string kCommitted =
      "warn: The last commit holds the leftover %s: its removal shows as an uncommitted change, and the committed "
      "copy, which may hold sensitive values, stays in the history. Commit the removal; whether to rewrite the "
      "history to drop it (git rebase -i, git filter-repo) is your call.";
  auto committed = [&](const char* name) { return base::Sprintf(base::RuntimeFormat(kCommitted), name); };
  const std::vector<Case> cases = {
      {"neither",
       {},
       {},
       {"warn: Removed the staging folder .gen.tmp-aaaaaa that an interrupted run left behind",
        "warn: Removed the temporary file .cfg.tmp-bbbbbb that an interrupted run left behind"}},
      {"both staged",
       {kGen, kCfg},
       {},
       {"warn: Removed the staging folder .gen.tmp-aaaaaa that an interrupted run left behind, and took its files "
        "out of git's index",
        "warn: Removed the temporary file .cfg.tmp-bbbbbb that an interrupted run left behind, and took it out of "
        "git's index"}},
      {"the folder committed",
       {kCfg},
       {kGen},
       {"warn: Removed the staging folder .gen.tmp-aaaaaa that an interrupted run left behind, and took its files "
        "out of git's index",
        committed(kGen),
        "warn: Removed the temporary file .cfg.tmp-bbbbbb that an interrupted run left behind, and took it out of "
        "git's index"}},
      {"the file committed",
       {},
       {kCfg},
       {"warn: Removed the staging folder .gen.tmp-aaaaaa that an interrupted run left behind",
        "warn: Removed the temporary file .cfg.tmp-bbbbbb that an interrupted run left behind, and took it out of "
        "git's index",
        committed(kCfg)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    git::testing::TempRepo repo;
    repo.Enter();
    repo.Write(std::string(kGen) + "/secret.zn", "token = \"x\"\n");
    repo.Write(kCfg, "token = \"y\"\n");
    for (const char* p : c.committed) repo.Git({"add", p});
    if (!c.committed.empty()) repo.Git({"commit", "-q", "-m", "the user's commit"});
    for (const char* p : c.staged) repo.Git({"add", p});
    const auto screen = std::make_shared<ui::testing::RecordingUi>();
    RemoveLeftoverStaging({nullptr, qvlog::L(), screen}, Outputs({OutputFolder("gen"), OutputFile("cfg")}));
    EXPECT_EQ(screen->lines, c.lines);
    EXPECT_EQ(repo.Git({"ls-files", "--", kGen, kCfg}), "");
  }
}

}  // namespace
}  // namespace cmdcommon
