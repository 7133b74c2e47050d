// A reserved program, in a process of its own: the reservation holds for
// the whole process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/base/os/process.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// Runs small shell scripts through RunCommand to check which ways of naming a reserved program are
// refused and which get through. The suite's setup builds a scratch folder, puts it first on PATH
// and reserves kName once, keeping the pass that the tests then share. Run clears the mark left by
// an earlier script and captures the output, so a case is judged both by its RunResult and by what
// the script did on disk.
constexpr const char* kName = "zn-reserved-tool";

// A folder on PATH holding the reserved program, which leaves a mark when
// it runs, and a program of another name beside it.
class ReservedProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    const std::string script = "#!/bin/sh\necho ran\ntouch \"" + dir_->path() + "/ran\"\n";
    for (const char* name : {kName, "other-tool"}) {
      dir_->Write(std::string("bin/") + name, script);
      fs::permissions(dir_->path() + "/bin/" + name, fs::perms::owner_all);
    }
    // The folder has to exist before the links are made in it.
    dir_->Write("links/");
    fs::create_symlink(dir_->path() + "/bin/" + kName, dir_->path() + "/links/tool");
    // Neither this file's name nor following links leads back to kName, so a refusal here has to
    // come from the file itself.
    fs::create_hard_link(dir_->path() + "/bin/" + kName, dir_->path() + "/links/hard");
    const char* old = std::getenv("PATH");
    // Put in front, so that bare names resolve to the scripts here, while `env` and `touch` are
    // still found further on. An unset PATH gives null, which must not be appended to a string.
    path_ = new ScopedEnv("PATH", (dir_->path() + "/bin:" + (old ? old : "/usr/bin:/bin")).c_str());
    pass_ = new ProgramPass(ReserveProgram(kName));
  }

  static bool Ran() { return fs::exists(dir_->path() + "/ran"); }

  static RunResult Run(std::string path, std::vector<std::string> args, const ProgramPass& pass = {}) {
    // Without this, a mark from an earlier case would make Ran() true for a program that was
    // refused. Removing a missing file is no error.
    fs::remove(dir_->path() + "/ran");
    Command cmd;
    cmd.path = std::move(path);
    cmd.args = std::move(args);
    cmd.pass = pass;
    cmd.stdout_to = Output::Capture();
    return RunCommand(Context(), cmd);
  }

  static ScratchDir* dir_;
  static ScopedEnv* path_;
  static ProgramPass* pass_;
};

ScratchDir* ReservedProgram::dir_ = nullptr;
ScopedEnv* ReservedProgram::path_ = nullptr;
ProgramPass* ReservedProgram::pass_ = nullptr;

TEST_F(ReservedProgram, EverySpellingWithoutThePassIsRefusedBeforeItStarts) {
  const std::string bin = dir_->path() + "/bin";
  struct Case {
    const char* what;
    std::string path;
    std::vector<std::string> args;
  };
  const std::vector<std::string> parts = {"zn-reserved", "-tool"};
  const std::string built = parts[0] + parts[1];
  // In the env cases the program has to be picked out of the arguments: HOME belongs to -u, A=1 is
  // a setting, and -S packs name and argument into one string.
  const Case cases[] = {
      {"bare name", kName, {}},
      {"full path", bin + "/" + kName, {}},
      {"path through a dot", bin + "/./" + kName, {}},
      {"symbolic link", dir_->path() + "/links/tool", {}},
      {"hard link", dir_->path() + "/links/hard", {}},
      {"name built at run time", built, {}},
      {"env", "/usr/bin/env", {kName}},
      {"env on PATH", "env", {kName, "-x"}},
      {"env with options and settings", "env", {"-u", "HOME", "-0", "--debug", "A=1", "--", kName}},
      {"env clearing the environment", "env", {"-i", "PATH=" + bin, kName}},
      {"env -S", "env", {"-S", std::string(kName) + " -x"}},
      {"env --split-string=", "env", {"--split-string=A=1 " + std::string(kName)}},
      {"env -C", "env", {"-C", bin, std::string("./") + kName}},
      {"env of env", "env", {"-v", "env", "B=2", kName}},
      {"env with settings after --", "env", {"--", "A=1", "B=2", kName}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Run(c.path, c.args);
    EXPECT_TRUE(Is(r.err, ErrReservedProgram)) << r.err.Message();
    // The message quotes the reserved name, not the spelling used: links/hard must still give
    // "zn-reserved-tool".
    EXPECT_NE(r.err.Message().find(std::string("\"") + kName + "\""), std::string::npos) << r.err.Message();
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(Ran());
  }
}

TEST_F(ReservedProgram, ThePassLetsItThroughAndOtherProgramsNeedNone) {
  struct Case {
    const char* what;
    std::string path;
    std::vector<std::string> args;
    bool with_pass;
  };
  // X=zn-reserved-tool is only a setting, so the program env starts there is other-tool.
  const Case cases[] = {
      {"bare name with the pass", kName, {}, true},
      {"through env with the pass", "env", {"A=1", kName}, true},
      {"another program", "other-tool", {}, false},
      {"env starting another program", "env", {"other-tool"}, false},
      {"env with a reserved name as a setting's value", "env", {std::string("X=") + kName, "other-tool"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Run(c.path, c.args, c.with_pass ? *pass_ : ProgramPass());
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.stdout_text, "ran\n");
  }
}

TEST_F(ReservedProgram, ReservingTwiceIsAProgrammingError) {
  // SetUpTestSuite has already reserved kName, so this one call is the second. It runs in a child
  // process, whose exit leaves the test process going.
  EXPECT_EXIT((void)ReserveProgram(kName), ::testing::ExitedWithCode(2), "reserved twice");
}

}  // namespace
}  // namespace base
