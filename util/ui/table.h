// Boxed text tables on standard output, and the closing summaries of the
// commands drawn with them.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "entities/entities.h"
#include "util/ui/ui.h"

namespace ui {

// A light-box table renderer: a border, lines between columns and under the
// header, optional lines between rows, title-case headers (bold while colour
// output is on, see ColorEnabled), equal neighbouring cells of a row merged
// on request, per-column alignment.
class TableWriter {
 public:
  enum class Align { kLeft, kCenter };
  struct Column {
    Align align = Align::kLeft;
    bool vertical_center = false;
  };

  void Clear();
  void SetHeader(std::vector<std::string> header, bool merge = false);
  void AddRow(std::vector<std::string> row, bool merge = false);
  void SetColumns(std::vector<Column> columns) { columns_ = std::move(columns); }
  void SetRowLines(bool on) { row_lines_ = on; }
  // Turns off bold headers (tests that compare plain text).
  void SetBoldHeader(bool on) { bold_header_ = on; }
  std::string Render() const;

 private:
  struct Row {
    std::vector<std::string> cells;
    bool merge = false;
  };
  bool has_header_ = false;
  Row header_;
  std::vector<Row> rows_;
  std::vector<Column> columns_;
  bool row_lines_ = false;
  bool bold_header_ = true;
};

// `title` trimmed and centred in `width`: half the missing width (rounded
// down) after it, the rest before it.
std::string CenterTitle(std::string_view title, size_t width);
// Each tab as four spaces; lines longer than `width` display columns broken
// after exactly `width` columns.
std::string HardWrap(std::string_view text, size_t width);

class TablePrinter {
 public:
  virtual ~TablePrinter() = default;
  virtual void PrintListAsTable(const std::vector<std::string>& items, const std::string& title, size_t width) = 0;
  virtual void PrintListAsTableWithMultipleCols(const std::vector<std::vector<std::string>>& rows,
                                                const std::vector<std::string>& header) = 0;
  virtual void PrintMigrationSummary(const entities::MigrationSummary& summary, Ui& terminal) = 0;
  virtual void PrintStackMigrationSummary(const entities::StackMigrationSummary& summary, Ui& terminal) = 0;
  virtual void PrintZnDirectoriesWithErrors(
      const std::map<std::string, std::shared_ptr<entities::ZncConfigErrorData>>& errors,
      const std::vector<std::string>& header) = 0;
  virtual void PrintVarsetCreationSummary(const entities::VarsetCreationSummary& summary, Ui& terminal) = 0;
};

// A printer writing to `out` (standard output when null).
std::shared_ptr<TablePrinter> NewTablePrinter(std::ostream* out = nullptr);

}  // namespace ui
