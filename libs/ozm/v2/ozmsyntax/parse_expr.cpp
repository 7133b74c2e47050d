// The expression grammar: conditionals, binary and prefix operators, terms,
// the steps after a term, function calls, constructors and for expressions.
#include <algorithm>
#include <iterator>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/dynval/bigfloat.h"
#include "libs/dynval/type.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmsyntax/arena.h"
#include "libs/ozm/v2/ozmsyntax/parser_internal.h"

namespace ozmsyntax {

namespace {

// The placeholder for an expression that could not be parsed. Callers take `Range()` of a result
// without a null check, so a failed parse still has to hand back a node.
std::shared_ptr<Expression> unknownLiteral(const ozm::Range& rng) {
  return detail::MakeNode<LiteralValueExpr>(dynval::DynamicVal, rng);
}

bool isKeyword(const Token& tok, std::string_view word) { return tok.Type == TokenIdent && tok.Bytes == word; }

// Decrements the nesting depth on every way out of a nested parse.
class NestingScope {
 public:
  explicit NestingScope(Parser& p) : p_(p) {}
  ~NestingScope() {
    if (entered_) p_.leaveNesting();
  }
  bool Enter(const ozm::Range& at, ozm::Diagnostics& diags) {
    // Kept so that a refused entry is not undone: the destructor calls `leaveNesting` only for a
    // level that `enterNesting` granted.
    entered_ = p_.enterNesting(at, diags);
    return entered_;
  }

