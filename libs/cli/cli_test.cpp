/*
 * Tests command selection, exit statuses and output, completion answers, and the installer that
 * edits shell start-up files. The command tests build a CLI through Fixture, whose string streams
 * capture what it writes and whose mock commands record how they were run. The installer tests use
 * HomeDir, which points HOME at a scratch directory, so that real files are written, read back and
 * compared byte for byte without touching the user's own configuration.
 */
#include "libs/cli/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "libs/base/os/testing/scratch_dir.h"
#include "libs/cli/testing/mock_command.h"

namespace cli {
namespace {

// The CLI from Make points at these streams, and its factories capture this object, so a Fixture
// must outlive its CLI and stay in place; the tests declare it first for that reason.
struct Fixture {
  std::ostringstream help, err, comp;
  // Filled by the factories when they are called, so an empty map shows that no command was even
  // created.
  std::map<std::string, std::shared_ptr<MockCommand>> made;

  CLI Make(std::vector<std::string> args) {
    CLI c;
    c.Args = std::move(args);
    c.Name = "zn-migrate";
    c.HelpWriter = &help;
    c.ErrorWriter = &err;
    c.CompletionWriter = &comp;
    // Prints just the names it is given, which makes the choice of visible commands comparable as
    // one short line.
    c.HelpFunction = [](const CommandTable& t) {
      std::string s = "HELP:";
      for (const auto& [k, f] : t) s += " " + k;
      return s;
    };
    for (const char* name : {"version", "execute", "prepare", "modules", "modules create", "stacks", "stacks prepare",
                             "stacks execute", "stacks delete", "stacks init"}) {
      // Copied into a string for the factory to capture by value, as the factory runs long after
      // this loop.
      std::string n = name;
      c.Commands[n] = [this, n] {
        auto m = std::make_shared<MockCommand>();
        // Like the real one, this help keeps its line feeds at both ends.
        m->HelpText = n == "stacks init" ? "\nhelp of " + n + "\n" : "help of " + n;
        m->SynopsisText = "synopsis of " + n;
        // The two parents ask for their help; the others return 7, which differs from the 0, 1 and
        // 127 that the framework itself gives.
        m->RunResult = (n == "stacks" || n == "modules") ? kRunResultHelp : 7;
        made[n] = m;
        return base::Result<CommandPtr>{m, {}};
      };
    }
    return c;
  }
};

// Covers word boundaries above all: "stacksx stacks" has the key "stacks" as a prefix, yet the
// next character is "x", so the word "stacksx" is kept although no such command exists. A blank
// inside one argument, or a leading "--", leaves the subcommand empty, while an empty argument is
// skipped.
TEST(CLI, ChoosesTheLongestNestedName) {
  struct Case {
    std::vector<std::string> args;
    std::string sub;
    std::vector<std::string> rest;
  } cases[] = {
      {{"stacks", "prepare", "-config-file", "f"}, "stacks prepare", {"-config-file", "f"}},
      {{"stacks", "preparex"}, "stacks", {"preparex"}},
      {{"stacks"}, "stacks", {}},
      {{"-x", "prepare"}, "prepare", {}},
      {{"stacks prepare", "x"}, "", {}},
      {{"stacksx", "stacks"}, "stacksx", {"stacks"}},
      {{"--", "prepare"}, "", {}},
      {{"", "prepare", "a"}, "prepare", {"a"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    CLI cli = f.Make(c.args);
    EXPECT_EQ(cli.Subcommand(), c.sub);
    EXPECT_EQ(cli.SubcommandArgs(), c.rest) << c.sub;
  }
}

// Help that was asked for goes to the help stream with status 0; help shown because of a mistake,
// or because a command returned kRunResultHelp, goes to the error stream with status 1 or 127. The
// checks on both streams also prove that nothing lands in the wrong one.
TEST(CLI, RunStatusesAndOutputs) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string help, err;
  } cases[] = {
      {{}, 127, "", "HELP: execute modules prepare stacks version\n"},
      {{"-h"}, 0, "HELP: execute modules prepare stacks version\n", ""},
      {{"--", "-h"}, 127, "", "HELP: execute modules prepare stacks version\n"},
      {{"prepare", "-h"}, 0, "help of prepare\n", ""},
      {{"prepare", "a"}, 7, "", ""},
      {{"-x", "prepare"},
       1,
       "",
       "Invalid flags before the subcommand. If these flags are for\nthe subcommand, please put them after the "
       "subcommand.\n\nhelp of prepare\n"},
      {{"modules"}, 1, "", "help of modules\n\nSubcommands:\n    create    synopsis of modules create\n"},
      {{"stacks", "-h"},
       0,
       "help of stacks\n\nSubcommands:\n    delete     synopsis of stacks delete\n    execute    synopsis of stacks "
       "execute\n    init       synopsis of stacks init\n    prepare    synopsis of stacks prepare\n",
       ""},
      {{"nosuch"}, 127, "", "HELP: execute modules prepare stacks version\n"},
      // The template's line feed comes after the help, whatever the help ends with.
      {{"stacks", "init", "-h"}, 0, "\nhelp of stacks init\n\n", ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    CLI cli = f.Make(c.args);
    auto [status, err] = cli.Run();
    EXPECT_FALSE(err);
    EXPECT_EQ(status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(f.help.str(), c.help) << testing::PrintToString(c.args);
    EXPECT_EQ(f.err.str(), c.err) << testing::PrintToString(c.args);
  }
}

TEST(CLI, PassesArgumentsAndFillsMissingParents) {
  Fixture f;
  // The "-h" stands behind "--", so it is an ordinary argument and the command runs.
  CLI cli = f.Make({"prepare", "-x", "--", "-h"});
  EXPECT_EQ(cli.Run().value, 7);
  EXPECT_EQ(f.made["prepare"]->RunArgs, (std::vector<std::string>{"-x", "--", "-h"}));

  CLI only_child;
  std::ostringstream out;
  only_child.HelpWriter = &out;
  only_child.Args = {"a"};
  only_child.Commands["a b c"] = [] { return base::Result<CommandPtr>{std::make_shared<MockCommand>(), {}}; };
  EXPECT_EQ(only_child.Run().value, 1);
  // With ErrorWriter unset, the help falls back to HelpWriter. The 64 characters are the 63 of the
  // sentence and its line feed; the subcommand list follows.
  EXPECT_EQ(out.str().substr(0, 64), "This command is accessed by using one of the subcommands below.\n");
}

TEST(CLI, FactoryErrorIsReturned) {
  CLI c;
  std::ostringstream out;
  c.HelpWriter = &out;
  c.Args = {"x"};
  // The null command is never used, because Run looks at the error first.
  c.Commands["x"] = [] { return base::Result<CommandPtr>{nullptr, base::Error::New("boom")}; };
  auto [status, err] = c.Run();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.Message(), "boom");
}

// A line ending in a letter leaves its last word open as a filter: "st" keeps "stacks". A trailing
// blank closes the word, so "stacks " descends and lists its children. Flags are offered only once
// the open word starts with "-", which is why the last row lists commands alone.
TEST(Completion, AnswersFromTheCommandTree) {
  struct Case {
    std::string line, want;
  } cases[] = {
      {"zn-migrate st", "stacks\n"},
      {"zn-migrate stacks ", "delete\nexecute\ninit\nprepare\n"},
      {"zn-migrate modules c", "create\n"},
      {"zn-migrate -", "-help\n-install-autocomplete\n-uninstall-autocomplete\n-version\n"},
      {"zn-migrate ", "execute\nmodules\nprepare\nstacks\nversion\n"},
  };
  for (const auto& c : cases) {
    Fixture f;
    // "whatever" names no command and would end with 127, so status 0 shows that completion is
    // answered before the arguments matter.
    CLI cli = f.Make({"whatever"});
    cli.Autocomplete = true;
    cli.AutocompleteInstall = "install-autocomplete";
    cli.AutocompleteUninstall = "uninstall-autocomplete";
    cli.CompLine = &c.line;
    auto [status, err] = cli.Run();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(f.comp.str(), c.want) << c.line;
    EXPECT_TRUE(f.made.empty()) << "a completion runs no command";
  }
}

TEST(Completion, RefusesBothFlagsAndAnEmptyName) {
  Fixture f;
  // One flag has a single dash and the other two; both spellings are recognised.
  CLI cli = f.Make({"-install-autocomplete", "--uninstall-autocomplete"});
  cli.Autocomplete = true;
  cli.AutocompleteInstall = "install-autocomplete";
  cli.AutocompleteUninstall = "uninstall-autocomplete";
  std::string none;
  // Pointing at an empty line means that no completion is pending and keeps a COMP_LINE in the
  // environment from being read.
  cli.CompLine = &none;
  auto [status, err] = cli.Run();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.Message(), "Either the autocomplete install or uninstall flag may be specified, but not both.");
}

class HomeDir : public testing::Test {
 protected:
  void SetUp() override {
    // getenv gives null for an unset variable, from which no string may be built.
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    // With this variable set, the configuration directory would lie outside the scratch home, and
    // the fish hook with it.
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
  }
  // A file that is missing reads as empty text.
  std::string Read(const std::string& rel) {
    std::ifstream in(home_ + "/" + rel);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Replaces whatever the file held before.
  void Touch(const std::string& rel, const std::string& text = "") { std::ofstream(home_ + "/" + rel) << text; }
  // Must be declared before home_, since members are initialised in order and home_ takes its path
  // from here.
  base::ScratchDir scratch_;
  std::string home_ = scratch_.path(), old_home_;
};

TEST_F(HomeDir, InstallsAndRemovesHooks) {
  auto inst = NewShellInstaller();
  // The home is still empty: without a start-up file or a fish directory there is no shell to
  // serve.
  EXPECT_EQ(inst->Install("zn-migrate").Message(), "Did not find any shells to install");

  Touch(".bashrc", "export A=1");
  Touch(".zshrc");
  std::filesystem::create_directories(home_ + "/.config/fish");
  ASSERT_FALSE(inst->Install("zn-migrate"));
  const std::string bash = Read(".bashrc");
  // The 11 characters are the 10 of the old line and the line feed that had to be added before the
  // hook could follow.
  EXPECT_EQ(bash.substr(0, 11), "export A=1\n");
  EXPECT_NE(bash.find("complete -C /"), std::string::npos);
  const std::string zsh = Read(".zshrc");
  // The file was empty, so the bashcompinit line must stand at position 0 with the hook directly
  // after it.
  EXPECT_EQ(zsh.find("autoload -U +X bashcompinit && bashcompinit\ncomplete -o nospace -C "), 0u);
  EXPECT_TRUE(std::filesystem::exists(home_ + "/.config/fish/completions/zn-migrate.fish"));

  // Each of the three shells refuses a second installation, and the refusals come back joined in
  // one error.
  base::Error again = inst->Install("zn-migrate");
  EXPECT_EQ(again.Message().substr(0, 21), "3 errors occurred:\n\t*");
  EXPECT_NE(again.Message().find("already installed in " + home_ + "/.zshrc"), std::string::npos);
  EXPECT_NE(again.Message().find("already installed at "), std::string::npos);
  // The bashcompinit line is added only once.
  EXPECT_EQ(Read(".zshrc"), zsh);

  ASSERT_FALSE(inst->Uninstall("zn-migrate"));
  // As it was: its last line had no line end.
  EXPECT_EQ(Read(".bashrc"), "export A=1");
  EXPECT_FALSE(std::filesystem::exists(home_ + "/.config/fish/completions/zn-migrate.fish"));
  base::Error gone = inst->Uninstall("zn-migrate");
  EXPECT_NE(gone.Message().find("does not installed in " + home_ + "/.bashrc"), std::string::npos);
}

TEST_F(HomeDir, StartupFilesAreOnlyReplacedWhenRegular) {
  // .bashrc a FIFO (reading it would wait forever) and, as root can make
  // one, a device node: each stays what it is, with an error for that
  // shell, and zsh is still served.
  auto inst = NewShellInstaller();
  ASSERT_EQ(mkfifo((home_ + "/fifo").c_str(), 0644), 0);
  std::vector<std::string> targets = {home_ + "/fifo"};
  if (geteuid() == 0 && mknod((home_ + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    targets.push_back(home_ + "/null");
  }
  for (const auto& target : targets) {
    // Removes only the link left by the previous round, not its target.
    std::filesystem::remove(home_ + "/.bashrc");
    std::filesystem::create_symlink(target, home_ + "/.bashrc");
    Touch(".zshrc", "export Z=1\n");
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    base::Error err = inst->Install("zn-migrate");
    // Exactly one error means that bash failed and zsh did not.
    EXPECT_NE(err.Message().find("1 error occurred:"), std::string::npos) << err.Message();
    EXPECT_NE(err.Message().find("not a regular file"), std::string::npos) << err.Message();
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    // st_mode includes the file type, so a FIFO or device replaced by a regular file would show
    // here.
    EXPECT_EQ(after.st_mode, before.st_mode) << target;
    EXPECT_EQ(after.st_rdev, before.st_rdev) << target;
    EXPECT_TRUE(std::filesystem::is_symlink(home_ + "/.bashrc"));
    EXPECT_NE(Read(".zshrc").find("complete -o nospace -C "), std::string::npos);
    // Uninstall leaves .zshrc as it was before, the bashcompinit line
    // that install added included.
    EXPECT_TRUE(inst->Uninstall("zn-migrate"));
    EXPECT_EQ(Read(".zshrc"), "export Z=1\n");
  }
}

TEST_F(HomeDir, ReplacementKeepsTheFileAsItWas) {
  auto inst = NewShellInstaller();
  Touch(".bashrc", "a\n");
  ASSERT_EQ(chmod((home_ + "/.bashrc").c_str(), 0640), 0);
  ASSERT_FALSE(inst->Install("zn-migrate"));
  struct stat st {};
  ASSERT_EQ(stat((home_ + "/.bashrc").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which the replacement has to
  // carry over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A line the user added later without a line end keeps lacking one.
  Touch(".bashrc", Read(".bashrc") + "b");
  ASSERT_FALSE(inst->Uninstall("zn-migrate"));
  // The hook now stood in the middle, so only its own line goes and both neighbours keep their
  // bytes.
  EXPECT_EQ(Read(".bashrc"), "a\nb");
  // A read-only file is not replaced.
  ASSERT_EQ(chmod((home_ + "/.bashrc").c_str(), 0444), 0);
  EXPECT_TRUE(inst->Install("zn-migrate"));
  EXPECT_EQ(Read(".bashrc"), "a\nb");
  // No temporary copy is left anywhere.
  for (const auto& e : std::filesystem::directory_iterator(home_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace cli
