// Templates (quoted strings, heredocs and bare templates) and quoted strings
// without template sequences.
#include <climits>
#include <iterator>
#include <memory>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/core/unicode.h"
#include "libs/base/core/utf8.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmsyntax/arena.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmsyntax/parser_internal.h"
#include "libs/ozm/v2/ozmsyntax/string_lit.h"

namespace ozmsyntax {

namespace {

// The kinds of template part. If and For open a block, and EndCtrl covers endif, else and endfor,
// told apart by EndType. End is the sentinel that the gatherer appends once, last; the tree
// builder relies on it to stop, since it does no bounds checks of its own.
enum class PartKind { Literal, Interp, If, For, EndCtrl, End };
// Unscoped, so that the values convert to the plain int held in TemplatePart::EndType.
enum EndCtrlType { EndIf = 0, Else = 1, EndFor = 2 };

const char* endCtrlName(int t) {
  switch (t) {
    case EndIf:
      return "endif";
    case Else:
      return "else";
    default:
      return "endfor";
  }
}

// KeyVar stays empty when the directive names a single variable, which then goes into ValVar.
struct ForNames {
  std::string KeyVar, ValVar;
};

// One of these stands for every literal, interpolation and directive of a
// template until the tree is built: the names of a for directive, which
// few parts have, are held apart to keep the others small.
struct TemplatePart {
  PartKind Kind;
  std::string Val;                   // literal text
  std::shared_ptr<Expression> Expr;  // interpolation, if condition, for collection
  std::unique_ptr<ForNames> For;     // for
  int EndType = 0;                   // end control
  ozm::Range SrcRange;
};

bool isSpaceRune(char32_t r) { return base::unicode::IsWhiteSpace(r); }

// Drops white space rune by rune. kRuneError with size 1 means a byte that is not valid UTF-8,
// which ends the trimming; a genuine U+FFFD in the text decodes with a larger size. The result is
// a copy, so a caller may assign it to the very string that s views.
std::string trimLeftSpace(std::string_view s) {
  while (!s.empty()) {
    auto d = base::utf8::DecodeRune(s);
    if ((d.rune == base::utf8::kRuneError && d.size == 1) || !isSpaceRune(d.rune)) break;
    s.remove_prefix(static_cast<size_t>(d.size));
  }
  return std::string(s);
}

// Works backwards over a view of s, then cuts s to the length that is left. Only the length of the
// view is used at the end, so the resize merely shrinks the string in place.
void trimRightSpace(std::string& s) {
  std::string_view v = s;
  while (!v.empty()) {
    auto d = base::utf8::DecodeLastRune(v);
    if ((d.rune == base::utf8::kRuneError && d.size == 1) || !isSpaceRune(d.rune)) break;
    v.remove_suffix(static_cast<size_t>(d.size));
  }
  s.resize(v.size());
}

// An empty range at one edge of r, used to place text that has no source of its own, such as an
// empty branch.
ozm::Range zeroAt(const ozm::Range& r, bool atEnd) {
  const ozm::Pos& p = atEnd ? r.End : r.Start;
  return ozm::Range{r.Filename, p, p};
}

// Stands in the tree where a parse failed, so that callers get a node with a range next to the
// diagnostics instead of a null pointer.
std::shared_ptr<Expression> placeholder(const ozm::Range& rng) {
  return detail::MakeNode<LiteralValueExpr>(dynval::DynamicVal, rng);
}

// Leading white space of a literal counted in grapheme clusters, and its
// length in bytes.
std::pair<int, size_t> leadingSpace(std::string_view s) {
  int clusters = 0;
  size_t bytes = 0;
  while (bytes < s.size()) {
    auto d = base::utf8::DecodeRune(s.substr(bytes));
    // Only the first rune of a cluster is tested, yet the step below skips the whole cluster.
    // White space with a combining mark after it therefore counts as one column, in step with how
    // the heredoc trimming removes it.
    if ((d.rune == base::utf8::kRuneError && d.size == 1) || !isSpaceRune(d.rune)) break;
    bytes += base::FirstGraphemeLength(s.substr(bytes));
    clusters++;
  }
  return {clusters, bytes};
}

// True for the empty string, so callers that need some white space to be there must test for
// emptiness themselves.
bool allSpace(std::string_view s) {
  while (!s.empty()) {
    auto d = base::utf8::DecodeRune(s);
    if ((d.rune == base::utf8::kRuneError && d.size == 1) || !isSpaceRune(d.rune)) return false;
    s.remove_prefix(static_cast<size_t>(d.size));
  }
  return true;
}

// Removes the indentation common to the lines of a heredoc. The first pass finds the smallest
// indentation among parts that start a line, the second cuts it from those parts. For the parts "
// a\n" and "  b\n" the minimum is 2, which leaves "  a\n" and "b\n". It needs a part that ends in
// a newline to be separate from what follows, so it must run before consecutive literals are
// melded.
void flushHeredocTemplateParts(std::vector<TemplatePart>& parts) {
  int minIndent = INT_MAX;
  std::vector<size_t> adjust;
  bool lineStart = true;
  for (size_t i = 0; i < parts.size(); i++) {
    TemplatePart& part = parts[i];
    if (lineStart) {
      // The end marker at the start of a line is not content and must not pull the minimum down to
      // zero.
      if (part.Kind == PartKind::End) break;
      if (part.Kind == PartKind::Literal) {
        // Lines of white space alone have no say in the minimum and are not trimmed. White space
        // without a newline is different: it is the indentation in front of a sequence on the same
        // line, so it counts.
        bool blank = !part.Val.empty() && part.Val.back() == '\n' && allSpace(part.Val);
        if (!blank) {
          minIndent = std::min(minIndent, leadingSpace(part.Val).first);
          adjust.push_back(i);
        }
      } else {
        // An interpolation or directive in the first column means that the line has no
        // indentation, so nothing is cut from the heredoc at all.
        minIndent = 0;
      }
    }
    // The next part starts a line only if this one is literal text ending in a newline; after an
    // interpolation or directive the line goes on.
    lineStart = part.Kind == PartKind::Literal && !part.Val.empty() && part.Val.back() == '\n';
  }
  // INT_MAX means that no line with content was found, for example when all are blank.
  if (minIndent == INT_MAX || minIndent == 0) return;
  for (size_t i : adjust) {
    TemplatePart& part = parts[i];
    size_t bytes = 0;
    // Each part listed in adjust has at least minIndent leading clusters, since the minimum was
    // taken over exactly these parts. The cut is counted in clusters, so the number of bytes may
    // differ from line to line.
    for (int n = 0; n < minIndent && bytes < part.Val.size(); n++) {
      bytes += base::FirstGraphemeLength(std::string_view(part.Val).substr(bytes));
    }
    part.Val.erase(0, bytes);
    // Columns move by clusters and bytes by bytes, so that the start of the range still points at
    // the first character kept.
    part.SrcRange.Start.Column += minIndent;
    part.SrcRange.Start.Byte += static_cast<int>(bytes);
  }
}

// Joins runs of literals into one, so that "a\n", "b\n", an interpolation and the end part become
// "a\nb\n", the interpolation and the end part. The joined range runs from the start of the first
// literal to the end of the last. Line boundaries between parts are lost here, which is why the
// heredoc trimming comes first.
void meldConsecutiveStringLiterals(std::vector<TemplatePart>& parts) {
  if (parts.empty()) return;
  // In place: parts[kept] is the last part kept so far.
  size_t kept = 0;
  for (size_t i = 1; i < parts.size(); i++) {
    if (parts[i].Kind == PartKind::Literal && parts[kept].Kind == PartKind::Literal) {
      parts[kept].Val += parts[i].Val;
      parts[kept].SrcRange.End = parts[i].SrcRange.End;
      continue;
    }
    // The index check avoids moving a part onto itself while nothing has been melded yet.
    if (++kept != i) parts[kept] = std::move(parts[i]);
  }
  parts.erase(parts.begin() + static_cast<long>(kept + 1), parts.end());
}

// Builds the nested tree from the flat list of parts.
class TemplateParser {
 public:
  // Keeps references to both arguments, which must outlive the parser. The parse methods also hold
  // references to single parts across nested calls, so the vector must not grow or shrink while
  // the tree is built.
  TemplateParser(std::vector<TemplatePart>& parts, LiteralCache& literals) : parts_(parts), literals_(literals) {}

