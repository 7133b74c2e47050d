/*
 * Turns stored rows of cells into boxed text, and builds the commands' lists and closing summaries
 * on top of that. Render works in passes: cells become spans, spans fix the column widths, and
 * widths and span boundaries decide the rules and padding. Printer keeps one TableWriter for all
 * its tables, so each print method clears it, fills it and then renders to the stream. Clear
 * leaves column settings and row lines alone, so those carry over to the next table. Summary
 * headings go to the Ui passed in, not to that stream.
 */
#include "util/ui/table.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "cli_errors/cli_errors.h"
#include "constants/constants.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/core/unicode.h"
#include "libs/base/core/utf8.h"

namespace ui {
namespace {

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> out;
  for (std::string_view line : base::Split(s, '\n')) out.emplace_back(line);
  return out;
}

size_t Width(std::string_view s) { return base::DisplayWidth(s); }

std::string Repeat(const char* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A cell of a laid-out row: the text and how many columns it spans.
struct Span {
  std::vector<std::string> lines;
  size_t first = 0, count = 1;
};

// Lays one row over ncols columns, filling a short row with empty cells. With merge, a cell equal
// to the one before it extends that span: {"a", "a", "b"} gives a span of 2 at column 0 and one of
// 1 at column 2.
std::vector<Span> Spans(const std::vector<std::string>& cells, size_t ncols, bool merge) {
  std::vector<Span> out;
  for (size_t c = 0; c < ncols; ++c) {
    const std::string text = c < cells.size() ? cells[c] : "";
    // The filler cells past the row's end are never merged, so a short row keeps its column lines
    // even after an empty last cell.
    if (merge && !out.empty() && c < cells.size() && cells[out.back().first] == text) {
      out.back().count++;
      continue;
    }
    out.push_back({SplitLines(text), c, 1});
  }
  return out;
}

// Column boundaries (indices 1..ncols-1) a row of spans draws a line at.
std::vector<bool> Boundaries(const std::vector<Span>& spans, size_t ncols) {
  std::vector<bool> b(ncols + 1, false);
  for (const auto& s : spans) b[s.first] = true;
  b[ncols] = true;
  return b;
}

}  // namespace

void TableWriter::Clear() {
  has_header_ = false;
  header_ = {};
  rows_.clear();
}

void TableWriter::SetHeader(std::vector<std::string> header, bool merge) {
  has_header_ = true;
  header_ = {std::move(header), merge};
}

void TableWriter::AddRow(std::vector<std::string> row, bool merge) { rows_.push_back({std::move(row), merge}); }

std::string TableWriter::Render() const {
  size_t ncols = has_header_ ? header_.cells.size() : 0;
  for (const auto& r : rows_) ncols = std::max(ncols, r.cells.size());
  std::vector<std::vector<Span>> laid;
  std::vector<const Row*> sources;
  if (has_header_) {
    Row h = header_;
    for (auto& c : h.cells) c = base::TitleCase(c);
    laid.push_back(Spans(h.cells, ncols, h.merge));
  }
  for (const auto& r : rows_) laid.push_back(Spans(r.cells, ncols, r.merge));

  // Column widths from single-column cells, then widened for spans.
  std::vector<size_t> width(ncols, 0);
  for (const auto& row : laid) {
    for (const auto& s : row) {
      if (s.count != 1) continue;
      for (const auto& l : s.lines) width[s.first] = std::max(width[s.first], Width(l));
    }
  }
  for (const auto& row : laid) {
    for (const auto& s : row) {
      if (s.count == 1) continue;
      // Each boundary a span covers gives its text three more columns, the " │ " that is not
      // drawn. Two columns of width 1 hold 5; a text of 9 adds the missing 4 to the last one,
      // making it 5.
      size_t have = 3 * (s.count - 1);
      for (size_t c = s.first; c < s.first + s.count; ++c) have += width[c];
      size_t need = 0;
      for (const auto& l : s.lines) need = std::max(need, Width(l));
      if (need > have) width[s.first + s.count - 1] += need - have;
    }
  }

  // Draws one horizontal rule. Between columns the character depends on whether the row above (up)
  // and the row below (down) have a boundary there; where neither has, the stroke runs through.
  auto line = [&](const char* left, const char* mid_both, const char* mid_up, const char* mid_down, const char* right,
                  const std::vector<bool>& up, const std::vector<bool>& down) {
    std::string out = left;
    for (size_t c = 0; c < ncols; ++c) {
      if (c > 0) {
        const bool u = up[c], d = down[c];
        out += u && d ? mid_both : (u ? mid_up : (d ? mid_down : "─"));
      }
      out += Repeat("─", width[c] + 2);
    }
    return out + right + "\n";
  };
  std::vector<bool> none(ncols + 1, false);

  std::string out;
  // Must come before laid.front(), as laid is empty when there is neither a header nor a row.
  if (ncols == 0) {
    return "┌┐\n└┘\n";
  }
  out += line("┌", "┬", "┴", "┬", "┐", none, Boundaries(laid.front(), ncols));
  for (size_t r = 0; r < laid.size(); ++r) {
    const auto& row = laid[r];
    const bool is_header = has_header_ && r == 0;
    size_t height = 1;
    for (const auto& s : row) height = std::max(height, s.lines.size());
    for (size_t i = 0; i < height; ++i) {
      std::string text = "│";
      for (const auto& s : row) {
        size_t w = 3 * (s.count - 1);
        for (size_t c = s.first; c < s.first + s.count; ++c) w += width[c];
        // A merged cell takes the settings of its first column, and columns without settings are
        // left-aligned at the top. Header cells follow the same settings.
        const Column col = s.first < columns_.size() ? columns_[s.first] : Column{};
        // The offset rounds down: a one-line cell in a row four lines high gets (4 - 1) / 2 = 1
        // and shows on the second line.
        const size_t top = col.vertical_center ? (height - s.lines.size()) / 2 : 0;
        // i >= top is tested first because i - top is unsigned and would wrap.
        std::string cell = (i >= top && i - top < s.lines.size()) ? s.lines[i - top] : "";
        const size_t pad = w - std::min(w, Width(cell));
        size_t before = col.align == Align::kCenter ? pad / 2 : 0;
        // Bold is added after the padding is worked out, so the escape bytes do not count as
        // columns.
        std::string shown = (is_header && bold_header_ && !cell.empty()) ? Colorize(cell, UiColor{1, false}) : cell;
        text += " " + std::string(before, ' ') + shown + std::string(pad - before, ' ') + " │";
      }
      out += text + "\n";
    }
    if (r + 1 < laid.size() && (is_header || row_lines_)) {
      out += line("├", "┼", "┴", "┬", "┤", Boundaries(row, ncols), Boundaries(laid[r + 1], ncols));
    }
  }
  out += line("└", "┴", "┴", "┬", "┘", Boundaries(laid.back(), ncols), none);
  return out;
}

std::string CenterTitle(std::string_view title, size_t width) {
  std::string t(title);
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  const size_t w = Width(t);
  if (w >= width) return t;
  const size_t missing = width - w;
  const size_t after = missing / 2;
  return std::string(missing - after, ' ') + t + std::string(after, ' ');
}

// Walks each line grapheme by grapheme, so a break does not split a character; one two columns
// wide that does not fit moves whole to the next line. Existing line feeds restart the count at
// column 0, and width 0 only expands tabs.
std::string HardWrap(std::string_view text, size_t width) {
  std::string expanded;
  for (char c : text) {
    if (c == '\t') expanded += "    ";
    else expanded += c;
  }
  if (width == 0) return expanded;
  std::string out;
  bool first = true;
  for (const auto& l : SplitLines(expanded)) {
    if (!first) out += '\n';
    first = false;
    std::string_view rest = l;
    size_t col = 0;
    while (!rest.empty()) {
      size_t n = base::FirstGraphemeLength(rest);
      std::string_view g = rest.substr(0, n);
      size_t gw = Width(g);
      // col > 0 lets a grapheme wider than the whole width stand alone instead of putting an empty
      // line before it.
      if (col + gw > width && col > 0) {
        out += '\n';
        col = 0;
      }
      out += g;
      col += gw;
      rest.remove_prefix(n);
    }
  }
  return out;
}

namespace {

class Printer : public TablePrinter {
 public:
  explicit Printer(std::ostream* out) : out_(out ? out : &std::cout) {}

