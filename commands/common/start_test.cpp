#include "commands/common/start.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "util/logging/logging.h"
#include "util/ui/testing/recording_ui.h"
#include "util/ui/ui.h"

namespace cmdcommon {
namespace {

// A system whose working directory cannot be read, so that no file logger
// can be made.
class NoWorkingDir : public logging::System {
 public:
  base::Result<std::string> Getwd() override { return {"", base::Error::New("gone")}; }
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

}  // namespace
}  // namespace cmdcommon