  std::pair<std::vector<ExprPtr>, ozm::Diagnostics> parseRoot() {
    std::vector<ExprPtr> exprs;
    // Each expression takes one part at least, and the end part is none.
    exprs.reserve(parts_.size() - 1);
    ozm::Diagnostics diags;
    // Ends because each call of parseExpr made here consumes at least one part and the list closes
    // with an end part.
    while (Peek().Kind != PartKind::End) {
      auto [e, d] = parseExpr();
      exprs.push_back(std::move(e));
      diags.Extend(d);
    }
    return {std::move(exprs), std::move(diags)};
  }

 private:
  std::shared_ptr<Expression> literalExpr(const std::string& text, const ozm::Range& rng) {
    return detail::MakeNode<LiteralValueExpr>(literals_.String(text), rng);
  }

  TemplatePart& Peek() { return parts_[pos_]; }
  TemplatePart& Read() {
    TemplatePart& p = parts_[pos_];
    // The end part is never consumed, so pos_ stays within the list and every enclosing directive
    // still finds the end when it looks.
    if (p.Kind != PartKind::End) pos_++;
    return p;
  }

  // Turns the next part into one expression. Literals and interpolations are leaves, while if and
  // for recurse through parseIf and parseFor, which call back here for each part of their bodies.
  std::pair<std::shared_ptr<Expression>, ozm::Diagnostics> parseExpr() {
    TemplatePart& next = Peek();
    switch (next.Kind) {
      case PartKind::Literal:
        Read();
        return {literalExpr(next.Val, next.SrcRange), {}};
      case PartKind::Interp:
        Read();
        return {next.Expr, {}};
      case PartKind::If:
        return parseIf();
      case PartKind::For:
        return parseFor();
      // Reached only from parseRoot: parseIf and parseFor take end directives themselves before
      // they call this method. One that arrives here thus has no open directive around it.
      case PartKind::EndCtrl: {
        Read();
        return {placeholder(next.SrcRange),
                ozm::Diagnostics{errorDiag(base::Sprintf("Unexpected %s directive", endCtrlName(next.EndType)),
                                           "The control directives within this template are unbalanced.",
                                           next.SrcRange)}};
      }
      default:
        // The end part is never handed here: parseRoot stops before it.
        return {placeholder(next.SrcRange), {}};
    }
  }

