#include "commands/common/outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmdcommon {
namespace {

// What the sweep takes for an output: the listed names and their backups,
// nothing that only shares a prefix with them.
TEST(OutputsTest, TheSweepKnowsTheListedOutputsAndTheirBackups) {
  const Outputs t({OutputFolder("configs", Backups::kNumbered), OutputFolder("gen"), OutputFile(".gitignore"),
                   OutputFile("configs/sub/main.zn"), OutputFile("stack.ozm", Backups::kBak)});
  struct Case {
    const char* dir;
    const char* name;
    bool folder, file;
  };
  const std::vector<Case> cases = {
      {".", "configs", true, false},
      {".", "configs-1", true, false},
      {".", "configs-12", true, false},
      {".", "configs-", false, false},
      {".", "configs-1a", false, false},
      {".", "configsx", false, false},
      {".", "gen", true, false},
      {".", "gen-1", false, false},
      {".", ".gitignore", false, true},
      {"configs/sub", "main.zn", false, true},
      {"configs", "main.zn", false, false},
      {".", "stack.ozm", false, true},
      {".", "stack.ozm.bak", false, true},
      {".", "stack.ozm.bak.3", false, true},
      {".", "stack.ozm.bak.", false, false},
      {".", "stack.ozm.bakx", false, false},
      {".", "stack.ozm.1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + "/" + c.name);
    EXPECT_EQ(t.IsFolder(c.name), c.folder && std::string(c.dir) == ".");
    EXPECT_EQ(t.IsFile(c.dir, c.name), c.file);
  }
  EXPECT_EQ(t.FileDirs(), (std::vector<std::string>{".", "configs/sub"}));
  // The writers' backup names are the ones the sweep knows.
  for (int n : {0, 1, 7}) {
    EXPECT_TRUE(t.IsFolder(t.Backup("configs", n).Path())) << n;
    EXPECT_TRUE(t.IsFile(".", t.Backup("stack.ozm", n).Path())) << n;
  }
  EXPECT_EQ(t.Backup("configs", 0).Path(), "configs-1");
  EXPECT_EQ(t.Backup("stack.ozm", 0).Path(), "stack.ozm.bak");
  EXPECT_EQ(t.Backup("stack.ozm", 2).Path(), "stack.ozm.bak.2");
  EXPECT_EQ(t.File("./configs/sub/main.zn").Path(), "configs/sub/main.zn");
}

// A writer that names an output the table does not list would leave a
// leftover no sweep removes: a programming error, found by its first test.
TEST(OutputsTest, WritingAnUnlistedOutputIsAProgrammingError) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const Outputs t({OutputFolder("gen"), OutputFile("cfg")});
  EXPECT_EXIT((void)t.Folder("other"), ::testing::ExitedWithCode(2), "other is not in its command's table");
  EXPECT_EXIT((void)t.File("gen"), ::testing::ExitedWithCode(2), "gen is not in its command's table");
  EXPECT_EXIT((void)t.Backup("cfg", 0), ::testing::ExitedWithCode(2), "keeps no backups");
  // A file inside a listed folder written in place is an output of its own:
  // only a folder being written whole hands out paths inside it.
  EXPECT_EXIT((void)t.Folder("gen").Inside("f"), ::testing::ExitedWithCode(2),
              "gen is not an output folder being written whole");
}

// A table made while another lives is a writer's own, whose outputs the
// sweep never reads: a programming error as it is made, whatever it lists.
// Once the first has ended another can be made (each test makes its own).
TEST(OutputsTest, ASecondLiveTableIsAProgrammingError) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  {
    const Outputs command({OutputFolder("gen"), OutputFile("cfg")});
    EXPECT_EXIT((void)Outputs({OutputFolder("own")}), ::testing::ExitedWithCode(2), "a second table of outputs");
    EXPECT_EXIT((void)Outputs({OutputFile("gen")}), ::testing::ExitedWithCode(2), "a second table of outputs");
    EXPECT_EXIT((void)Outputs({}), ::testing::ExitedWithCode(2), "a second table of outputs");
    EXPECT_EQ(command.Folder("gen").Path(), "gen");
  }
  const Outputs next({OutputFolder("own")});
  EXPECT_EQ(next.Folder("own").Path(), "own");
}

}  // namespace
}  // namespace cmdcommon
