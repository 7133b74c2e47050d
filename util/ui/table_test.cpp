/*
 * Compares rendered tables with expected text, drawing into a string stream and recording the
 * headings that go to the Ui. Colour is a process-wide switch, so the tests that depend on it set
 * it themselves, while the others strip the sequences with Plain or turn bold headers off. The
 * last cases cover merging, wrapping and title centring without a printer.
 */
#include "util/ui/table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "libs/base/core/text.h"
#include "util/ui/testing/recording_ui.h"

namespace ui {
namespace {

// Drops the bold sequences so that goldens stay readable.
std::string Plain(std::string s) {
  // These are the two sequences Colorize puts around a bold header; with colour off nothing
  // matches and the text passes unchanged.
  for (const char* seq : {"\033[1m", "\033[0m"}) {
    for (size_t p; (p = s.find(seq)) != std::string::npos;) s.erase(p, std::string(seq).size());
  }
  return s;
}

TEST(TablePrinter, Lists) {
  struct Case {
    std::vector<std::string> items;
    std::string title;
    // Only centres the title: "t" in 4 columns lacks 3, so 1 blank goes after it and 2 before.
    size_t width;
    std::string want;
  } cases[] = {
      {{"a", "bbbb"}, "t", 4, "┌──────┐\n│   T  │\n├──────┤\n│ a    │\n│ bbbb │\n└──────┘\n"},
      {{"x"}, "", 0, "┌───┐\n│ x │\n└───┘\n"},
      {{}, "", 0, "┌┐\n└┘\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    NewTablePrinter(&out)->PrintListAsTable(c.items, c.title, c.width);
    EXPECT_EQ(Plain(out.str()), c.want);
  }
}

TEST(TablePrinter, MigrationSummary) {
  std::ostringstream out;
  testing::RecordingUi term;
  entities::MigrationSummary s;
  s.ProjectIds = {"p1"};
  s.DirectoriesSkipped = 2;
  s.VariablesMigrated = 3;
  // The title "Workspace URLs" has 14 columns and this URL 12, so CenterTitle adds no blanks and
  // the header sets the column width.
  s.WorkSpaceURLs["p"] = {"https://h/w1"};
  // Forced on because the default depends on the standard output, and the check for bold below
  // needs the sequences.
  SetColorEnabled(true);
  NewTablePrinter(&out)->PrintMigrationSummary(s, term);
  EXPECT_EQ(term.Text(), "\n\nMigration Summary\n");
  EXPECT_EQ(Plain(out.str()),
            "┌───────────────────────────────┬───────┐\n"
            "│             Metric            │ Count │\n"
            "├───────────────────────────────┼───────┤\n"
            "│ Number of Projects Migrated   │ 1     │\n"
            "│ Number of Directories Skipped │ 2     │\n"
            "│ Number of New Workspaces      │ 1     │\n"
            "│ Number of Variables Migrated  │ 3     │\n"
            "└───────────────────────────────┴───────┘\n"
            "┌────────────────┐\n"
            "│ Workspace URLs │\n"
            "├────────────────┤\n"
            "│ https://h/w1   │\n"
            "└────────────────┘\n");
  // Headers are bold, and no line has trailing blanks.
  EXPECT_NE(out.str().find("\033[1m"), std::string::npos);
  std::istringstream lines(out.str());
  for (std::string l; std::getline(lines, l);) EXPECT_NE(l.back(), ' ');
}

// What goes to a file (colour output off) holds no escape sequence at all.
TEST(TablePrinter, NoEscapesWhileColourIsOff) {
  SetColorEnabled(false);
  std::ostringstream out;
  auto p = NewTablePrinter(&out);
  p->PrintListAsTableWithMultipleCols({{"a", "b"}}, {"item", "url"});
  p->PrintListAsTable({"x"}, "title", 5);
  EXPECT_EQ(out.str().find('\033'), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("│ Item │ Url │"), std::string::npos) << out.str();
}

TEST(TablePrinter, DirectoriesWithErrorsWrapAndCentre) {
  std::ostringstream out;
  auto p = NewTablePrinter(&out);
  std::map<std::string, std::shared_ptr<entities::ZncConfigErrorData>> errs;
  errs["dir"] = std::make_shared<entities::ZncConfigErrorData>(
      entities::ZncConfigErrorData{cli_errors::ZncConfigError("kind-without-remedy"), std::string(105, 'd')});
  p->PrintZnDirectoriesWithErrors(errs, {"No", "Dir", "Kind", "Details", "Remedy"});
  // With two lines of details, a one-line cell gets the offset (2 - 1) / 2 = 0 and so shows on the
  // first line; "1" in the two-column "No" column gets its odd blank after it.
  const std::string got = Plain(out.str());
  // The 105 columns of details wrap at 100; the one-line cells sit in the middle.
  EXPECT_NE(got.find("│ 1  │ dir │ kind-without-remedy │ " + std::string(100, 'd') + " │        │"), std::string::npos)
      << got;
  EXPECT_NE(got.find("│    │     │                     │ ddddd"), std::string::npos) << got;

  // Later tables of the printer keep the lines between rows.
  out.str("");
  // Clear drops only the header and the rows, so the setting made by the first call still holds;
  // the empty header draws no header row.
  p->PrintListAsTableWithMultipleCols({{"a"}, {"b"}}, {});
  EXPECT_EQ(Plain(out.str()), "┌───┐\n│ a │\n├───┤\n│ b │\n└───┘\n");
}

// A deployment name of any length takes a bounded cell: every line of the
// table stays a few hundred columns wide.
TEST(TablePrinter, VarsetSummaryCutsLongDeployments) {
  std::ostringstream out;
  testing::RecordingUi term;
  entities::VarsetCreationSummary s;
  s.OrgName = "acme";
  // 1 << 20 is 1048576 bytes, the count the cut note must report.
  s.DeploymentToVarsetIDMap = {{"live", "varset-1"}, {std::string(1 << 20, 'n'), "varset-2"}};
  NewTablePrinter(&out)->PrintVarsetCreationSummary(s, term);
  const std::string got = Plain(out.str());
  EXPECT_NE(got.find("│ live "), std::string::npos) << got;
  EXPECT_NE(got.find("│ " + std::string(base::kEchoLimit, 'n') + "...[cut, 1048576 bytes in all] │"),
            std::string::npos);
  EXPECT_NE(got.find("/app/acme/settings/varsets/varset-2 │"), std::string::npos);
  std::istringstream lines(got);
  for (std::string l; std::getline(lines, l);) EXPECT_LT(l.size(), 2048u);  // rules take three bytes a column
}

TEST(TableWriter, MergesEqualNeighbours) {
  TableWriter t;
  t.SetBoldHeader(false);
  // Merging is chosen row by row: the two equal header cells become one span while the data row
  // keeps three, so the rule between them has ┬ at the boundary that only the lower row has.
  t.SetHeader({"a", "a", "b"}, true);
  t.AddRow({"1", "2", "3"});
  EXPECT_EQ(t.Render(),
            "┌───────┬───┐\n"
            "│ A     │ B │\n"
            "├───┬───┼───┤\n"
            "│ 1 │ 2 │ 3 │\n"
            "└───┴───┴───┘\n");
}

TEST(HardWrap, Cases) {
  EXPECT_EQ(HardWrap("abcdef", 4), "abcd\nef");
  // The tab makes this "ab    c", seven columns, broken after the fourth.
  EXPECT_EQ(HardWrap("ab\tc", 4), "ab  \n  c");
  EXPECT_EQ(HardWrap("ab\ncd", 4), "ab\ncd");
  EXPECT_EQ(CenterTitle(" x ", 4), "  x ");
  EXPECT_EQ(CenterTitle("long", 2), "long");
}

}  // namespace
}  // namespace ui