  // Needs at least one expression, because the range is taken from the first and the last; callers
  // put an empty literal into an empty body beforehand. The range is computed before the vector is
  // moved away.
  static std::shared_ptr<Expression> templateOver(std::vector<ExprPtr> exprs) {
    ozm::Range rng = ozm::RangeBetween(exprs.front()->Range(), exprs.back()->Range());
    return detail::MakeNode<TemplateExpr>(std::move(exprs), std::move(rng));
  }

  // A directive that cannot close: its diagnostic joins the others, and a
  // placeholder stands where the parse stopped.
  static std::pair<std::shared_ptr<Expression>, ozm::Diagnostics> failAt(const ozm::Range& at, ozm::Diagnostics diags,
                                                                         std::string summary, std::string detail) {
    diags.Append(errorDiag(std::move(summary), std::move(detail), at));
    return {placeholder(at), std::move(diags)};
  }

  // Collects expressions into the true branch until an else switches to the false branch, and
  // builds the node at endif. Nested directives are consumed whole by parseExpr, so an end
  // directive seen in this loop is matched against this if.
  std::pair<std::shared_ptr<Expression>, ozm::Diagnostics> parseIf() {
    TemplatePart& open = Read();
    ozm::Diagnostics diags;
    std::vector<ExprPtr> trueExprs, falseExprs;
    bool inElse = false;
    for (;;) {
      TemplatePart& next = Peek();
      // The end part is left in place, so with several directives still open each one reports its
      // own missing end, the innermost first.
      if (next.Kind == PartKind::End) {
        return failAt(next.SrcRange, std::move(diags), "Unexpected end of template",
                      base::Sprintf("The if directive at %s is missing its corresponding endif directive.",
                                    open.SrcRange.String()));
      }
      if (next.Kind == PartKind::EndCtrl) {
        Read();
        if (next.EndType == Else) {
          // The first else yields no expression; it only changes the list that later parts go to.
          // A second one gives up on this if, and the parts after it are left to the caller.
          if (!inElse) {
            inElse = true;
            continue;
          }
          return failAt(next.SrcRange, std::move(diags), "Unexpected else directive",
                        base::Sprintf("Already in the else clause for the if started at %s.",
                                      open.SrcRange.String()));
        }
        if (next.EndType == EndFor) {
          return failAt(next.SrcRange, std::move(diags), "Unexpected endfor directive",
                        base::Sprintf("Expecting an endif directive for the if started at %s.",
                                      open.SrcRange.String()));
        }
        // endif
        if (trueExprs.empty()) trueExprs.push_back(literalExpr("", zeroAt(open.SrcRange, true)));
        if (falseExprs.empty()) falseExprs.push_back(literalExpr("", zeroAt(next.SrcRange, false)));
        auto node = detail::MakeNode<ConditionalExpr>();
        node->Condition = open.Expr;
        node->TrueResult = templateOver(std::move(trueExprs));
        node->FalseResult = templateOver(std::move(falseExprs));
        node->SrcRange = ozm::RangeBetween(open.SrcRange, next.SrcRange);
        return {std::move(node), std::move(diags)};
      }
      auto [e, d] = parseExpr();
      diags.Extend(d);
      (inElse ? falseExprs : trueExprs).push_back(std::move(e));
    }
  }