  void PrintListAsTable(const std::vector<std::string>& items, const std::string& title, size_t width) override {
    t_.Clear();
    if (!title.empty()) t_.SetHeader({CenterTitle(title, width)});
    for (const auto& i : items) t_.AddRow({i});
    Render();
  }

  void PrintListAsTableWithMultipleCols(const std::vector<std::vector<std::string>>& rows,
                                        const std::vector<std::string>& header) override {
    t_.Clear();
    // An empty header is not passed on: SetHeader would mark it as present and Render would draw a
    // blank header row.
    if (!header.empty()) t_.SetHeader(header);
    for (const auto& r : rows) t_.AddRow(r);
    Render();
  }

  void PrintMigrationSummary(const entities::MigrationSummary& s, Ui& terminal) override {
    terminal.Output("\n\nMigration Summary");
    t_.Clear();
    std::vector<std::string> urls;
    size_t longest = 0;
    for (const auto& [project, list] : s.WorkSpaceURLs) {
      for (const auto& u : list) {
        urls.push_back(u);
        longest = std::max(longest, Width(u));
      }
    }
    // 29 is the width of "Number of Directories Skipped", the longest label, so the title is
    // centred over its column.
    t_.SetHeader({CenterTitle("Metric", 29), CenterTitle("Count", 5)});
    t_.AddRow({"Number of Projects Migrated", std::to_string(s.ProjectIds.size())});
    t_.AddRow({"Number of Directories Skipped", std::to_string(s.DirectoriesSkipped)});
    t_.AddRow({"Number of New Workspaces", std::to_string(urls.size())});
    t_.AddRow({"Number of Variables Migrated", std::to_string(s.VariablesMigrated)});
    // Has to come before the lists below, which clear the shared writer.
    Render();
    if (!urls.empty()) PrintListAsTable(urls, "Workspace URLs", longest);
    if (!s.LinkOfPr.empty()) PrintListAsTable({s.LinkOfPr}, "Pull Request Link", Width(s.LinkOfPr));
  }

