// The canonical layout of native-syntax tokens: two spaces of indentation
// per open bracket level, single spaces by a fixed rule table, and equals
// signs and line-end comments aligned over consecutive lines. Only the
// tokens' SpacesBefore change.
#pragma once

#include <span>
#include <vector>

#include "libs/ozm/v2/ozmwrite/token.h"

namespace ozmwrite {

void format(Tokens& toks);
// format of a list of plain token pointers, as a whole file is written.
void FormatRecords(std::span<Token* const> toks);

// One output line as views of the token list; an empty cell is absent.
struct formatLine {
  std::span<const TokenPtr> lead, assign, comment;
};

std::vector<formatLine> linesForFormat(const Tokens& toks);
void formatIndent(std::vector<formatLine>& lines);
void formatSpaces(std::vector<formatLine>& lines);
void formatCells(std::vector<formatLine>& lines);
bool spaceAfterToken(const Token& subject, const Token& before, const Token& after);

}  // namespace ozmwrite