  // Same scheme as parseIf with a single body: parts are gathered until endfor, and else or endif
  // in this place abandons the loop with a placeholder.
  std::pair<std::shared_ptr<Expression>, ozm::Diagnostics> parseFor() {
    TemplatePart& open = Read();
    ozm::Diagnostics diags;
    std::vector<ExprPtr> body;
    for (;;) {
      TemplatePart& next = Peek();
      if (next.Kind == PartKind::End) {
        return failAt(next.SrcRange, std::move(diags), "Unexpected end of template",
                      base::Sprintf("The for directive at %s is missing its corresponding endfor directive.",
                                    open.SrcRange.String()));
      }
      if (next.Kind == PartKind::EndCtrl) {
        Read();
        if (next.EndType == Else) {
          return failAt(next.SrcRange, std::move(diags), "Unexpected else directive",
                        "An else clause is not expected for a for directive.");
        }
        if (next.EndType == EndIf) {
          return failAt(next.SrcRange, std::move(diags), "Unexpected endif directive",
                        base::Sprintf("Expecting an endfor directive corresponding to the for directive at %s.",
                                      open.SrcRange.String()));
        }
        // A loop without a body yields an empty string for its value expression, as templateOver
        // cannot take an empty list.
        if (body.empty()) body.push_back(literalExpr("", zeroAt(open.SrcRange, true)));
        auto loop = detail::MakeNode<ForExpr>();
        loop->KeyVar = open.For->KeyVar;
        loop->ValVar = open.For->ValVar;
        loop->CollExpr = open.Expr;
        loop->ValExpr = templateOver(std::move(body));
        loop->SrcRange = ozm::RangeBetween(open.SrcRange, next.SrcRange);
        loop->OpenRange = open.SrcRange;
        loop->CloseRange = next.SrcRange;
        // The join node wraps the loop, so the whole directive takes a single place in the
        // surrounding list of expressions.
        return {detail::MakeNode<TemplateJoinExpr>(std::move(loop)), std::move(diags)};
      }
      auto [e, d] = parseExpr();
      diags.Extend(d);
      body.push_back(std::move(e));
    }
  }

  std::vector<TemplatePart>& parts_;
  LiteralCache& literals_;
  size_t pos_ = 0;
};

}  // namespace

// Gathers the flat list of template parts from the tokens.
class TemplateGatherer {
 public:
  // Borrows the parser and its peeker, so the tokens read here are gone for the parser too. The
  // end argument is the token type that closes the template: a quote, a heredoc end or the end of
  // the file, as the caller chooses.
  TemplateGatherer(Parser& p, TokenType end) : p_(p), pk_(p.peeker_), end_(end) {}