 private:
  Parser& p_;
  bool entered_ = false;
};

}  // namespace

// The entry for each nested expression: brackets, arguments, conditional branches and 'for' parts
// all come back through here, so each costs one nesting level. `nest` lives until the inner parse
// has returned, which holds the level for the whole subexpression. At the limit the placeholder is
// returned and this function reads no token.
ExprResult Parser::ParseExpression() {
  ozm::Diagnostics diags;
  NestingScope nest(*this);
  // Token ranges stay put for the whole parse: refer, don't copy.
  const ozm::Range& at = peeker_.NextRange();
  if (!nest.Enter(at, diags)) return {unknownLiteral(at), std::move(diags)};
  return parseTernaryConditional();
}

// Parses the condition with `parseBinaryOps` and returns it alone unless a question mark follows.
// Both branches go through `ParseExpression`, so conditionals nest to the right: in a ? b : c ? d
// : e the false result is the whole of c ? d : e. Where a branch fails, the condition alone is the
// returned expression, together with the diagnostics gathered so far.
ExprResult Parser::parseTernaryConditional() {
  const ozm::Range& start = peeker_.NextRange();
  ExprResult cond = parseBinaryOps(0);
  ozm::Diagnostics diags = std::move(cond.diags);
  // Both tests are needed here and in the like checks below. An error can be reported without
  // starting recovery, as for a bad number literal, and parsing then goes on; and `recovery_` may
  // be set while this part brought no error of its own.
  if (recovery_ && diags.HasErrors()) return {std::move(cond.expr), std::move(diags)};

  if (peeker_.Peek().Type != TokenQuestion) return {std::move(cond.expr), std::move(diags)};
  peeker_.Read();

  ExprResult t = ParseExpression();
  diags.Extend(t.diags);
  if (recovery_ && t.diags.HasErrors()) return {std::move(cond.expr), std::move(diags)};

  const Token& colon = peeker_.Peek();
  // The unexpected token is only peeked at, so it stays in place for the caller, and no recovery
  // is started here.
  if (colon.Type != TokenColon) {
    diags.Append(errorDiag("Missing false expression in conditional",
                           "The conditional operator (...?...:...) requires a false expression, delimited by a colon.",
                           colon.Range, ozm::RangeBetween(start, colon.Range)));
    return {std::move(cond.expr), std::move(diags)};
  }
  peeker_.Read();

  ExprResult f = ParseExpression();
  diags.Extend(f.diags);
  if (recovery_ && f.diags.HasErrors()) return {std::move(cond.expr), std::move(diags)};

  auto node = detail::MakeNode<ConditionalExpr>();
  node->Condition = std::move(cond.expr);
  node->TrueResult = std::move(t.expr);
  // Taken before the next line moves `f.expr` away.
  node->SrcRange = ozm::RangeBetween(start, f.expr->Range());
  node->FalseResult = std::move(f.expr);
  return {std::move(node), std::move(diags)};
}

namespace {

// Every binary operator token with its level (most loosely binding first),
// flattened so that a token is looked up in one short scan.
struct BinaryOperatorTable {
  struct Entry {
    TokenType tok;
    int level;
    const Operation* op;
  };
  std::vector<Entry> entries;
  BinaryOperatorTable() {
    const auto& levels = binaryOperatorLevels();
    for (size_t l = 0; l < levels.size(); l++) {
      // The index of the level becomes the binding strength: || gets 0, && gets 1, and * / % get
      // 5.
      for (const auto& [tok, rec] : levels[l]) entries.push_back({tok, static_cast<int>(l), rec});
    }
  }
  // Null means that the token is no binary operator, which is what ends the loop in
  // `parseBinaryOps`.
  const Entry* find(TokenType t) const {
    for (const Entry& e : entries) {
      if (e.tok == t) return &e;
    }
    return nullptr;
  }
};

const BinaryOperatorTable& binaryOperatorTable() {
  static const BinaryOperatorTable table;
  return table;
}

}  // namespace

// Operators of one level associate to the left. Climbing by precedence builds
// the same tree as one function per level would, but a term needs one call
// and one peek per operator instead of one per level.
ExprResult Parser::parseBinaryOps(size_t minLevel) {
  // `minLevel` is the loosest level this call may take; a looser operator is left unread for the
  // caller. For a - b - c * d, the call at level 0 reads a, then "-" (level 4) and asks for a
  // right side at level 5. That yields b, as the second "-" is too loose. The next right side
  // starts at c and takes "*", giving (a - b) - (c * d).
  const BinaryOperatorTable& table = binaryOperatorTable();
  ExprResult lhs = parseExpressionWithTraversals();
  ozm::Diagnostics diags = std::move(lhs.diags);
  if (recovery_ && diags.HasErrors()) return {std::move(lhs.expr), std::move(diags)};

  std::shared_ptr<Expression> left = std::move(lhs.expr);
  for (;;) {
    const BinaryOperatorTable::Entry* e = table.find(peeker_.Peek().Type);
    if (e == nullptr || static_cast<size_t>(e->level) < minLevel) break;
    const Operation* op = e->op;
    peeker_.Read();
    // The added one makes a level associate to the left: with the bare level, the right side of a
    // - b - c would take the second "-" itself and give a - (b - c). After an operator of level 5
    // the call asks for level 6, which no operator has, so it returns a single term.
    ExprResult rhs = parseBinaryOps(static_cast<size_t>(e->level) + 1);
    diags.Extend(rhs.diags);
    if (recovery_ && rhs.diags.HasErrors()) return {std::move(left), std::move(diags)};
    // Must come before the node is made, as both operands are moved into it.
    ozm::Range rng = ozm::RangeBetween(left->Range(), rhs.expr->Range());
    left = detail::MakeNode<BinaryOpExpr>(std::move(left), op, std::move(rhs.expr), std::move(rng));
  }
  return {std::move(left), std::move(diags)};
}

// A term and the steps that follow it, such as a.b[0]. The term is handed over to be extended or
// wrapped, and its diagnostics stay ahead of those of the steps, in source order.
ExprResult Parser::parseExpressionWithTraversals() {
  ExprResult term = parseExpressionTerm();
  ExprResult steps = parseExpressionTraversals(std::move(term.expr));
  term.diags.Extend(steps.diags);
  return {std::move(steps.expr), std::move(term.diags)};
}

// Chooses by the type of the next token. The cases that read the token themselves still use
// `start` afterwards, which works because the tokens stay in place while the parser moves on.
ExprResult Parser::parseExpressionTerm() {
  const Token& start = peeker_.Peek();
  switch (start.Type) {
    case TokenBang:
    case TokenMinus: {
      ozm::Range opRange = peeker_.Read().Range;
      const Operation* op = start.Type == TokenBang ? &NotOperation : &NegateOperation;
      ozm::Diagnostics diags;
      // A long run of prefix operators nests like brackets do.
      NestingScope nest(*this);
      if (!nest.Enter(opRange, diags)) return {unknownLiteral(opRange), std::move(diags)};
      // The operand is a term with its steps, not a whole expression. A prefix operator thus binds
      // tighter than any binary one, -a + b being (-a) + b, but looser than the steps, -a.b being
      // the negation of a.b. In --a the operand is itself a prefix term, one nesting level deeper.
      ExprResult operand = parseExpressionWithTraversals();
      ozm::Range rng = ozm::RangeBetween(opRange, operand.expr->Range());
      return {detail::MakeNode<UnaryOpExpr>(op, std::move(operand.expr), std::move(rng), opRange),
              std::move(operand.diags)};
    }
    case TokenOParen: {
      ozm::Range open = peeker_.Read().Range;
      // Inside the parentheses an expression may run over several lines. Both ways out below have
      // to pop this setting again, or the newlines after the parentheses would go on being
      // skipped.
      peeker_.PushIncludeNewlines(false);
      ExprResult inner = ParseExpression();
      // Any error gives up on the parentheses, whether or not it started recovery, and the inner
      // expression is returned without its `ParenthesesExpr`.
      if (inner.diags.HasErrors()) {
        recover(TokenCParen);
        peeker_.PopIncludeNewlines();
        return inner;
      }
      const Token& close = peeker_.Peek();
      if (close.Type != TokenCParen) {
        inner.diags.Append(errorDiag("Unbalanced parentheses",
                                     "Expected a closing parenthesis to terminate the expression.", close.Range,
                                     ozm::RangeBetween(open, close.Range)));
        setRecovery();
      }
      // Reads the next token even when it is not a closing parenthesis; its range then ends the
      // node. The pop comes after this read.
      ozm::Range closeRange = peeker_.Read().Range;
      peeker_.PopIncludeNewlines();
      return {detail::MakeNode<ParenthesesExpr>(std::move(inner.expr), ozm::RangeBetween(open, closeRange)),
              std::move(inner.diags)};
    }
    case TokenOQuote:
    case TokenOHeredoc: {
      const Token& open = peeker_.Read();
      ozm::Range openRange = open.Range;
      TokenType closer = oppositeBracket(open.Type);
      // A heredoc opened with "<<-" is passed on as flush, one opened with plain "<<" is not.
      bool flush = open.Type == TokenOHeredoc && open.Bytes.substr(0, 3) == "<<-";
      TemplateInner t = parseTemplateInner(closer, flush);
      // `parseTemplateInner` has read up to the end of the template by now, so the end lies at the
      // token read last.
      ozm::Range closeRange = peeker_.PrevRange();
      ozm::Range rng = ozm::RangeBetween(openRange, closeRange);
      // A template marked `passthru` consists of a single part, which is wrapped instead of going
      // into a `TemplateExpr`. Another number of parts would break the agreement with
      // `parseTemplateInner`, hence the stop.
      if (t.passthru) {
        if (t.exprs.size() != 1) base::Stop("passthru set with len(exprs) != 1");
        return {detail::MakeNode<TemplateWrapExpr>(std::move(t.exprs[0]), std::move(rng)), std::move(t.diags)};
      }
      return {detail::MakeNode<TemplateExpr>(std::move(t.exprs), std::move(rng)), std::move(t.diags)};
    }
    case TokenIdent: {
      const Token& name = peeker_.Read();
      TokenType next = peeker_.Peek().Type;
      // Tested before the keywords, so a word followed by "(" or "::" is a function name even if
      // it is true, false or null.
      if (next == TokenOParen || next == TokenDoubleColon) return finishParsingFunctionCall(name);
      if (name.Bytes == "true") return {detail::MakeNode<LiteralValueExpr>(dynval::True, name.Range), {}};
      if (name.Bytes == "false") return {detail::MakeNode<LiteralValueExpr>(dynval::False, name.Range), {}};
      if (name.Bytes == "null") {
        return {detail::MakeNode<LiteralValueExpr>(dynval::NullVal(dynval::DynamicPseudoType), name.Range), {}};
      }
      // Any other name starts a traversal with just its root. For a.b.c this node holds a, and
      // `makeRelativeTraversal` later appends b and c to the same node.
      ozm::Traversal trav;
      trav.push_back(detail::MakeNode<ozm::TraverseRoot>(std::string(name.Bytes), name.Range));
      return {detail::MakeNode<ScopeTraversalExpr>(std::move(trav), name.Range), {}};
    }
    case TokenNumberLit: {
      const Token& num = peeker_.Read();
      auto [v, diags] = numberLitValue(num);
      return {detail::MakeNode<LiteralValueExpr>(std::move(v), num.Range), std::move(diags)};
    }
    case TokenOBrack:
      return parseTupleCons();
    case TokenOBrace:
      return parseObjectCons();
    default: {
      ozm::Diagnostics diags;
      // While the parser is recovering, a token that starts no expression is a likely result of
      // the earlier error, so it is not reported again. The token stays unread in either case.
      if (!recovery_) {
        if (start.Type == TokenEOF) {
          diags.Append(errorDiag("Missing expression", "Expected the start of an expression, but found the end of the file.",
                                 start.Range));
        } else {
          diags.Append(errorDiag("Invalid expression",
                                 "Expected the start of an expression, but found an invalid expression token.",
                                 start.Range));
        }
      }
      setRecovery();
      return {unknownLiteral(start.Range), std::move(diags)};
    }
  }
}

// One slot per 64 bytes of input, kept between 16 and 256: 640 bytes would give 10 and are raised
// to 16, 6400 bytes give 100, and 64000 bytes would give 1000 and are cut to 256.
LiteralCache::LiteralCache(size_t inputBytes) : slots_(std::clamp<size_t>(inputBytes / 64, 16, 256)) {}

// Each text has exactly one possible slot, picked by its hash, and a newer text simply replaces
// the one there. Callers compare the stored text, so two texts that share a slot cost a repeated
// conversion but do not get each other's value. A table gets its slots on first use, so an input
// without numbers allocates none for them.
LiteralCache::Slot& LiteralCache::slot(std::vector<Slot>& table, std::string_view text) {
  if (table.empty()) table.resize(slots_);
  return table[std::hash<std::string_view>{}(text) % slots_];
}

dynval::Value LiteralCache::String(std::string_view text) {
  Slot& s = slot(strings_, text);
  // `used` tells a slot that was not filled yet from one that holds a text of length zero; the
  // text comparison alone could not.
  if (!s.used || s.text != text) {
    s.text.assign(text);
    s.value = dynval::StringVal(text);
    s.used = true;
  }
  return s.value;
}

// The pointer leads into the table and the value under it changes when `AddNumber` refills the
// slot, so it has to be copied before the next number is added, as `numberLitValue` does.
const dynval::Value* LiteralCache::Number(std::string_view text) {
  Slot& s = slot(numbers_, text);
  return s.used && s.text == text ? &s.value : nullptr;
}

void LiteralCache::AddNumber(std::string_view text, const dynval::Value& v) {
  Slot& s = slot(numbers_, text);
  s.text.assign(text);
  s.value = v;
  s.used = true;
}

// Looks in the cache first and stores only values that were read successfully. A malformed literal
// is therefore never found there and gets its diagnostic at each place where it occurs.
std::pair<dynval::Value, ozm::Diagnostics> Parser::numberLitValue(const Token& tok) {
  std::string_view text = tok.Bytes;
  if (const dynval::Value* known = literals_.Number(text)) return {*known, {}};
  auto [f, err] = dynval::BigFloat::Parse(text);
  if (err) {
    // The decimal reader wants digits after a point; "1.e5" means 1e5.
    size_t dot = text.find('.');
    // Holds only where an exponent letter directly follows the point and there is no second point.
    // For "1.e5" the point is at index 1, and the text becomes "1." + "0" + "e5", that is "1.0e5".
    // Anything else keeps the first error.
    if (dot != std::string_view::npos && dot + 1 < text.size() && (text[dot + 1] == 'e' || text[dot + 1] == 'E') &&
        text.find('.', dot + 1) == std::string_view::npos) {
      std::string fixed(text.substr(0, dot + 1));
      fixed += '0';
      fixed += text.substr(dot + 1);
      auto [f2, err2] = dynval::BigFloat::Parse(fixed);
      f = std::move(f2);
      err = std::move(err2);
    }
  }
  // The result keeps the number type, and no recovery is started: the token was read as a whole,
  // so the parser can go on right behind it.
  if (err) {
    return {dynval::UnknownVal(dynval::Number),
            ozm::Diagnostics{errorDiag("Invalid number literal", "Failed to recognize the value of this number literal.",
                                       tok.Range)}};
  }
  dynval::Value v = dynval::NumberVal(std::move(f));
  literals_.AddNumber(text, v);
  return {std::move(v), {}};
}

// Expects the name to be read already and the next token to be "(" or "::". It first joins a
// scoped name, then reads the arguments up to the closing parenthesis. A faulty name gives an
// `ExprSyntaxError`, whereas a fault among the arguments still gives a call node with the
// arguments read so far.
ExprResult Parser::finishParsingFunctionCall(const Token& nameTok) {
  // A copy rather than a reference, because the loop over the name parts assigns the following
  // token to it.
  Token open = peeker_.Read();
  if (open.Type != TokenOParen && open.Type != TokenDoubleColon) {
    base::Stop("finishParsingFunctionCall called with unsupported next token");
  }
  std::string name(nameTok.Bytes);
  ozm::Pos nameEnd = nameTok.Range.End;
  // For a::b( the loop runs once: it reads b, extends the name to "a::b" and leaves "(" in `open`.
  // Any other token in `open` ends the loop too and is reported below.
  while (open.Type == TokenDoubleColon) {
    const Token& part = peeker_.Read();
    if (part.Type != TokenIdent) {
      ozm::Diagnostic d = errorDiag("Missing function name",
                                    "Function scope resolution symbol :: must be followed by a function name in this "
                                    "scope.",
                                    part.Range, ozm::RangeBetween(nameTok.Range, part.Range));
      ozm::Range rng = ozm::RangeBetween(nameTok.Range, part.Range);
      recoverOver(TokenOParen);
      // The diagnostic goes both into the node and into the returned list, so it stays with the
      // expression as well as being reported.
      return {detail::MakeNode<ExprSyntaxError>(dynval::DynamicVal, ozm::Diagnostics{d}, std::move(rng)),
              ozm::Diagnostics{d}};
    }
    name += "::";
    name += part.Bytes;
    nameEnd = part.Range.End;
    open = peeker_.Read();
  }
  ozm::Range nameRange{nameTok.Range.Filename, nameTok.Range.Start, nameEnd};
  if (open.Type != TokenOParen) {
    ozm::Diagnostic d = errorDiag("Missing open parenthesis",
                                  "Function selector must be followed by an open parenthesis to begin the function "
                                  "call.",
                                  open.Range, ozm::RangeBetween(nameTok.Range, open.Range));
    ozm::Range rng = ozm::RangeBetween(nameTok.Range, open.Range);
    recoverOver(TokenOParen);
    return {detail::MakeNode<ExprSyntaxError>(dynval::DynamicVal, ozm::Diagnostics{d}, std::move(rng)),
            ozm::Diagnostics{d}};
  }
  ozm::Range openRange = open.Range;

  // Arguments may be spread over lines. From here on the function leaves the loop by `break`
  // alone, so that the one pop after it is reached each time.
  peeker_.PushIncludeNewlines(false);
  std::vector<ExprPtr> args;
  ozm::Diagnostics diags;
  bool expandFinal = false;
  ozm::Range closeRange;
  for (;;) {
    // This catches f(). On later passes a comma has just been read and the check at the end of the
    // loop has ruled out a closing parenthesis.
    if (peeker_.Peek().Type == TokenCParen) {
      closeRange = peeker_.Read().Range;
      break;
    }
    ExprResult arg = ParseExpression();
    args.push_back(std::move(arg.expr));
    diags.Extend(arg.diags);
    // The failed argument is already in `args` and stays there. `closeRange` is set only if
    // recovery stopped at a closing parenthesis, and otherwise keeps its initial value.
    if (recovery_ && arg.diags.HasErrors()) {
      const Token& stop = recover(TokenCParen);
      if (stop.Type == TokenCParen) closeRange = stop.Range;
      break;
    }
    const Token& sep = peeker_.Read();
    if (sep.Type == TokenCParen) {
      closeRange = sep.Range;
      break;
    }
    // The ellipsis applies to the final argument, so the closing parenthesis has to follow at
    // once: f(a, b...) is accepted, while f(a..., b) and f(a...,) are reported.
    if (sep.Type == TokenEllipsis) {
      expandFinal = true;
      if (peeker_.Peek().Type == TokenCParen) {
        closeRange = peeker_.Read().Range;
        break;
      }
      if (!recovery_) {
        diags.Append(errorDiag("Missing closing parenthesis",
                               "An expanded function argument (with ...) must be immediately followed by closing "
                               "parentheses.",
                               sep.Range, ozm::RangeBetween(nameTok.Range, sep.Range)));
      }
      closeRange = recover(TokenCParen).Range;
      break;
    }
    if (sep.Type != TokenComma) {
      if (sep.Type == TokenEOF) {
        diags.Append(errorDiag("Unterminated function call",
                               "There is no closing parenthesis for this function call before the end of the file. "
                               "This may be caused by incorrect parenthesis nesting elsewhere in this file.",
                               ozm::RangeBetween(nameTok.Range, openRange)));
      } else {
        diags.Append(errorDiag("Missing argument separator",
                               "A comma is required to separate each function argument from the next.", sep.Range,
                               ozm::RangeBetween(nameTok.Range, sep.Range)));
      }
      closeRange = recover(TokenCParen).Range;
      break;
    }
    // Allows a trailing comma, as in f(a, b,).
    if (peeker_.Peek().Type == TokenCParen) {
      closeRange = peeker_.Read().Range;
      break;
    }
  }
  peeker_.PopIncludeNewlines();
  return {detail::MakeNode<FunctionCallExpr>(std::move(name), std::move(args), expandFinal, std::move(nameRange),
                                             std::move(openRange), std::move(closeRange)),
          std::move(diags)};
}

// ---- steps after a term ----

namespace {

std::shared_ptr<Expression> makeRelativeTraversal(std::shared_ptr<Expression> x, ozm::TraverserPtr step,
                                                  const ozm::Range& rng) {
  if (auto st = std::dynamic_pointer_cast<ScopeTraversalExpr>(x)) {
    st->Traversal.push_back(std::move(step));
    st->SrcRange = ozm::RangeBetween(st->SrcRange, rng);
    return x;
  }
  if (auto rt = std::dynamic_pointer_cast<RelativeTraversalExpr>(x)) {
    rt->Traversal.push_back(std::move(step));
    rt->SrcRange = ozm::RangeBetween(rt->SrcRange, rng);
    return x;
  }
  // Computed first, since `x` is moved into the new node below.
  ozm::Range full = ozm::RangeBetween(x->Range(), rng);
  ozm::Traversal t;
  t.push_back(std::move(step));
  return detail::MakeNode<RelativeTraversalExpr>(std::move(x), std::move(t), std::move(full));
}

// "a.b" split at the first full stop.
std::pair<std::string, std::string> splitLegacy(std::string_view text) {
  // Needs a text with a full stop, which `LegacyIndexKey` checks beforehand. "0.1" gives "0" and
  // "1"; without a full stop, `npos + 1` wraps to zero and both halves would be the whole text.
  size_t dot = text.find('.');
  return {std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

}  // namespace

ExprResult Parser::parseExpressionTraversals(std::shared_ptr<Expression> from) {
  ozm::Diagnostics diags;
  std::shared_ptr<Expression> ret = from;
  // Most terms have no steps: take the term's range only when one follows.
  const TokenType first = peeker_.Peek().Type;
  if (first != TokenDot && first != TokenOBrack) return {std::move(ret), std::move(diags)};
  // The range of the term itself, from which each splat and index expression built in the loop
  // takes its start, however many steps lie between.
  const ozm::Range fromRange = from->Range();
  // Each pass turns one step into a new `ret`, which the next pass builds on. A full splat hands
  // the steps behind it to a nested call of this function, so the loop finds them already read.
  for (;;) {
    const TokenType next = peeker_.Peek().Type;
    if (next == TokenDot) {
      ret = ParseDotStep(std::move(ret), fromRange, diags);
    } else if (next != TokenOBrack || !ParseBracketStep(ret, fromRange, diags)) {
      return {std::move(ret), std::move(diags)};
    }
  }
}

// The key of a legacy index step ("a.0"); "a.0.1" read as one number is
// reported, as chaining two such indexes is not allowed.
dynval::Value Parser::LegacyIndexKey(const Token& tok, bool inSplat, ozm::Diagnostics& diags) {
  if (tok.Bytes.find('.') == std::string_view::npos) {
    auto [v, numDiags] = numberLitValue(tok);
    diags.Extend(numDiags);
    // The explicit move is needed, as a structured binding is not moved implicitly on return.
    return std::move(v);
  }
  auto [a, b] = splitLegacy(tok.Bytes);
  std::string detail = inSplat
                           ? base::Sprintf(
                                 "When using the legacy index syntax, chaining two indexes together is not permitted. "
                                 "Use the proper index syntax with a full splat expression [*] instead, like [%s][%s].",
                                 a, b)
                           : base::Sprintf(
                                 "When using the legacy index syntax, chaining two indexes together is not permitted. "
                                 "Use the proper index syntax instead, like [%s][%s].",
                                 a, b);
  diags.Append(errorDiag("Invalid legacy index syntax", std::move(detail), tok.Range));
  // The error starts no recovery: both indexes were in the one token, so the steps after it can
  // still be read, with this value in place of the key.
  return dynval::DynamicVal;
}

// One step after a dot: an attribute, a legacy index or an attribute-only
// splat; anything else is an error that ends the steps.
std::shared_ptr<Expression> Parser::ParseDotStep(std::shared_ptr<Expression> ret, const ozm::Range& fromRange,
                                                 ozm::Diagnostics& diags) {
  // Each accepted step gets a range from the dot to the end of its name, number or splat. The
  // token after the dot is read only once its type is accepted; on an error it stays unread.
  ozm::Range dotRange = peeker_.Read().Range;
  const Token& attr = peeker_.Peek();
  if (attr.Type == TokenIdent) {
    peeker_.Read();
    ozm::Range rng = ozm::RangeBetween(dotRange, attr.Range);
    return makeRelativeTraversal(std::move(ret), detail::MakeNode<ozm::TraverseAttr>(std::string(attr.Bytes), rng),
                                 rng);
  }
  if (attr.Type == TokenNumberLit) {
    peeker_.Read();
    dynval::Value key = LegacyIndexKey(attr, false, diags);
    ozm::Range rng = ozm::RangeBetween(dotRange, attr.Range);
    return makeRelativeTraversal(std::move(ret), detail::MakeNode<ozm::TraverseIndex>(std::move(key), rng), rng);
  }
  if (attr.Type == TokenStar) return ParseAttrSplat(std::move(ret), dotRange, fromRange, diags);
  diags.Append(errorDiag("Invalid attribute name", "An attribute name is required after a dot.", attr.Range));
  // Replaces what was parsed so far and carries every diagnostic gathered in `diags`, not just the
  // last one. `ParseObjectItem` looks for this node type to decide whether a failed item is kept.
  auto bad = detail::MakeNode<ExprSyntaxError>(dynval::DynamicVal, diags, ozm::RangeBetween(fromRange, dotRange));
  setRecovery();
  return bad;
}

// An attribute-only splat ("a.*.b.c") from its star on: the attribute and
// legacy index steps after it apply to each element. A step of another
// kind abandons the splat and leaves `ret` as it was.
std::shared_ptr<Expression> Parser::ParseAttrSplat(std::shared_ptr<Expression> ret, const ozm::Range& dotRange,
                                                   const ozm::Range& fromRange, ozm::Diagnostics& diags) {
  ozm::Range markerRange = peeker_.Read().Range;
  ozm::Traversal trav;
  // The dot of the first step, if there is one; the value is used only when `trav` has entries.
  ozm::Range firstRange = peeker_.NextRange();
  // Without any step the splat ends at its star.
  ozm::Range lastRange = markerRange;
  // Only dots go on with the splat. In a.*.b[0] the bracket ends this loop, and the index is then
  // applied to the splat's result as a whole; in a[*].b[0] it belongs to each element, because
  // there the nested call takes brackets as well.
  while (peeker_.Peek().Type == TokenDot) {
    ozm::Range dot2 = peeker_.Read().Range;
    const Token& p = peeker_.Peek();
    if (p.Type == TokenNumberLit) {
      peeker_.Read();
      dynval::Value key = LegacyIndexKey(p, true, diags);
      trav.push_back(detail::MakeNode<ozm::TraverseIndex>(std::move(key), ozm::RangeBetween(dot2, p.Range)));
      lastRange = p.Range;
      continue;
    }
    if (p.Type != TokenIdent) {
      if (!recovery_) {
        if (p.Type == TokenStar) {
          diags.Append(errorDiag("Nested splat expression not allowed",
                                 "A splat expression (*) cannot be used inside another attribute-only splat "
                                 "expression.",
                                 p.Range));
        } else {
          diags.Append(errorDiag("Invalid attribute name", "An attribute name is required after a dot.", p.Range));
        }
      }
      setRecovery();
      return ret;
    }
    peeker_.Read();
    trav.push_back(detail::MakeNode<ozm::TraverseAttr>(std::string(p.Bytes), ozm::RangeBetween(dot2, p.Range)));
    lastRange = p.Range;
  }
  ozm::Range marker = ozm::RangeBetween(dotRange, markerRange);
  // One node serves as `Item` and as the base of `Each`, and with no steps it is `Each` itself.
  // Two separate nodes would lose the link between the element and the steps applied to it.
  auto item = detail::MakeNode<AnonSymbolExpr>(marker);
  std::shared_ptr<Expression> each = item;
  if (!trav.empty()) {
    each = detail::MakeNode<RelativeTraversalExpr>(item, std::move(trav), ozm::RangeBetween(firstRange, lastRange));
  }
  auto splat = detail::MakeNode<SplatExpr>();
  splat->Source = std::move(ret);
  splat->Each = std::move(each);
  splat->Item = std::move(item);
  splat->SrcRange = ozm::RangeBetween(fromRange, lastRange);
  splat->MarkerRange = marker;
  return splat;
}

// One step in brackets: a full splat ("[*]"), whose element takes all the
// steps after it, or an index. False when the nesting limit stops the
// steps, `ret` left as it was.
bool Parser::ParseBracketStep(std::shared_ptr<Expression>& ret, const ozm::Range& fromRange, ozm::Diagnostics& diags) {
  ozm::Range openRange = peeker_.Read().Range;
  if (peeker_.Peek().Type != TokenStar) {
    ret = ParseIndexStep(std::move(ret), openRange, fromRange, diags);
    return true;
  }
  peeker_.Read();
  // A copy, as recovery may put another token in its place. While the parser is already
  // recovering, the token read here is kept even if it is no closing bracket.
  Token close = peeker_.Read();
  if (close.Type != TokenCBrack && !recovery_) {
    diags.Append(errorDiag("Missing close bracket on splat index",
                           "The star for a full splat operator must be immediately followed by a closing "
                           "bracket (\"]\").",
                           close.Range));
    close = recover(TokenCBrack);
  }
  ozm::Range marker = ozm::RangeBetween(openRange, close.Range);
  auto item = detail::MakeNode<AnonSymbolExpr>(marker);
  // Each full splat parses the rest of the steps one level deeper.
  NestingScope nest(*this);
  // `ret` has not been moved from yet, which is why the caller can still return it after a
  // refusal.
  if (!nest.Enter(marker, diags)) return false;
  // Collects the remaining steps on the placeholder element. For a[*].b[0] `each` becomes .b[0]
  // relative to `item`; for a[*][*] it becomes a second splat whose source is the first one's
  // `item`.
  ExprResult each = parseExpressionTraversals(item);
  diags.Extend(each.diags);
  auto splat = detail::MakeNode<SplatExpr>();
  splat->Source = std::move(ret);
  // Read before `each.expr` is moved. With no further steps `each` is the item, so the splat ends
  // at its marker.
  splat->SrcRange = ozm::RangeBetween(fromRange, each.expr->Range());
  splat->Each = std::move(each.expr);
  splat->Item = std::move(item);
  splat->MarkerRange = marker;
  ret = std::move(splat);
  return true;
}

// An index step after its open bracket; a constant key becomes a step of
// the traversal, any other an index expression.
std::shared_ptr<Expression> Parser::ParseIndexStep(std::shared_ptr<Expression> ret, const ozm::Range& openRange,
                                                   const ozm::Range& fromRange, ozm::Diagnostics& diags) {
  // Lets the key and the closing bracket stand on lines of their own. The setting is popped only
  // after the bracket has been read, or a newline before it would be seen.
  peeker_.PushIncludeNewlines(false);
  ExprResult key = ParseExpression();
  diags.Extend(key.diags);
  Token close;
  if (recovery_ && key.diags.HasErrors()) {
    close = recover(TokenCBrack);
  } else {
    close = peeker_.Read();
    if (close.Type != TokenCBrack && !recovery_) {
      diags.Append(errorDiag("Missing close bracket on index",
                             "The index operator must end with a closing bracket (\"]\").", close.Range));
      close = recover(TokenCBrack);
    }
  }
  peeker_.PopIncludeNewlines();
  ozm::Range bracket = ozm::RangeBetween(openRange, close.Range);
  // The test is on the kind of node, not on whether the value could be worked out: a[0] becomes a
  // traversal step, but a[-1] is a prefix operation and a[(0)] a parenthesised expression, so both
  // end up as an `IndexExpr`.
  if (auto lit = std::dynamic_pointer_cast<LiteralValueExpr>(key.expr)) {
    return makeRelativeTraversal(std::move(ret), detail::MakeNode<ozm::TraverseIndex>(lit->Val, bracket), bracket);
  }
  // A quoted key such as a["b"] is parsed as a template, not as a literal. Where it is plain text
  // it needs no variables, so it can be evaluated here without a context.
  if (auto tmpl = std::dynamic_pointer_cast<TemplateExpr>(key.expr); tmpl && tmpl->IsStringLiteral()) {
    auto [v, ignored] = tmpl->Value(nullptr);
    return makeRelativeTraversal(std::move(ret), detail::MakeNode<ozm::TraverseIndex>(std::move(v), bracket), bracket);
  }
  auto idx = detail::MakeNode<IndexExpr>();
  idx->Collection = std::move(ret);
  idx->Key = std::move(key.expr);
  idx->SrcRange = ozm::RangeBetween(fromRange, bracket);
  idx->OpenRange = openRange;
  idx->BracketRange = bracket;
  return idx;
}

// ---- constructors ----

ExprResult Parser::parseTupleCons() {
  const Token& open = peeker_.Read();
  if (open.Type != TokenOBrack) base::Stop("parseTupleCons called without peeker pointing to open bracket");
  ozm::Range openRange = open.Range;
  peeker_.PushIncludeNewlines(false);
  // The word for directly after the bracket decides, so a variable of that name cannot begin a
  // tuple. `finishParsingForExpr` pushes and pops its own newline setting; the pop here matches
  // the push above.
  if (isKeyword(peeker_.Peek(), "for")) {
    ExprResult r = finishParsingForExpr(open);
    peeker_.PopIncludeNewlines();
    return r;
  }
  std::vector<ExprPtr> exprs;
  ozm::Diagnostics diags;
  ozm::Range closeRange;
  for (;;) {
    // Accepts both the empty tuple and, after a comma read at the end of the previous pass, a
    // trailing comma.
    if (peeker_.Peek().Type == TokenCBrack) {
      closeRange = peeker_.Read().Range;
      break;
    }
    ExprResult elem = ParseExpression();
    exprs.push_back(std::move(elem.expr));
    diags.Extend(elem.diags);
    // The failed element was added before this check, so the tuple keeps whatever expression the
    // parser returned for it.
    if (recovery_ && elem.diags.HasErrors()) {
      closeRange = recover(TokenCBrack).Range;
      break;
    }
    const Token& next = peeker_.Peek();
    if (next.Type == TokenCBrack) {
      closeRange = peeker_.Read().Range;
      break;
    }
    if (next.Type != TokenComma) {
      if (!recovery_) {
        if (next.Type == TokenEOF) {
          diags.Append(errorDiag("Unterminated tuple constructor expression",
                                 "There is no corresponding closing bracket before the end of the file. This may be "
                                 "caused by incorrect bracket nesting elsewhere in this file.",
                                 openRange));
        } else {
          diags.Append(errorDiag("Missing item separator", "Expected a comma to mark the beginning of the next item.",
                                 next.Range, ozm::RangeBetween(openRange, next.Range)));
        }
      }
      // `recover` gives back the token at which it stopped, and the tuple is taken to end there.
      closeRange = recover(TokenCBrack).Range;
      break;
    }
    peeker_.Read();
  }
  peeker_.PopIncludeNewlines();
  auto node = detail::MakeNode<TupleConsExpr>();
  node->Exprs = std::move(exprs);
  node->SrcRange = ozm::RangeBetween(openRange, closeRange);
  node->OpenRange = openRange;
  return {std::move(node), std::move(diags)};
}

namespace {

constexpr const char* kUnterminatedObject =
    "There is no corresponding closing brace before the end of the file. This may be caused by incorrect brace "
    "nesting elsewhere in this file.";

// An object item's key followed by `sep`, neither "=" nor ":".
void ReportMissingValue(const Token& sep, const ozm::Range& openRange, ozm::Diagnostics& diags) {
  // The context runs from the opening brace to the unexpected token. Only the end-of-file case
  // does without it and marks the brace itself.
  ozm::Range ctx = ozm::RangeBetween(openRange, sep.Range);
  switch (sep.Type) {
    case TokenNewline:
    case TokenComma:
      diags.Append(errorDiag("Missing attribute value",
                             "Expected an attribute value, introduced by an equals sign (\"=\").", sep.Range, ctx));
      break;
    case TokenIdent:
      diags.Append(errorDiag("Missing key/value separator",
                             "Expected an equals sign (\"=\") to mark the beginning of the attribute value. If "
                             "you intended to given an attribute name containing periods or spaces, write the "
                             "name in quotes to create a string literal.",
                             sep.Range, ctx));
      break;
    case TokenEOF:
      diags.Append(errorDiag("Unterminated object constructor expression", kUnterminatedObject, openRange));
      break;
    default:
      diags.Append(errorDiag("Missing key/value separator",
                             "Expected an equals sign (\"=\") to mark the beginning of the attribute value.", sep.Range,
                             ctx));
      break;
  }
}

// An object item followed by `next`, neither a separator nor the close.
void ReportMissingItemSeparator(const Token& next, const ozm::Range& openRange, ozm::Diagnostics& diags) {
  if (next.Type == TokenEOF) {
    diags.Append(errorDiag("Unterminated object constructor expression", kUnterminatedObject, openRange));
  } else {
    diags.Append(errorDiag("Missing attribute separator",
                           "Expected a newline or comma to mark the beginning of the next attribute.", next.Range,
                           ozm::RangeBetween(openRange, next.Range)));
  }
}

}  // namespace

ExprResult Parser::parseObjectCons() {
  const Token& open = peeker_.Read();
  if (open.Type != TokenOBrace) base::Stop("parseObjectCons called without peeker pointing to open brace");
  ozm::Range openRange = open.Range;
  // Newlines are skipped just for this look ahead, so that "for" is found even on a line below the
  // brace. The setting is popped at once, because between plain items newlines count as
  // separators.
  peeker_.PushIncludeNewlines(false);
  bool forExpr = isKeyword(peeker_.Peek(), "for");
  peeker_.PopIncludeNewlines();
  if (forExpr) return finishParsingForExpr(open);

  peeker_.PushIncludeNewlines(true);
  std::vector<ObjectConsItem> items;
  ozm::Diagnostics diags;
  ozm::Range closeRange;
  for (;;) {
    const Token& first = peeker_.Peek();
    // Skips blank lines and the newline behind a comma: `ParseObjectItem` reads a single
    // separator, so in "a = 1," followed by a line break the comma is read there and the newline
    // here.
    if (first.Type == TokenNewline) {
      peeker_.Read();
      continue;
    }
    if (first.Type == TokenCBrace) {
      closeRange = peeker_.Read().Range;
      break;
    }
    if (!ParseObjectItem(openRange, items, diags, closeRange)) break;
  }
  peeker_.PopIncludeNewlines();
  auto node = detail::MakeNode<ObjectConsExpr>();
  node->Items = std::move(items);
  node->SrcRange = ozm::RangeBetween(openRange, closeRange);
  node->OpenRange = openRange;
  return {std::move(node), std::move(diags)};
}

// One "key = value" item of an object constructor and the separator after
// it. False when the constructor ends there, at its close or where the
// parser gave up on it; `closeRange` is then where it ends.
bool Parser::ParseObjectItem(const ozm::Range& openRange, std::vector<ObjectConsItem>& items, ozm::Diagnostics& diags,
                             ozm::Range& closeRange) {
  // Must be noted before the key is parsed, since `ParseExpression` reads the parenthesis. It
  // marks a key such as (a) as an expression, in contrast to a bare a.
  bool force = peeker_.Peek().Type == TokenOParen;
  ExprResult key = ParseExpression();
  diags.Extend(key.diags);
  if (recovery_ && key.diags.HasErrors()) {
    closeRange = recover(TokenCBrace).Range;
    return false;
  }
  auto keyExpr = detail::MakeNode<ObjectConsKeyExpr>();
  keyExpr->Wrapped = std::move(key.expr);
  keyExpr->ForceNonLiteral = force;

  const Token& sep = peeker_.Peek();
  // An equals sign and a colon are equally good here, so { a = 1 } and { a : 1 } give the same
  // item.
  if (sep.Type != TokenEqual && sep.Type != TokenColon) {
    if (!recovery_) ReportMissingValue(sep, openRange, diags);
    closeRange = recover(TokenCBrace).Range;
    return false;
  }
  peeker_.Read();

  ExprResult value = ParseExpression();
  diags.Extend(value.diags);
  if (recovery_ && value.diags.HasErrors()) {
    // A failed item is dropped unless its value is a syntax error node. In { a = b. } the missing
    // name after the dot gives such a node, so the item for a survives; a value that failed in
    // another way leaves no trace in `items`.
    if (std::dynamic_pointer_cast<ExprSyntaxError>(value.expr)) {
      items.push_back(ObjectConsItem{std::move(keyExpr), std::move(value.expr)});
    }
    closeRange = recover(TokenCBrace).Range;
    return false;
  }
  items.push_back(ObjectConsItem{std::move(keyExpr), std::move(value.expr)});

  const Token& next = peeker_.Peek();
  // The last item needs no separator before the closing brace.
  if (next.Type == TokenCBrace) {
    closeRange = peeker_.Read().Range;
    return false;
  }
  if (next.Type == TokenComma || next.Type == TokenNewline) {
    peeker_.Read();
    return true;
  }
  if (!recovery_) ReportMissingItemSeparator(next, openRange, diags);
  closeRange = recover(TokenCBrace).Range;
  return false;
}

// What a 'for' expression holds between its brackets.
struct Parser::ForClause {
  // `keyName` stays empty when only one name is given.
  std::string keyName, valName;
  // `keyExpr` is null unless "=>" was used, and `condExpr` is null without an 'if' clause. The
  // other two are set once `ParseForNames` and `ParseForResult` have both returned true.
  std::shared_ptr<Expression> collExpr, keyExpr, valExpr, condExpr;
  bool group = false;
  // Meaningful only while `group` is true.
  ozm::Range ellipsisRange;
};

namespace {

// The bracket that closes a 'for' expression opened by `open`.
TokenType ForCloser(TokenType open) {
  if (open == TokenOBrack) return TokenCBrack;
  if (open != TokenOBrace) base::Stop("finishParsingForExpr called with invalid open token");
  return TokenCBrace;
}

// A key is required for an object and not allowed for a tuple, as is the
// grouping ellipsis.
void CheckForResult(const Parser::ForClause& f, TokenType closer, const ozm::Range& ctx, ozm::Diagnostics& diags) {
  // Only adds diagnostics; the caller builds the node regardless. A tuple with both a key and an
  // ellipsis gets two errors. `f` must be complete and not yet moved from, as the ranges come from
  // its expressions.
  if (closer == TokenCBrack) {
    if (f.keyExpr) {
      diags.Append(errorDiag("Invalid 'for' expression", "Key expression is not valid when building a tuple.",
                             f.keyExpr->Range(), ctx));
    }
    if (f.group) {
      diags.Append(errorDiag("Invalid 'for' expression",
                             "Grouping ellipsis (...) cannot be used when building a tuple.", f.ellipsisRange, ctx));
    }
  } else if (!f.keyExpr) {
    diags.Append(errorDiag("Invalid 'for' expression", "Key expression is required when building an object.",
                           f.valExpr->Range(), ctx));
  }
}

std::shared_ptr<Expression> MakeForExpr(Parser::ForClause&& f, const ozm::Range& ctx, const ozm::Range& openRange,
                                        const ozm::Range& closeRange) {
  auto node = detail::MakeNode<ForExpr>();
  node->KeyVar = std::move(f.keyName);
  node->ValVar = std::move(f.valName);
  node->CollExpr = std::move(f.collExpr);
  node->KeyExpr = std::move(f.keyExpr);
  node->ValExpr = std::move(f.valExpr);
  node->CondExpr = std::move(f.condExpr);
  node->Group = f.group;
  node->SrcRange = ctx;
  node->OpenRange = openRange;
  node->CloseRange = closeRange;
  return node;
}

}  // namespace

// Reports a malformed 'for' expression at the next token, unless the parser
// is already recovering from an earlier error.
void Parser::ComplainFor(const char* detail, const ozm::Range& openRange, ozm::Diagnostics& diags) {
  // Only the report is left out; the callers give up or recover in the same way whether or not it
  // was made.
  if (recovery_) return;
  const ozm::Range& at = peeker_.NextRange();
  diags.Append(errorDiag("Invalid 'for' expression", detail, at, ozm::RangeBetween(openRange, at)));
}

// The names after 'for' ("v" or "k, v"), the 'in' keyword and the
// collection expression; false when the expression is to be given up.
bool Parser::ParseForNames(ForClause& f, const ozm::Range& openRange, ozm::Diagnostics& diags) {
  if (peeker_.Peek().Type != TokenIdent) {
    ComplainFor("For expression requires variable name after 'for'.", openRange, diags);
    return false;
  }
  f.valName = std::string(peeker_.Read().Bytes);
  if (peeker_.Peek().Type == TokenComma) {
    peeker_.Read();
    // The first name is taken for the value until a comma shows otherwise. In "for k, v in m" k is
    // first stored in `valName`, moved to `keyName` at the comma and replaced by v; in "for v in
    // m" nothing moves.
    f.keyName = std::move(f.valName);
    if (peeker_.Peek().Type != TokenIdent) {
      ComplainFor("For expression requires value variable name after comma.", openRange, diags);
      return false;
    }
    f.valName = std::string(peeker_.Read().Bytes);
  }
  if (!isKeyword(peeker_.Peek(), "in")) {
    ComplainFor("For expression requires the 'in' keyword after its name declarations.", openRange, diags);
    return false;
  }
  peeker_.Read();
  ExprResult coll = ParseExpression();
  diags.Extend(coll.diags);
  f.collExpr = std::move(coll.expr);
  // An error that did not start recovery is recorded above but lets the rest of the expression be
  // parsed.
  return !(recovery_ && coll.diags.HasErrors());
}

// The colon and what each element gives: a value, or "key => value",
// then the grouping ellipsis and the 'if' clause, both optional; false
// when the expression is to be given up.
bool Parser::ParseForResult(ForClause& f, const ozm::Range& openRange, ozm::Diagnostics& diags) {
  if (peeker_.Peek().Type != TokenColon) {
    ComplainFor("For expression requires a colon after the collection expression.", openRange, diags);
    return false;
  }
  peeker_.Read();
  // Whether this is the key or the value is known only when the next token has been seen, so the
  // result is held back until then.
  ExprResult first = ParseExpression();
  if (peeker_.Peek().Type == TokenFatArrow) {
    peeker_.Read();
    ExprResult second = ParseExpression();
    // Added after both were parsed, first before second, so that the diagnostics of both sides are
    // kept even if one of them makes the expression fail.
    diags.Extend(first.diags);
    diags.Extend(second.diags);
    if (recovery_ && (first.diags.HasErrors() || second.diags.HasErrors())) return false;
    f.keyExpr = std::move(first.expr);
    f.valExpr = std::move(second.expr);
  } else {
    diags.Extend(first.diags);
    if (recovery_ && first.diags.HasErrors()) return false;
    f.valExpr = std::move(first.expr);
  }
  // Accepted here for tuples too; `CheckForResult` rejects it there, which allows a more exact
  // message than a stray token would get. It has to come before the 'if' clause.
  if (peeker_.Peek().Type == TokenEllipsis) {
    f.ellipsisRange = peeker_.Read().Range;
    f.group = true;
  }
  if (isKeyword(peeker_.Peek(), "if")) {
    peeker_.Read();
    ExprResult cond = ParseExpression();
    diags.Extend(cond.diags);
    if (recovery_ && cond.diags.HasErrors()) return false;
    f.condExpr = std::move(cond.expr);
  }
  return true;
}

// Takes over from the tuple and object parsers, which have read the opening bracket and seen, but
// not read, the word for. The parts are gathered in a `ForClause`, checked against the kind of
// bracket and then moved into the node.
ExprResult Parser::finishParsingForExpr(const Token& open) {
  peeker_.PushIncludeNewlines(false);
  // Pops the newline setting on each return below, after the closing bracket has been dealt with.
  struct PopOnExit {
    Peeker& p;
    ~PopOnExit() { p.PopIncludeNewlines(); }
  } pop{peeker_};

  ozm::Range openRange = open.Range;
  const Token& kw = peeker_.Read();
  if (!isKeyword(kw, "for")) base::Stop("finishParsingForExpr called without peeker pointing to 'for' identifier");
  const TokenType closer = ForCloser(open.Type);

  ozm::Diagnostics diags;
  ForClause f;
  // The second part is parsed only if the first succeeded. If either fails, the parts read so far
  // are dropped and a placeholder covers the range up to where recovery stopped.
  if (!ParseForNames(f, openRange, diags) || !ParseForResult(f, openRange, diags)) {
    const Token& stop = recover(closer);
    return {unknownLiteral(ozm::RangeBetween(openRange, stop.Range)), std::move(diags)};
  }
  ozm::Range closeRange;
  if (peeker_.Peek().Type == closer) {
    closeRange = peeker_.Read().Range;
  } else {
    // All parts are present at this point, so the node is still built, ending where recovery
    // stops.
    ComplainFor("Extra characters after the end of the 'for' expression.", openRange, diags);
    closeRange = recover(closer).Range;
  }
  const ozm::Range ctx = ozm::RangeBetween(openRange, closeRange);
  // Has to run before `f` is moved into the node on the next line.
  CheckForResult(f, closer, ctx, diags);
  return {MakeForExpr(std::move(f), ctx, openRange, closeRange), std::move(diags)};
}

}  // namespace ozmsyntax