  void PrintStackMigrationSummary(const entities::StackMigrationSummary& s, Ui& terminal) override {
    terminal.Output("\n\nMigration Summary");
    t_.Clear();
    t_.SetHeader({"Item", "URL"});
    t_.AddRow({"Project", s.ProjectURL});
    t_.AddRow({"Stack", s.StackURL});
    Render();
  }

  void PrintZnDirectoriesWithErrors(const std::map<std::string, std::shared_ptr<entities::ZncConfigErrorData>>& errors,
                                    const std::vector<std::string>& header) override {
    t_.Clear();
    // Stays on for the printer's later tables, as Clear does not reset it; the columns set below
    // stay too.
    t_.SetRowLines(true);
    t_.SetHeader(header, true);
    size_t n = 0;
    for (const auto& [dir, data] : errors) {
      // Null data gives three empty cells, which the merge turns into one span.
      const std::string kind = data ? data->ErrType.Text() : "";
      const std::string details = data ? data->ErrDetails : "";
      const std::string remedy = !data                  ? std::string()
                                 : data->Remedy.empty() ? cli_errors::Remedy(data->ErrType)
                                                        : data->Remedy;
      t_.AddRow({std::to_string(++n), dir, kind, HardWrap(details, 100), HardWrap(remedy, 60)}, true);
    }
    using A = TableWriter::Align;
    t_.SetColumns({{A::kCenter, true}, {A::kCenter, true}, {A::kCenter, true}, {A::kLeft, true}, {A::kLeft, true}});
    Render();
  }

  void PrintVarsetCreationSummary(const entities::VarsetCreationSummary& s, Ui& terminal) override {
    terminal.Output("\n\nVariable Set Creation Summary");
    t_.Clear();
    for (const auto& [deployment, id] : s.DeploymentToVarsetIDMap) {
      // The deployment is a name from the user's file, of any length.
      t_.AddRow({base::Bounded(deployment),
                 base::Sprintf("https://%s/app/%s/settings/varsets/%s", constants::kDefaultHostname, s.OrgName, id)});
    }
    // The header may follow the rows: it is stored apart from them and Render puts it first.
    t_.SetHeader({"Stack Deployement (to be linked on)", "Variable Set URL"});
    Render();
  }

  TableWriter& Writer() { return t_; }

 private:
  void Render() {
    *out_ << t_.Render();
    out_->flush();
  }
  std::ostream* out_;
  TableWriter t_;
};

}  // namespace

// The stream is not owned and must outlive the printer.
std::shared_ptr<TablePrinter> NewTablePrinter(std::ostream* out) { return std::make_shared<Printer>(out); }

}  // namespace ui