  // Reads tokens until the end token or an error that stops the template, and hands back the parts
  // with the range they cover. However the loop is left, the list ends with an end part and has at
  // least one part before it. The list is moved out, so an instance serves for one run.
  std::pair<std::vector<TemplatePart>, ozm::Range> Run(ozm::Diagnostics& diags) {
    // Most templates have a few parts; growing from one would copy them twice.
    parts_.reserve(8);
    const ozm::Range startRange = pk_.NextRange();
    ozm::Range endRange;
    bool stripLeading = false, stripPrevious = false;
    int directiveDepth = 0;
    for (;;) {
      // The strip flags hold for one token only: they are copied and cleared before each read.
      // After "${a ~}" the token "  b" becomes "b", while a literal token after that one keeps its
      // leading space.
      const bool stripLeadingNow = stripLeading, stripPreviousNow = stripPrevious;
      stripLeading = stripPrevious = false;
      const Token& next = pk_.Read();
      if (next.Type == end_) {
        endRange = next.Range;
        break;
      }
      if (next.Type == TokenQuotedLit || next.Type == TokenStringLit) {
        auto [text, litDiags] = ParseStringLiteralToken(next);
        diags.Extend(litDiags);
        if (stripLeadingNow) text = trimLeftSpace(text);
        addLiteral(std::move(text), next.Range);
        // Lets an opener with a tilde that follows directly trim this text.
        stripPrevious = true;
        continue;
      }
      if (next.Type == TokenTemplateInterp) {
        stripBefore(next, stripPreviousNow);
        ozm::Range openRange = next.Range;
        // Newlines within the braces do not count as tokens of the expression. The setting is a
        // stack, so the pop below must be reached on the error path as well.
        pk_.PushIncludeNewlines(false);
        ExprResult expr = p_.ParseExpression();
        diags.Extend(expr.diags);
        const Token& close = pk_.Peek();
        ozm::Range closeRange = close.Range;
        if (close.Type == TokenTemplateSeqEnd) {
          pk_.Read();
          // A closing marker of two bytes that starts with a tilde is "~}", which asks for the
          // next literal to lose its leading white space.
          if (close.Bytes.size() == 2 && close.Bytes[0] == '~') stripLeading = true;
        } else {
          // While the parser is already recovering, a diagnostic has been given for the cause, so
          // follow-on errors are left out here and in the other checks of this class.
          if (!p_.recovery()) interpCloseError(close, startRange, diags);
          p_.recover(TokenTemplateSeqEnd);
        }
        pk_.PopIncludeNewlines();
        parts_.push_back(TemplatePart{PartKind::Interp, {}, std::move(expr.expr), nullptr, 0,
                                      ozm::RangeBetween(openRange, closeRange)});
        continue;
      }
      if (next.Type == TokenTemplateControl) {
        stripBefore(next, stripPreviousNow);
        directive(next, startRange, diags, directiveDepth, stripLeading);
        if (directiveDepth > kMaxNestingDepth) {
          if (!p_.recovery()) {
            diags.Append(errorDiag("Too deeply nested",
                                   base::Sprintf("Template directives may be nested at most %d levels deep.",
                                                 kMaxNestingDepth),
                                   next.Range));
          }
          // Gives up on the rest of the template and skips to its end token. The parts gathered so
          // far are still returned, and closed with an end part like any others.
          endRange = p_.recover(end_).Range;
          break;
        }
        continue;
      }
      // Any other token, the end of the file included when it is not the awaited end, means that
      // the template was not closed.
      if (!p_.recovery()) {
        diags.Append(errorDiag("Unterminated template string", "No closing marker was found for the string.",
                               next.Range, ozm::RangeBetween(startRange, next.Range)));
      }
      endRange = p_.recover(end_).Range;
      break;
    }
    // An empty template, or one whose directives were all abandoned, still gives one empty
    // literal, so it has an expression to evaluate to.
    if (parts_.empty()) {
      parts_.push_back(TemplatePart{PartKind::Literal, "", nullptr, nullptr, 0, zeroAt(startRange, true)});
    }
    // Carries the range of the closing token, which is where errors about a missing endif or
    // endfor are placed.
    parts_.push_back(TemplatePart{PartKind::End, {}, nullptr, nullptr, 0, endRange});
    return {std::move(parts_), ozm::RangeBetween(startRange, endRange)};
  }

