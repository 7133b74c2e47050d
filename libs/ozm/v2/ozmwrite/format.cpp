/*
 * Lays out tokens by cutting the list into lines and rewriting only the spaces in front of each
 * token. Every line is split into a lead cell, an optional cell from the equals sign on, and an
 * optional comment at its end, each a view into the caller's list. Indentation comes first, then
 * the spaces inside cells, then alignment, because alignment measures widths that the earlier
 * steps settle. The same templates serve reference lists and plain pointer lists, so both get one
 * layout.
 */
#include "libs/ozm/v2/ozmwrite/format.h"

#include <algorithm>

namespace ozmwrite {

using namespace ozmsyntax;

namespace {

// Stands in for the preceding token at the start of a cell, where spaceAfterToken still needs
// something to look at.
const Token& NilToken() {
  static const Token t{};
  return t;
}

// Net nesting change of one token. Template introducers count as openers and their end as a
// closer, so a template that spans lines is indented like a bracket. Quotes and heredoc markers
// count 0.
int BracketChange(TokenType t) {
  switch (t) {
    case TokenOParen:
    case TokenOBrack:
    case TokenOBrace:
    case TokenTemplateInterp:
    case TokenTemplateControl:
      return 1;
    case TokenCParen:
    case TokenCBrack:
    case TokenCBrace:
    case TokenTemplateSeqEnd:
      return -1;
    default:
      return 0;
  }
}

// A line of a list of plain token pointers: a whole file is formatted as
// such a list, which takes no reference to any token.
struct RecordLine {
  std::span<Token*const> lead, assign, comment;
};

// The steps below serve both kinds of line: `L` is a line whose cells are
// spans of `P`, a token reference or a plain token pointer.
template <class L, class P>
std::vector<L> LinesOf(std::span<const P> all) {
  std::vector<L> lines;
  if (all.empty()) return lines;
  size_t ends = 0;
  for (const auto& t : all) ends += EndsLine(*t) ? 1 : 0;
  // One more line than there are line ends: the last holds what follows the final line end and is
  // empty when nothing does.
  lines.resize(ends + 1);
  size_t li = 0, start = 0, i = 0;
  for (; i < all.size(); i++) {
    // The end-of-file token joins no line, so no later step touches its spaces.
    if (all[i]->Type == TokenEOF) break;
    if (EndsLine(*all[i])) {
      lines[li++].lead = all.subspan(start, i + 1 - start);
      start = i + 1;
    }
  }
  if (li < lines.size()) lines[li].lead = all.subspan(start, i - start);
  for (auto& l : lines) {
    if (l.lead.empty()) continue;
    // A comment alone on its line stays in the lead cell, so it is indented like code and breaks
    // alignment runs instead of joining them.
    if (l.lead.size() > 1 && l.lead.back()->Type == TokenComment) {
      l.comment = l.lead.last(1);
      l.lead = l.lead.first(l.lead.size() - 1);
    }
    // Only the first equals sign after the first token is considered. It starts an assign cell
    // only if the brackets from there to the line's end balance: `a = {}` is split, while `a = [`
    // sums to 1, stays whole and is not aligned with its neighbours.
    for (size_t j = 1; j < l.lead.size(); j++) {
      if (l.lead[j]->Type != TokenEqual) continue;
      int sum = 0;
      for (size_t k = j; k < l.lead.size(); k++) sum += BracketChange(l.lead[k]->Type);
      if (sum == 0) {
        l.assign = l.lead.subspan(j);
        l.lead = l.lead.first(j);
      }
      break;
    }
  }
  return lines;
}

template <class L>
void IndentLines(std::vector<L>& lines) {
  // Each entry is the net number of brackets one line left open, so a line adds one level however
  // many it opens. For `x = [{`, `}, {`, `}]` the first line pushes 2, the second sums to 0 and is
  // indented by 2, and the third takes 2 away and returns to column 0.
  std::vector<int> stack;
  stack.reserve(10);
  for (auto& l : lines) {
    if (l.lead.empty()) continue;
    Token& first = *l.lead.front();
    // A blank line gets no trailing spaces and leaves the depth alone.
    if (first.Type == TokenNewline) {
      first.SpacesBefore = 0;
      continue;
    }
    int sum = 0;
    for (const auto& t : l.lead) {
      sum += BracketChange(t->Type);
      // Brackets after a heredoc opener in the lead cell do not count towards the depth.
      if (t->Type == TokenOHeredoc) break;
    }
    for (const auto& t : l.assign) sum += BracketChange(t->Type);
    if (sum > 0) {
      // The opening line is placed before its own level is pushed, so only the lines after it move
      // in.
      first.SpacesBefore = 2 * static_cast<int>(stack.size());
      stack.push_back(sum);
    } else {
      // Closers may use up several entries or only part of one. After `f([` pushed 2, a line `]`
      // leaves 1 and is still indented, and the line `)` then empties the stack. Surplus closers
      // are ignored, so the depth cannot go below zero.
      for (int n = -sum; n > 0 && !stack.empty();) {
        if (n > stack.back()) {
          n -= stack.back();
          stack.pop_back();
        } else if (n < stack.back()) {
          stack.back() -= n;
          break;
        } else {
          stack.pop_back();
          break;
        }
      }
      // Taken after the pops, so a closing bracket lines up with the line that opened it.
      first.SpacesBefore = 2 * static_cast<int>(stack.size());
    }
  }
}

template <class L>
void SpaceLines(std::vector<L>& lines) {
  auto spaceCell = [](const auto& cell) {
    // Sets the spaces of the token after position i, so the first token of a cell keeps what it
    // has: the indentation, in a lead cell.
    for (size_t i = 0; i + 1 < cell.size(); i++) {
      const Token& before = i == 0 ? NilToken() : *cell[i - 1];
      cell[i + 1]->SpacesBefore = spaceAfterToken(*cell[i], before, *cell[i + 1]) ? 1 : 0;
    }
  };
  for (auto& l : lines) {
    spaceCell(l.lead);
    if (!l.assign.empty()) {
      l.assign.front()->SpacesBefore = 1;
      spaceCell(l.assign);
    }
  }
}

template <class L>
void AlignLines(std::vector<L>& lines) {
  // Aligns one cell over each longest run of lines that have it.
  auto align = [&lines](auto has, auto width, auto target) {
    for (size_t i = 0; i < lines.size();) {
      if (!has(lines[i])) {
        i++;
        continue;
      }
      size_t j = i;
      int w = 0;
      // A run ends at the first line without the cell. With leads `a` and `bbb` the widest is 3,
      // so the equals signs get 3 - 1 + 1 = 3 spaces and 3 - 3 + 1 = 1.
      for (; j < lines.size() && has(lines[j]); j++) w = std::max(w, width(lines[j]));
      for (size_t k = i; k < j; k++) target(lines[k])->SpacesBefore = w - width(lines[k]) + 1;
      i = j;
    }
  };
  align([](const L& l) { return !l.assign.empty(); }, [](const L& l) { return Columns(l.lead); },
        [](const L& l) { return l.assign.front(); });
  // Must follow the equals alignment, since the width in front of a comment includes the padding
  // before the equals sign.
  align([](const L& l) { return !l.comment.empty(); }, [](const L& l) { return Columns(l.lead) + Columns(l.assign); },
        [](const L& l) { return l.comment.front(); });
}

}  // namespace

void format(Tokens& toks) {
  auto lines = linesForFormat(toks);
  formatIndent(lines);
  formatSpaces(lines);
  formatCells(lines);
}

void FormatRecords(std::span<Token* const> toks) {
  auto lines = LinesOf<RecordLine>(toks);
  IndentLines(lines);
  SpaceLines(lines);
  AlignLines(lines);
}

// The lines are views into `toks`, so the list must not grow, shrink or go away while they are in
// use.
std::vector<formatLine> linesForFormat(const Tokens& toks) {
  return LinesOf<formatLine>(std::span<const TokenPtr>(toks.data(), toks.size()));
}

void formatIndent(std::vector<formatLine>& lines) { IndentLines(lines); }

void formatSpaces(std::vector<formatLine>& lines) { SpaceLines(lines); }

void formatCells(std::vector<formatLine>& lines) { AlignLines(lines); }

// The first rule that matches decides, so the order matters: the narrow exceptions stand before
// the general bracket rules at the end, and what no rule catches gets a space.
bool spaceAfterToken(const Token& subject, const Token& before, const Token& after) {
  const TokenType s = subject.Type, a = after.Type;
  auto isOpen = [](TokenType t) { return BracketChange(t) > 0; };
  auto isClose = [](TokenType t) { return BracketChange(t) < 0; };
  if (a == TokenNewline || a == TokenNil) return false;
  if (s == TokenIdent && a == TokenOParen) return false;
  if ((s == TokenIdent && a == TokenDoubleColon) || (s == TokenDoubleColon && a == TokenIdent)) return false;
  if (s == TokenDot || a == TokenDot) return false;
  if (a == TokenComma || a == TokenEllipsis) return false;
  if (s == TokenComma) return true;
  // Literal text carries its own blanks; a space added beside it would change the string's value.
  if (s == TokenQuotedLit || s == TokenStringLit || s == TokenOQuote || s == TokenOHeredoc || a == TokenQuotedLit ||
      a == TokenStringLit || a == TokenCQuote || a == TokenCHeredoc) {
    return false;
  }
  // In `for x in [1]` the word before the bracket is a keyword. Without this rule the next one
  // would take it for an index and write `in[1]`.
  if (s == TokenIdent && subject.Bytes == "in" && before.Type == TokenIdent) return true;
  if (a == TokenOBrack && (s == TokenIdent || s == TokenNumberLit || isClose(s))) return false;
  if (s == TokenBang) return false;
  // The token before a minus tells a sign from a subtraction: after an operator, an opening
  // bracket or nothing it binds to its operand, as in `= -1`; after anything else, as in `x - 1`,
  // it is spaced.
  if (s == TokenMinus) {
    switch (before.Type) {
      case TokenNil:
      case TokenBang:
      case TokenPercent:
      case TokenOParen:
      case TokenStar:
      case TokenPlus:
      case TokenComma:
      case TokenMinus:
      case TokenSlash:
      case TokenColon:
      case TokenLessThan:
      case TokenEqual:
      case TokenGreaterThan:
      case TokenQuestion:
      case TokenOBrack:
      case TokenOBrace:
      case TokenAnd:
      case TokenOr:
      case TokenEqualOp:
      case TokenNotEqual:
      case TokenLessThanEq:
      case TokenGreaterThanEq:
        return false;
      default:
        return true;
    }
  }
  // Braces are padded inside, `{ a = 1 }`, but an empty pair stays `{}`.
  if (s == TokenOBrace || a == TokenCBrace) return !(s == TokenOBrace && a == TokenCBrace);
  // Here and in the next rule an object brace meets a template bracket; the general rules below
  // would join the two.
  if ((s == TokenTemplateInterp || s == TokenTemplateControl) && a == TokenOBrace) return true;
  if (s == TokenCBrace && a == TokenTemplateSeqEnd) return true;
  if (s == TokenTemplateSeqEnd && (a == TokenTemplateInterp || a == TokenTemplateControl)) return false;
  if (isOpen(s)) return false;
  if (isClose(a)) return false;
  return true;
}

}  // namespace ozmwrite
