// Git reserved to the door, as the program reserves it at its start: in a
// process of its own, since the reservation holds for the whole process and
// the other git tests run git themselves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"
#include "util/git/door.h"
#include "util/git/testing/temp_repo.h"

namespace git {
namespace {

class ReservedGit : public ::testing::Test {
 protected:
  // The repository is made before git is reserved: its helper runs git
  // itself.
  static void SetUpTestSuite() {
    repo_ = new testing::TempRepo;
    Door::ReserveGit();
  }

  static testing::TempRepo* repo_;
};

testing::TempRepo* ReservedGit::repo_ = nullptr;

TEST_F(ReservedGit, OnlyTheDoorStartsGit) {
  auto [git, lerr] = base::LookPath("git");
  ASSERT_FALSE(lerr);
  struct Case {
    const char* what;
    std::string path;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"by name", "git", {"status"}},
      {"by its path", git, {"status"}},
      {"through env", "/usr/bin/env", {"GIT_PAGER=cat", "git", "status"}},
      {"through env in another folder", "env", {"-C", repo_->work(), "git", "log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::Command cmd;
    cmd.path = c.path;
    cmd.args = c.args;
    cmd.dir = repo_->work();
    const base::RunResult r = base::RunCommand(base::Background(), cmd);
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(base::Is(r.err, base::ErrReservedProgram)) << r.err.Message();
  }
  // So is a test helper that runs git itself, once git is reserved.
  EXPECT_EQ(testing::TempRepo::Git(repo_->work(), {"status"}, /*may_fail=*/true), "");

  // The door's runs go on, those that read and those that write.
  GitCommand head({"rev-parse", "HEAD"});
  head.dir = repo_->work();
  const base::RunResult before = Door::Run(head, GitAccess::kReads);
  ASSERT_FALSE(before.err) << before.err.Message();
  EXPECT_EQ(before.stdout_text.size(), 41u);
  GitCommand commit({"commit", "-q", "--allow-empty", "-m", "second"});
  commit.dir = repo_->work();
  const base::RunResult written = Door::Run(commit, GitAccess::kWrites);
  EXPECT_FALSE(written.err) << written.err.Message() << written.stderr_text;
  EXPECT_NE(Door::Run(head, GitAccess::kReads).stdout_text, before.stdout_text);
}

}  // namespace
}  // namespace git