 private:
  // Adjacent literal tokens (text split at every "$" or "%" that opens no
  // sequence) join into one part as they come, so that a string of many
  // such tokens takes one part, not one per token. A part that ends a line
  // stays apart, and so does a blank start of a line, since the heredoc
  // indentation reads exactly those parts; joining anything else to a part
  // changes nothing it reads.
  void addLiteral(std::string text, const ozm::Range& rng) {
    if (!parts_.empty()) {
      TemplatePart& last = parts_.back();
      // For "a$b" split into "a", "$" and "b", the two later tokens join the first. The flags
      // describe the last literal, so they mean something only once the kind has been tested.
      if (last.Kind == PartKind::Literal && (last.Val.empty() || last.Val.back() != '\n') &&
          (!lastStartsLine_ || lastHasText_)) {
        lastHasText_ = lastHasText_ || !allSpace(text);
        last.Val += text;
        last.SrcRange.End = rng.End;
        return;
      }
    }
    // Must look at the last part before the new one is pushed; likewise the white space test below
    // needs the text before it is moved.
    lastStartsLine_ = parts_.empty() || (parts_.back().Kind == PartKind::Literal && !parts_.back().Val.empty() &&
                                         parts_.back().Val.back() == '\n');
    lastHasText_ = !allSpace(text);
    parts_.push_back(TemplatePart{PartKind::Literal, std::move(text), nullptr, nullptr, 0, rng});
  }

  // An opener with a tilde trims the trailing white space of the literal
  // right before it.
  void stripBefore(const Token& opener, bool stripPrevious) {
    // An opener with a tilde has three bytes, "${~" or "%{~". The flag makes sure that the token
    // just before was a literal.
    if (stripPrevious && opener.Bytes.size() == 3 && opener.Bytes[2] == '~' && !parts_.empty() &&
        parts_.back().Kind == PartKind::Literal) {
      trimRightSpace(parts_.back().Val);
    }
  }

  void interpCloseError(const Token& close, const ozm::Range& startRange, ozm::Diagnostics& diags) {
    switch (close.Type) {
      case TokenEOF:
        diags.Append(errorDiag("Unclosed template interpolation sequence",
                               "There is no closing brace for this interpolation sequence before the end of the file. "
                               "This might be caused by incorrect nesting inside the given expression.",
                               startRange));
        return;
      case TokenColon:
        diags.Append(errorDiag("Extra characters after interpolation expression",
                               "Template interpolation doesn't expect a colon at this location. Did you intend this "
                               "to be a literal sequence to be processed as part of another language? If so, you can "
                               "escape it by starting with \"$${\" instead of just \"${\".",
                               close.Range, ozm::RangeBetween(startRange, close.Range)));
        return;
      case TokenOQuote:
      case TokenCQuote:
        // A quote means an unclosed interpolation only if the template itself ends at a quote. In
        // other templates it is reported as extra characters by the general message below.
        if (end_ == TokenCQuote) {
          diags.Append(errorDiag("Unclosed template interpolation sequence",
                                 "There is no closing brace for this interpolation sequence before the end of the "
                                 "quoted template. This might be caused by incorrect nesting inside the given "
                                 "expression.",
                                 startRange));
          return;
        }
        break;
      default:
        break;
    }
    diags.Append(errorDiag("Extra characters after interpolation expression",
                           "Expected a closing brace to end the interpolation expression, but found extra "
                           "characters.\n\nThis can happen when you include interpolation syntax for another "
                           "language, such as shell scripting, but forget to escape the interpolation start token. If "
                           "this is an embedded sequence for another language, escape it by starting with \"$${\" "
                           "instead of just \"${\".",
                           close.Range, ozm::RangeBetween(startRange, close.Range)));
  }

  // Skips a failed directive up to its closing brace.
  void abandon() {
    p_.recover(TokenTemplateSeqEnd);
    pk_.PopIncludeNewlines();
  }

  // Reads one control sequence and adds one part for it, or none if it is abandoned. The newline
  // setting pushed here is popped on every way out, either at the end or through abandon, so a new
  // early return has to call abandon too.
  void directive(const Token& opener, const ozm::Range& startRange, ozm::Diagnostics& diags, int& depth,
                 bool& stripLeading) {
    ozm::Range openRange = opener.Range;
    pk_.PushIncludeNewlines(false);
    const Token& kw = pk_.Peek();
    // The token is only peeked at, so one that is not a keyword, such as the closing brace of an
    // empty directive, is still there when abandon looks for it.
    if (kw.Type != TokenIdent) {
      if (!p_.recovery()) {
        diags.Append(errorDiag("Invalid template directive",
                               "A template directive keyword (\"if\", \"for\", etc) is expected at the beginning of a "
                               "%{ sequence.",
                               kw.Range, ozm::RangeBetween(openRange, kw.Range)));
      }
      abandon();
      return;
    }
    pk_.Read();
    std::string_view word = kw.Bytes;
    TemplatePart part{PartKind::Literal, {}, nullptr, nullptr, 0, {}};
    if (word == "if") {
      ExprResult cond = p_.ParseExpression();
      diags.Extend(cond.diags);
      part.Kind = PartKind::If;
      part.Expr = std::move(cond.expr);
      depth++;
    } else if (word == "else" || word == "endif" || word == "endfor") {
      part.Kind = PartKind::EndCtrl;
      part.EndType = word == "else" ? Else : word == "endif" ? EndIf : EndFor;
      // An else stays on the level of its if, so only endif and endfor lower the depth.
      if (word != "else") depth--;
    } else if (word == "for") {
      const Token& first = pk_.Read();
      if (first.Type != TokenIdent) {
        forError("For directive requires variable name after 'for'.", first, diags);
        return;
      }
      // The first name is taken as the value until a comma shows that it was the key. "for v in
      // xs" gives an empty key and "v"; "for k, v in m" gives "k" and "v".
      std::string keyVar, valVar(first.Bytes);
      if (pk_.Peek().Type == TokenComma) {
        pk_.Read();
        const Token& second = pk_.Read();
        if (second.Type != TokenIdent) {
          forError("For directive requires value variable name after comma.", second, diags);
          return;
        }
        keyVar = std::move(valVar);
        valVar = std::string(second.Bytes);
      }
      const Token& in = pk_.Read();
      // The word "in" arrives as an ordinary identifier, so its text has to be compared.
      if (in.Type != TokenIdent || in.Bytes != "in") {
        forError("For directive requires 'in' keyword after names.", in, diags);
        return;
      }
      ExprResult coll = p_.ParseExpression();
      diags.Extend(coll.diags);
      part.Kind = PartKind::For;
      part.For = std::make_unique<ForNames>(ForNames{std::move(keyVar), std::move(valVar)});
      part.Expr = std::move(coll.expr);
      depth++;
    } else {
      if (!p_.recovery()) {
        std::string suggestion;
        for (const char* candidate : {"if", "for", "else", "endif", "endfor"}) {
          // The first candidate within two edits wins, not the closest, so the order of the list
          // matters. For "esle" the distances to "if", "for" and "else" are 4, 4 and 2, which
          // suggests "else".
          if (base::Levenshtein(word, candidate) < 3) {
            suggestion = base::Sprintf(" Did you mean %q?", candidate);
            break;
          }
        }
        diags.Append(errorDiag("Invalid template control keyword",
                               base::Sprintf("%q is not a valid template control keyword.%s", word, suggestion),
                               kw.Range, ozm::RangeBetween(openRange, kw.Range)));
      }
      abandon();
      return;
    }

    const Token& close = pk_.Peek();
    part.SrcRange = ozm::RangeBetween(openRange, close.Range);
    // Added before the closing brace is checked, so that extra characters in a marker do not
    // unbalance the blocks: a faulty "if" still pairs with its endif.
    parts_.push_back(std::move(part));
    if (close.Type == TokenTemplateSeqEnd) {
      pk_.Read();
      if (close.Bytes.size() == 2 && close.Bytes[0] == '~') stripLeading = true;
    } else {
      if (!p_.recovery()) {
        diags.Append(errorDiag(base::Sprintf("Extra characters in %s marker", word),
                               "Expected a closing brace to end the sequence, but found extra characters.", close.Range,
                               ozm::RangeBetween(startRange, close.Range)));
      }
      p_.recover(TokenTemplateSeqEnd);
    }
    pk_.PopIncludeNewlines();
  }

  void forError(const char* detail, const Token& at, ozm::Diagnostics& diags) {
    if (!p_.recovery()) diags.Append(errorDiag("Invalid 'for' directive", detail, at.Range));
    abandon();
  }

  Parser& p_;
  Peeker& pk_;
  TokenType end_;
  std::vector<TemplatePart> parts_;
  // Of the last literal part: whether it starts a line, and whether it
  // holds more than white space.
  bool lastStartsLine_ = false, lastHasText_ = false;
};

// Runs the stages in their required order: gather flat parts, trim heredoc indentation if flush is
// set, meld literals, then build the tree. Diagnostics from gathering come before those of the
// tree.
Parser::TemplateInner Parser::parseTemplateInner(TokenType end, bool flush) {
  TemplateInner out;
  TemplateGatherer g(*this, end);
  auto [parts, rng] = g.Run(out.diags);
  if (flush) flushHeredocTemplateParts(parts);
  meldConsecutiveStringLiterals(parts);
  TemplateParser tp(parts, literals_);
  auto [exprs, treeDiags] = tp.parseRoot();
  out.diags.Extend(treeDiags);
  // Two parts mean one interpolation and the end part, as in "${x}". A heredoc holding "${x}" and
  // a newline has a literal as well and does not qualify.
  out.passthru = parts.size() == 2 && parts[0].Kind == PartKind::Interp;
  out.exprs = std::move(exprs);
  out.rng = std::move(rng);
  return out;
}

ExprResult Parser::parseTemplate(TokenType end, bool flush) {
  TemplateInner t = parseTemplateInner(end, flush);
  if (t.passthru) {
    // A lone interpolation part gives exactly one expression in parseRoot, so any other count is a
    // broken invariant and not an input error.
    if (t.exprs.size() != 1) base::Stop("passthru set with len(exprs) != 1");
    return {detail::MakeNode<TemplateWrapExpr>(std::move(t.exprs[0]), std::move(t.rng)), std::move(t.diags)};
  }
  return {detail::MakeNode<TemplateExpr>(std::move(t.exprs), std::move(t.rng)), std::move(t.diags)};
}

// A bare template runs to the end of the input and keeps its indentation.
ExprResult Parser::ParseTemplate() { return parseTemplate(TokenEOF, false); }

// Reads a quoted string in which sequences are not allowed. Errors are collected, and the text
// read up to that point is still returned, so callers must look at the diagnostics to know whether
// the text is complete.
Parser::QuotedString Parser::parseQuotedStringLiteral() {
  QuotedString out;
  const Token& open = peeker_.Read();
  // The wrong token has been consumed by now; the result has empty text and the range of that
  // token.
  if (open.Type != TokenOQuote) {
    out.rng = open.Range;
    out.diags.Append(errorDiag("Invalid string literal", "A quoted string is required here.", open.Range));
    return out;
  }
  ozm::Range openRange = open.Range;
  ozm::Range endRange;
  for (;;) {
    const Token& tok = peeker_.Read();
    if (tok.Type == TokenQuotedLit) {
      auto [text, diags] = ParseStringLiteralToken(tok);
      out.text += text;
      out.diags.Extend(diags);
      continue;
    }
    if (tok.Type == TokenTemplateInterp || tok.Type == TokenTemplateControl) {
      const char* intro = tok.Type == TokenTemplateInterp ? "$" : "%";
      out.diags.Append(errorDiag("Invalid string literal",
                                 base::Sprintf("Template sequences are not allowed in this string. To include a "
                                               "literal %q, double it (as \"%s%s\") to escape it.",
                                               intro, intro, intro),
                                 tok.Range, ozm::RangeBetween(openRange, tok.Range)));
      // Leaves a visible mark in the text for the rejected sequence, so "a${b}" reads as "a${ ...
      // }", and goes on with the rest of the string after skipping it.
      out.text += intro;
      out.text += "{ ... }";
      recover(TokenTemplateSeqEnd);
      continue;
    }
    if (tok.Type == TokenCQuote) {
      endRange = tok.Range;
      break;
    }
    if (tok.Type == TokenEOF) {
      out.diags.Append(errorDiag("Unterminated string literal",
                                 "Unable to find the closing quote mark before the end of the file.", tok.Range,
                                 ozm::RangeBetween(openRange, tok.Range)));
      endRange = tok.Range;
      break;
    }
    out.diags.Append(errorDiag("Invalid string literal", "This item is not valid in a string literal.", tok.Range,
                               ozm::RangeBetween(openRange, tok.Range)));
    // Taken before the recovery, so the range of the string stops at the offending token and not
    // at the closing quote that is skipped to.
    endRange = tok.Range;
    recover(TokenCQuote);
    break;
  }
  out.rng = ozm::RangeBetween(openRange, endRange);
  return out;
}

}  // namespace ozmsyntax
