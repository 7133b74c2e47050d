/*
 * Turns configuration, expression, template or traversal source into syntax nodes plus
 * diagnostics, by recursive descent over tokens scanned on demand. Each parse entry point goes
 * through parseTokens, which sets up a token stream, a Peeker and a Parser, runs one grammar call
 * and then drains the tokens left over. The Peeker hides comments and, depending on the top of
 * IncludeNewlinesStack, line ends. On a fault the parser records a diagnostic, sets recovery_ and
 * skips to a closing token or line end, so the caller still gets a partial result. The Lex
 * functions and ValidIdentifier scan without parsing.
 */
#include "libs/ozm/v2/ozmsyntax/parser.h"

#include <functional>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/unicode.h"
#include "libs/base/sync/stack.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmsyntax/arena.h"
#include "libs/ozm/v2/ozmsyntax/parser_internal.h"
#include "libs/ozm/v2/ozmsyntax/scanner.h"

namespace ozmsyntax {

// ---- Peeker ----

Token Peeker::pull() {
  // Every raw token passes here once, in source order, so the checker and the optional sink also
  // see the comments and newlines that nextToken later hides from the grammar.
  Token tok = stream_->Next();
  checker_->Check(tok);
  if (sink_) sink_->Add(tok);
  if (tok.Type == TokenEOF) sourceDone_ = true;
  return tok;
}

// Index i counts raw tokens from the read position, not from the start of the buffer: with
// aheadHead_ at 2, ahead(0) is ahead_[2].
const Token& Peeker::ahead(size_t i) {
  while (ahead_.size() - aheadHead_ <= i) {
    // Only reached before TokenEOF: nextToken stops at it.
    ahead_.push_back(pull());
  }
  return ahead_[aheadHead_ + i];
}

// Finds the next token the grammar should see without consuming anything. The second value is how
// many raw tokens that covers, skipped ones included: for two comments followed by an identifier
// it is 3.
std::pair<Token, size_t> Peeker::nextToken() {
  for (size_t i = 0;; i++) {
    const Token& tok = ahead(i);
    switch (tok.Type) {
      case TokenNewline:
        if (includingNewlines()) return {tok, i + 1};
        continue;
      case TokenComment:
        // A line comment ends its line: where line ends count, it reads as one.
        if (includingNewlines() && !tok.Bytes.empty() && tok.Bytes.back() == '\n') {
          return {Token{TokenNewline, tok.Bytes.substr(tok.Bytes.size() - 1), tok.Range}, i + 1};
        }
        continue;
      default:
        return {tok, i + 1};
    }
  }
}

// Returns a copy, so callers that bind the result to a const reference hold a token of their own,
// which stays valid when the buffer below is cleared.
Token Peeker::Read() {
  auto [tok, n] = peeked();
  peekValid_ = false;
  // The raw token just read is the last one consumed (a comment for the line
  // end it stands for, which shares its range).
  prev_ = ahead_[aheadHead_ + n - 1];
  hasPrev_ = true;
  // With a comment followed by TokenEOF, n is 2 and drops to 1: the head moves past the comment
  // and rests on the end token. Recovery loops rely on this, since any number of reads at the end
  // of input give TokenEOF again.
  if (tok.Type == TokenEOF) n--;  // stays, to be read again
  aheadHead_ += n;
  // Once all buffered tokens are consumed the buffer restarts at index 0, which keeps it from
  // growing with the length of the input.
  if (aheadHead_ == ahead_.size()) {
    ahead_.clear();
    aheadHead_ = 0;
  }
  return tok;
}

// Pulls the rest of the source without buffering it, so that the checker and sink cover the whole
// input even when the grammar stopped early. Tokens drained here can no longer be read, so this
// must come after the last Read or Peek.
void Peeker::Drain() {
  while (!sourceDone_) pull();
}

bool Peeker::PopIncludeNewlines() {
  if (IncludeNewlinesStack.empty()) base::Stop("PopIncludeNewlines on an empty IncludeNewlinesStack");
  bool top = IncludeNewlinesStack.back();
  IncludeNewlinesStack.pop_back();
  // The cached peek was chosen under the old setting. The buffer holds raw tokens, so the next
  // peek filters them afresh, and a newline that was skipped over before can become visible again.
  peekValid_ = false;
  return top;
}

void Peeker::AssertEmptyIncludeNewlinesStack() const {
  // One entry is the resting state, not zero: it is the base setting that remains when each push
  // has been matched by a pop. Any other count means a grammar method left without restoring the
  // setting.
  if (IncludeNewlinesStack.size() != 1) {
    std::string list = "[]bool{";
    for (size_t i = 0; i < IncludeNewlinesStack.size(); i++) {
      if (i > 0) list += ", ";
      list += IncludeNewlinesStack[i] ? "true" : "false";
    }
    list += "}";
    base::Stop(base::Sprintf("non-empty IncludeNewlinesStack after parse: %s", list));
  }
}

// ---- shared helpers ----

ozm::Diagnostic errorDiag(std::string summary, std::string detail, const ozm::Range& subject) {
  ozm::Diagnostic d;
  d.Severity = ozm::DiagError;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  d.Subject = subject.Ptr();
  return d;
}

ozm::Diagnostic errorDiag(std::string summary, std::string detail, const ozm::Range& subject,
                          const ozm::Range& context) {
  ozm::Diagnostic d = errorDiag(std::move(summary), std::move(detail), subject);
  d.Context = context.Ptr();
  return d;
}

// Maps an opener to its closer and back. The mapping is not symmetric for template sequences:
// TokenTemplateControl gives TokenTemplateSeqEnd, but that gives TokenTemplateInterp, so code that
// compares openers has to treat the two kinds of opener alike. Types without a partner give
// TokenNil.
TokenType oppositeBracket(TokenType t) {
  switch (t) {
    case TokenOParen:
      return TokenCParen;
    case TokenCParen:
      return TokenOParen;
    case TokenOBrack:
      return TokenCBrack;
    case TokenCBrack:
      return TokenOBrack;
    case TokenOBrace:
      return TokenCBrace;
    case TokenCBrace:
      return TokenOBrace;
    case TokenOQuote:
      return TokenCQuote;
    case TokenCQuote:
      return TokenOQuote;
    case TokenOHeredoc:
      return TokenCHeredoc;
    case TokenCHeredoc:
      return TokenOHeredoc;
    case TokenTemplateInterp:
    case TokenTemplateControl:
      return TokenTemplateSeqEnd;
    case TokenTemplateSeqEnd:
      return TokenTemplateInterp;
    default:
      return TokenNil;
  }
}

// Counts one more level of nesting. After true the caller owes a leaveNesting; after false nothing
// was counted, the input has been skipped to its end, and the caller must return without calling
// leaveNesting.
bool Parser::enterNesting(const ozm::Range& at, ozm::Diagnostics& diags) {
  // A positive stackLimit_ is the trial limit of a parse on the caller's own stack. With a limit
  // of 64, entering a level while depth_ is already 64 throws, and parseTokens catches it and
  // starts over. A limit of 0 turns this check off and leaves only kMaxNestingDepth.
  if (stackLimit_ > 0 && depth_ >= stackLimit_) throw DeeperThanStack{};
  if (depth_ < kMaxNestingDepth) {
    depth_++;
    return true;
  }
  if (!recovery_) {
    diags.Append(errorDiag("Too deeply nested",
                           base::Sprintf("Brackets, braces, parentheses, template sequences and blocks may be nested "
                                         "at most %d levels deep.",
                                         kMaxNestingDepth),
                           at));
  }
  // Nothing after this point can be trusted to nest any less: skip it all.
  recover(TokenEOF);
  return false;
}

// ---- recovery ----

Token Parser::recover(TokenType end) {
  TokenType start = oppositeBracket(end);
  recovery_ = true;
  int nest = 0;
  for (;;) {
    const Token& tok = peeker_.Read();
    TokenType ty = tok.Type;
    // oppositeBracket names only TokenTemplateInterp as the opener here. Without folding control
    // sequences into it, the end of a nested one would be taken for the end being looked for.
    if (end == TokenTemplateSeqEnd && ty == TokenTemplateControl) ty = TokenTemplateInterp;
    if (ty == start) {
      nest++;
    } else if (ty == end) {
      // For the rest of a block reading `{ } }`, nest goes to 1, back to 0 at the first close
      // brace, and the second one is returned.
      if (nest < 1) return tok;
      nest--;
    } else if (ty == TokenEOF) {
      return tok;
    }
  }
}

// Skips forward to the next `start` token and then past its matching closer. If the input ends
// first, recover reads the same TokenEOF again and returns at once.
Token Parser::recoverOver(TokenType start) {
  for (;;) {
    const Token& tok = peeker_.Read();
    if (tok.Type == start || tok.Type == TokenEOF) break;
  }
  return recover(oppositeBracket(start));
}

// Skips the rest of a broken attribute or block, up to and including the first newline outside all
// brackets. A faulty item that opens a brace is thus skipped whole, with its inner lines, rather
// than having them read as items of the enclosing body.
void Parser::recoverAfterBodyItem() {
  recovery_ = true;
  std::vector<TokenType> open;
  for (;;) {
    const Token& tok = peeker_.Read();
    switch (tok.Type) {
      case TokenNewline:
        if (open.empty()) return;
        break;
      case TokenEOF:
        return;
      case TokenOBrace:
      case TokenOBrack:
      case TokenOParen:
      case TokenOQuote:
      case TokenOHeredoc:
      case TokenTemplateInterp:
      case TokenTemplateControl:
        open.push_back(tok.Type);
        break;
      case TokenCBrace:
      case TokenCBrack:
      case TokenCParen:
      case TokenCQuote:
      case TokenCHeredoc: {
        // Openers left unclosed inside are dropped until the one that matches. After `( [`, a `)`
        // drops the bracket and then the parenthesis, leaving the stack empty, so the next newline
        // ends the skip. A closer with no matching opener empties the stack as well.
        TokenType opener = oppositeBracket(tok.Type);
        while (!open.empty() && open.back() != opener) open.pop_back();
        if (!open.empty()) open.pop_back();
        break;
      }
      case TokenTemplateSeqEnd:
        // Either kind of template opener ends the search, since both are closed by the same token
        // type.
        while (!open.empty() && open.back() != TokenTemplateInterp && open.back() != TokenTemplateControl) {
          open.pop_back();
        }
        if (!open.empty()) open.pop_back();
        break;
      default:
        break;
    }
  }
}

// ---- bodies ----

std::pair<std::shared_ptr<Body>, ozm::Diagnostics> Parser::ParseBody(TokenType end) {
  // Reads items until `end`, which is TokenCBrace for a block and TokenEOF for a whole file. The
  // result is never null, even when items were faulty.
  auto body = detail::MakeNode<Body>();
  ozm::Diagnostics diags;
  // For a block the token read last is its open brace, so the body's range starts there and an
  // unclosed block is reported at that brace.
  ozm::Range startRange = peeker_.PrevRange();
  ozm::Range endRange;
  for (;;) {
    const Token& next = peeker_.Peek();
    // This test comes before the others so that, for a file body, TokenEOF counts as the normal
    // end and not as an unclosed block.
    if (next.Type == end) {
      endRange = next.Range;
      peeker_.Read();
      break;
    }
    if (next.Type == TokenNewline) {
      peeker_.Read();
      continue;
    }
    if (next.Type == TokenIdent) {
      // The identifier has only been peeked at; ParseBodyItem reads it itself. The item comes back
      // with a block, an attribute or neither, the last when the item was unreadable and has been
      // skipped.
      auto [item, itemDiags] = ParseBodyItem();
      diags.Extend(itemDiags);
      if (item.block) {
        body->Blocks.push_back(std::move(item.block));
      } else if (item.attr) {
        // The first definition wins. A later one with the same name is reported, with the place of
        // the first in the message, and its expression is dropped.
        auto it = body->Attributes.find(item.attr->Name);
        if (it != body->Attributes.end()) {
          diags.Append(errorDiag("Attribute redefined",
                                 base::Sprintf("The argument %q was already set at %s. Each argument may be set "
                                               "only once.",
                                               item.attr->Name, it->second->NameRange.String()),
                                 item.attr->NameRange));
        } else {
          // The name is copied before the attribute is handed over, so the key does not depend on
          // a pointer that is moved in the same call.
          std::string name = item.attr->Name;
          body->Attributes.emplace(std::move(name), std::move(item.attr));
        }
      }
      continue;
    }
    const Token& bad = peeker_.Read();
    // Once recovery_ is set, a stray token here may be just a result of the earlier fault, so it
    // is consumed without another message.
    if (!recovery_) {
      if (bad.Type == TokenOQuote) {
        diags.Append(errorDiag("Invalid argument name", "Argument names must not be quoted.", bad.Range));
      } else if (bad.Type == TokenEOF) {
        diags.Append(errorDiag("Unclosed configuration block",
                               "There is no closing brace for this block before the end of the file. This may be "
                               "caused by incorrect brace nesting elsewhere in this file.",
                               startRange));
      } else {
        diags.Append(errorDiag("Argument or block definition required",
                               "An argument or block definition is required here.", bad.Range));
      }
    }
    // Taken before recover moves on, so the body's range ends at the offending token and not at
    // the closer found after skipping.
    endRange = peeker_.PrevRange();
    recover(end);
    break;
  }
  body->SrcRange = ozm::RangeBetween(startRange, endRange);
  // A zero-width range just past the last token of the body.
  body->EndRange = ozm::Range{endRange.Filename, endRange.End, endRange.End};
  return {std::move(body), std::move(diags)};
}

std::pair<BodyItem, ozm::Diagnostics> Parser::ParseBodyItem() {
  // The token after the name decides the kind of item: an equals sign makes an attribute; a quote,
  // an open brace or another identifier makes a block. That token is only peeked at here, because
  // the two finishing methods expect to read it themselves.
  const Token& ident = peeker_.Read();
  if (ident.Type != TokenIdent) {
    recoverAfterBodyItem();
    return {BodyItem{}, ozm::Diagnostics{errorDiag("Argument or block definition required",
                                                   "An argument or block definition is required here.",
                                                   ident.Range)}};
  }
  const Token& next = peeker_.Peek();
  switch (next.Type) {
    case TokenEqual: {
      auto [attr, diags] = finishParsingBodyAttribute(ident, false);
      return {BodyItem{std::move(attr), nullptr}, std::move(diags)};
    }
    case TokenOQuote:
    case TokenOBrace:
    case TokenIdent: {
      auto [block, diags] = finishParsingBodyBlock(ident);
      return {BodyItem{nullptr, std::move(block)}, std::move(diags)};
    }
    default:
      // The peeked token is still unread. For a lone name on a line it is the newline, which this
      // call consumes, so the body goes on with the next line.
      recoverAfterBodyItem();
      return {BodyItem{}, ozm::Diagnostics{errorDiag(
                              "Argument or block definition required",
                              "An argument or block definition is required here. To set an argument, use the "
                              "equals sign \"=\" to introduce the argument value.",
                              ident.Range)}};
  }
}

std::pair<std::shared_ptr<Attribute>, ozm::Diagnostics> Parser::finishParsingBodyAttribute(const Token& name,
                                                                                            bool singleLine) {
  const Token& eq = peeker_.Read();
  // Both callers have already peeked at an equals sign, so anything else is a programming error
  // and not bad input.
  if (eq.Type != TokenEqual) base::Stop("finishParsingBodyAttribute called with next not equals");
  ozm::Range eqRange = eq.Range;

  auto [expr, diags] = ParseExpression();
  ozm::Range endRange;
  // The expression parser gave up partway, so what follows is not a reliable line end. The rest of
  // the item is skipped without a second message about a missing newline.
  if (recovery_ && diags.HasErrors()) {
    endRange = peeker_.PrevRange();
    recoverAfterBodyItem();
  } else {
    endRange = peeker_.PrevRange();
    // In the single-line form, as in `a { b = 1 }`, the token after the value is left unread for
    // CloseSingleLineBlock to judge.
    if (!singleLine) {
      const Token& end = peeker_.Peek();
      // The end of the input also ends an attribute, so the last line of a file needs no newline.
      // Reading TokenEOF does not use it up, and ParseBody still finds it.
      if (end.Type == TokenNewline || end.Type == TokenEOF) {
        peeker_.Read();
      } else {
        if (!recovery_) {
          if (end.Type == TokenComma) {
            diags.Append(errorDiag("Unexpected comma after argument",
                                   "Argument definitions must be separated by newlines, not commas. An argument "
                                   "definition must end with a newline.",
                                   end.Range, ozm::RangeBetween(name.Range, end.Range)));
          } else {
            diags.Append(errorDiag("Missing newline after argument", "An argument definition must end with a newline.",
                                   end.Range, ozm::RangeBetween(name.Range, end.Range)));
          }
        }
        recoverAfterBodyItem();
      }
    }
  }

  // The node is built even after errors, so callers may use it without a null check;
  // parseSingleAttrBody depends on that.
  auto attr = detail::MakeNode<Attribute>();
  attr->Name = std::string(name.Bytes);
  attr->Expr = std::move(expr);
  attr->SrcRange = ozm::RangeBetween(name.Range, endRange);
  attr->NameRange = name.Range;
  attr->EqualsRange = eqRange;
  return {std::move(attr), std::move(diags)};
}

namespace {

// The block given back for a header the parser could not read, so that
// the caller still sees its type and labels.
std::shared_ptr<Block> PlaceholderBlock(const Token& typeName, const std::vector<std::string>& labels,
                                        const std::vector<ozm::Range>& labelRanges) {
  auto block = detail::MakeNode<Block>();
  block->Type = std::string(typeName.Bytes);
  block->Labels = labels;
  block->LabelRanges = labelRanges;
  // The body is an empty node rather than null, and every range falls back to the type name, the
  // one token known to have been read.
  block->Body = detail::MakeNode<Body>();
  block->Body->SrcRange = typeName.Range;
  block->Body->EndRange = typeName.Range;
  block->TypeRange = typeName.Range;
  block->OpenBraceRange = typeName.Range;
  block->CloseBraceRange = typeName.Range;
  return block;
}

}  // namespace

// The labels of a block up to its open brace. False when the header ends
// in anything else: that is reported and the rest of the item skipped.
bool Parser::ParseBlockLabels(const Token& typeName, std::vector<std::string>& labels,
                              std::vector<ozm::Range>& labelRanges, ozm::Range& openRange, ozm::Diagnostics& diags) {
  // Labels may be quoted or bare and may be mixed: `a "b" c {` gives the labels b and c. Each pass
  // adds to both vectors, so labels[i] always belongs to labelRanges[i].
  for (;;) {
    const Token& tok = peeker_.Peek();
    switch (tok.Type) {
      case TokenOQuote: {
        QuotedString s = parseQuotedStringLiteral();
        labels.push_back(std::move(s.text));
        labelRanges.push_back(s.rng);
        diags.Extend(s.diags);
        break;
      }
      case TokenIdent: {
        const Token& id = peeker_.Read();
        labels.emplace_back(id.Bytes);
        labelRanges.push_back(id.Range);
        break;
      }
      case TokenOBrace:
        // The open brace is consumed on success, leaving the reader at the first token of the
        // content.
        openRange = peeker_.Read().Range;
        return true;
      default: {
        ozm::Range ctx = ozm::RangeBetween(typeName.Range, tok.Range);
        // The newline and equals cases are reported even during recovery, unlike the general
        // message below.
        if (tok.Type == TokenNewline) {
          diags.Append(errorDiag("Invalid block definition",
                                 "A block definition must have block content delimited by \"{\" and \"}\", "
                                 "starting on the same line as the block header.",
                                 tok.Range, ctx));
        } else if (tok.Type == TokenEqual) {
          diags.Append(errorDiag("Invalid block definition",
                                 "The equals sign \"=\" indicates an argument definition, and must not be used "
                                 "when defining a block.",
                                 tok.Range, ctx));
        } else if (!recovery_) {
          diags.Append(errorDiag("Invalid block definition",
                                 "Either a quoted string block label or an opening brace (\"{\") is expected here.",
                                 tok.Range, ctx));
        }
        // The token that ended the header is still unread, so when it is a newline the skip stops
        // right there and the next line is parsed as usual.
        recoverAfterBodyItem();
        return false;
      }
    }
  }
}

// The content of a block after its open brace: a body of lines, or one
// argument on the header's line closed on that line. Faults of the
// single-line form go to `diags`; the body's own come back with it.
std::pair<std::shared_ptr<Body>, ozm::Diagnostics> Parser::ParseBlockContent(const Token& typeName,
                                                                             const ozm::Range& openRange,
                                                                             ozm::Diagnostics& diags) {
  const Token& first = peeker_.Peek();
  // An empty block `{}` goes to ParseBody, which meets the close brace at once. An open brace
  // followed by a line comment goes there too, because the comment reads as a newline.
  if (first.Type == TokenNewline || first.Type == TokenEOF || first.Type == TokenCBrace) {
    return ParseBody(TokenCBrace);
  }
  auto content = parseSingleAttrBody();
  // Runs even if the argument could not be read and `content` is null, since the reader still has
  // to get past the block's close brace.
  CloseSingleLineBlock(typeName, openRange, diags);
  return content;
}

// The close brace right after a single-line block's argument.
void Parser::CloseSingleLineBlock(const Token& typeName, const ozm::Range& openRange, ozm::Diagnostics& diags) {
  // Each path other than the close brace ends in recover, which skips the rest of the block,
  // further arguments included. In `a { b = 1, c = 2 }` the comma is reported, and c never reaches
  // the tree.
  const Token& next = peeker_.Peek();
  switch (next.Type) {
    case TokenCBrace:
      peeker_.Read();
      return;
    case TokenComma:
      diags.Append(errorDiag("Invalid single-argument block definition",
                             "Single-line block syntax can include only one argument definition. To define "
                             "multiple arguments, use the multi-line block syntax with one argument definition "
                             "per line.",
                             next.Range));
      break;
    case TokenNewline:
      diags.Append(errorDiag("Invalid single-argument block definition",
                             "An argument definition on the same line as its containing block creates a "
                             "single-line block definition, which must also be closed on the same line. Place "
                             "the block's closing brace immediately after the argument definition.",
                             next.Range));
      break;
    default:
      if (!recovery_) {
        if (next.Type == TokenEOF) {
          diags.Append(errorDiag("Unclosed configuration block",
                                 "There is no closing brace for this block before the end of the file. This may "
                                 "be caused by incorrect brace nesting elsewhere in this file.",
                                 openRange, ozm::RangeBetween(typeName.Range, openRange)));
        } else {
          diags.Append(errorDiag("Invalid single-argument block definition",
                                 "A single-line block definition must end with a closing brace immediately after "
                                 "its single argument definition.",
                                 next.Range));
        }
      }
      break;
  }
  recover(TokenCBrace);
}

// The newline (or end of file) that must follow a block's close brace.
void Parser::EndBlockLine(const Token& typeName, ozm::Diagnostics& diags) {
  // A close brace at the very end of the input is accepted; anything else on the same line, such
  // as a second block, is reported and skipped.
  const Token& after = peeker_.Peek();
  if (after.Type == TokenNewline || after.Type == TokenEOF) {
    peeker_.Read();
    return;
  }
  if (!recovery_) {
    diags.Append(errorDiag("Missing newline after block definition", "A block definition must end with a newline.",
                           after.Range, ozm::RangeBetween(typeName.Range, after.Range)));
  }
  recoverAfterBodyItem();
}

std::pair<std::shared_ptr<Block>, ozm::Diagnostics> Parser::finishParsingBodyBlock(const Token& typeName) {
  ozm::Diagnostics diags;
  std::vector<std::string> labels;
  std::vector<ozm::Range> labelRanges;
  ozm::Range openRange;
  // The order matters: the nesting level is entered only after the header was read up to its open
  // brace. Either failure returns before leaveNesting, which is right because no level was
  // counted.
  if (!ParseBlockLabels(typeName, labels, labelRanges, openRange, diags) || !enterNesting(openRange, diags)) {
    return {PlaceholderBlock(typeName, labels, labelRanges), std::move(diags)};
  }
  auto [body, bodyDiags] = ParseBlockContent(typeName, openRange, diags);
  leaveNesting();
  diags.Extend(bodyDiags);
  // Must be read before EndBlockLine, which consumes the newline and would make that the previous
  // token. After a proper close this is the brace; after an unclosed block it is the end of the
  // input.
  ozm::Range closeRange = peeker_.PrevRange();
  EndBlockLine(typeName, diags);

  // A null body comes from parseSingleAttrBody when the line held no argument. It is replaced
  // here, so a Block handed out by this method always has a Body.
  if (!body && diags.HasErrors()) {
    body = detail::MakeNode<Body>();
    body->SrcRange = ozm::RangeBetween(openRange, closeRange);
    body->EndRange = closeRange;
  }
  if (!body) body = detail::MakeNode<Body>();

  auto block = detail::MakeNode<Block>();
  block->Type = std::string(typeName.Bytes);
  block->Labels = std::move(labels);
  block->Body = std::move(body);
  block->TypeRange = typeName.Range;
  block->LabelRanges = std::move(labelRanges);
  block->OpenBraceRange = openRange;
  block->CloseBraceRange = closeRange;
  return {std::move(block), std::move(diags)};
}

std::pair<std::shared_ptr<Body>, ozm::Diagnostics> Parser::parseSingleAttrBody() {
  // Reads the one argument allowed on the header's line. The result is null if that is not an
  // argument; finishParsingBodyBlock then supplies an empty body.
  const Token& ident = peeker_.Read();
  if (ident.Type != TokenIdent) {
    recoverAfterBodyItem();
    return {nullptr, ozm::Diagnostics{errorDiag("Argument or block definition required",
                                                "An argument or block definition is required here.", ident.Range)}};
  }
  const Token& next = peeker_.Peek();
  switch (next.Type) {
    case TokenEqual: {
      // Passing true leaves the token after the value unread, so that the block's closing is
      // checked by the caller and not taken for a missing newline.
      auto [attr, diags] = finishParsingBodyAttribute(ident, true);
      auto body = detail::MakeNode<Body>();
      body->SrcRange = attr->SrcRange;
      body->EndRange = ozm::Range{attr->SrcRange.Filename, attr->SrcRange.End, attr->SrcRange.End};
      std::string name = attr->Name;
      body->Attributes.emplace(std::move(name), std::move(attr));
      return {std::move(body), std::move(diags)};
    }
    case TokenOQuote:
    case TokenOBrace:
    case TokenIdent: {
      // The range and name are saved before the skip, and both go into the message. The nested
      // block itself is dropped, not parsed.
      ozm::Range subject = ozm::RangeBetween(ident.Range, next.Range);
      std::string nameText(ident.Bytes);
      recoverAfterBodyItem();
      return {nullptr, ozm::Diagnostics{errorDiag(
                           "Argument definition required",
                           base::Sprintf("A single-line block definition can contain only a single argument. If you "
                                         "meant to define argument %q, use an equals sign to assign it a value. To "
                                         "define a nested block, place it on a line of its own within its parent "
                                         "block.",
                                         nameText),
                           subject)}};
    }
    default:
      recoverAfterBodyItem();
      return {nullptr, ozm::Diagnostics{errorDiag(
                           "Argument or block definition required",
                           "An argument or block definition is required here. To set an argument, use the equals "
                           "sign \"=\" to introduce the argument value.",
                           ident.Range)}};
  }
}

// ---- absolute traversals ----

std::pair<ozm::Traversal, ozm::Diagnostics> Parser::parseTraversal() {
  // Reads a name followed by attribute and index steps until the end of the input. For `a.b[0]`
  // the steps are a root a, an attribute b covering `.b`, and an index 0 covering `[0]`. On a
  // fault the steps read so far are returned with the diagnostics.
  ozm::Traversal steps;
  ozm::Diagnostics diags;
  const Token& root = peeker_.Read();
  if (root.Type != TokenIdent) {
    diags.Append(errorDiag("Variable name required", "Must begin with a variable name.", root.Range));
    return {steps, diags};
  }
  ozm::Range rootRange = root.Range;
  steps.push_back(detail::MakeNode<ozm::TraverseRoot>(std::string(root.Bytes), rootRange));
  for (;;) {
    const Token& next = peeker_.Peek();
    switch (next.Type) {
      // The only way out without an error from this loop, so a successful result means that the
      // whole input was one traversal.
      case TokenEOF:
        return {steps, diags};
      case TokenDot: {
        ozm::Range dotRange = peeker_.Read().Range;
        const Token& name = peeker_.Read();
        if (name.Type != TokenIdent) {
          diags.Append(errorDiag("Attribute name required",
                                 name.Type == TokenStar ? "Splat expressions (.*) may not be used here."
                                                        : "Dot must be followed by attribute name.",
                                 name.Range, ozm::RangeBetween(rootRange, name.Range)));
          return {steps, diags};
        }
        steps.push_back(
            detail::MakeNode<ozm::TraverseAttr>(std::string(name.Bytes), ozm::RangeBetween(dotRange, name.Range)));
        break;
      }
      case TokenOBrack: {
        ozm::Range openRange = peeker_.Read().Range;
        const Token& key = peeker_.Peek();
        dynval::Value keyVal;
        if (key.Type == TokenNumberLit) {
          auto [v, numDiags] = numberLitValue(peeker_.Read());
          keyVal = std::move(v);
          diags.Extend(numDiags);
        } else if (key.Type == TokenOQuote) {
          QuotedString s = parseQuotedStringLiteral();
          diags.Extend(s.diags);
          // The key is put into Unicode normalization form C, so that a letter written as one code
          // point and the same letter written with a combining mark give the same key.
          keyVal = dynval::StringVal(base::NFC(s.text));
        } else if (key.Type == TokenStar) {
          diags.Append(errorDiag("Attribute name required", "Splat expressions ([*]) may not be used here.", key.Range,
                                 ozm::RangeBetween(rootRange, key.Range)));
          return {steps, diags};
        } else {
          diags.Append(errorDiag("Index value required",
                                 "Index brackets must contain either a literal number or a literal string.", key.Range,
                                 ozm::RangeBetween(rootRange, key.Range)));
          return {steps, diags};
        }
        const Token& closer = peeker_.Read();
        if (closer.Type != TokenCBrack) {
          diags.Append(errorDiag("Unclosed index brackets", "Index key must be followed by a closing bracket.",
                                 closer.Range, ozm::RangeBetween(openRange, closer.Range)));
        }
        // The step is added even when the closing bracket is missing, so a caller using the
        // partial result still sees the key; the check below then stops the loop.
        steps.push_back(detail::MakeNode<ozm::TraverseIndex>(std::move(keyVal),
                                                             ozm::RangeBetween(openRange, closer.Range)));
        if (diags.HasErrors()) return {steps, diags};
        break;
      }
      default:
        diags.Append(errorDiag("Invalid character", "Expected an attribute access or an index operator.", next.Range,
                               ozm::RangeBetween(rootRange, next.Range)));
        return {steps, diags};
    }
  }
}

// ---- entry points ----

namespace {

// A parse first runs on the calling thread, whose stack may be small (and
// sanitizer builds use several times more of it per level), and may go only
// kShallowNesting levels deep there. Input that goes deeper is parsed again
// from the start on a thread of its own with a stack large enough for the
// full nesting limit. Real configurations nest a few levels, so only
// hostile or generated input pays for the thread.
//
// Inputs of a megabyte or more go to that thread at once: there the cost of
// the thread is small beside the parse, and the tree comes from a heap of
// the thread's own, which keeps its pages when the tree is dropped. The
// main thread's heap hands a dropped tree's pages back to the system and
// faults them in again for the next one, which made repeated parses of a
// 10 MB file about twice as slow.
constexpr size_t kDeepStackSize = size_t{1} << 29;
// Enough for ordinary nesting. Going past it does not produce a diagnostic but starts the parse
// again on the large stack.
constexpr int kShallowNesting = 64;
// 1,048,576 bytes; an input of exactly this size already goes to the thread.
constexpr size_t kThreadBytes = size_t{1} << 20;

std::pair<Tokens, ozm::Diagnostics> lex(std::string_view src, const std::string& filename, ozm::Pos start,
                                        ScanMode mode) {
  // Scans everything up front, unlike parseTokens, and returns the token list even when some of
  // its tokens are reported as invalid.
  Tokens toks = scanTokens(src, filename, start, mode);
  ozm::Diagnostics diags = checkInvalidTokens(toks);
  return {std::move(toks), std::move(diags)};
}

}  // namespace

std::pair<Tokens, ozm::Diagnostics> LexConfig(std::string_view src, const std::string& filename, ozm::Pos start) {
  return lex(src, filename, start, scanNormal);
}

std::pair<Tokens, ozm::Diagnostics> LexExpression(std::string_view src, const std::string& filename,
                                                  ozm::Pos start) {
  return lex(src, filename, start, scanNormal);
}

std::pair<Tokens, ozm::Diagnostics> LexTemplate(std::string_view src, const std::string& filename, ozm::Pos start) {
  // Template mode differs from the two functions above in how the text is read from the first
  // byte: as template content, not as configuration syntax.
  return lex(src, filename, start, scanTemplate);
}

bool ValidIdentifier(std::string_view s) {
  static const std::string kNoFile;
  // The whole string must scan as one identifier: the result has to be exactly that token and
  // TokenEOF. Extra text adds a token or changes the first one, and an empty string has no
  // identifier to offer.
  Tokens toks = scanTokens(s, kNoFile, ozm::Pos{0, 0, 0}, scanIdentOnly);
  return toks.size() == 2 && toks[0].Type == TokenIdent && toks[1].Type == TokenEOF;
}

namespace {

// Runs `fn`, the grammar part of one entry point, over the tokens of `src`
// as they are scanned. Its diagnostics follow the invalid-token ones of the
// whole input, as when the input is lexed before it is parsed.
template <class F>
ozm::Diagnostics parseTokens(std::string_view src, const std::string& filename, ozm::Pos start, ScanMode mode,
                             F&& fn, TokenSink* sink = nullptr) {
  // Both results live outside `attempt` because it may run twice, and the second run may be on
  // another thread.
  InvalidTokenChecker checker;
  ozm::Diagnostics parseDiags;
  auto attempt = [&](int stackLimit) {
    // A fresh checker and a restarted sink discard what an abandoned attempt had gathered;
    // otherwise the tokens scanned before the restart would be reported and recorded twice.
    checker = InvalidTokenChecker{};
    if (sink) sink->Begin();
    // Opened before the parser objects, so it covers every node made by the grammar call, and
    // sized by the source length.
    detail::ArenaScope arena(src.size());
    TokenStream stream(src, filename, start, mode);
    Peeker pk(stream, checker, sink);
    Parser p(pk, stackLimit, src.size());
    parseDiags = fn(p, pk);
    // Checked after the grammar call has returned, so an attempt abandoned by an exception, with
    // its pushes not undone, never reaches it. Its Peeker is discarded with the attempt.
    pk.AssertEmptyIncludeNewlinesStack();
    // Needed because a grammar call may return before the end of the input, as a traversal does at
    // its first fault.
    pk.Drain();
  };
  bool onThread = src.size() >= kThreadBytes;
  if (!onThread) {
    try {
      attempt(kShallowNesting);
    } catch (const Parser::DeeperThanStack&) {
      // Nothing of the abandoned attempt is kept: `fn` stores its results
      // only when its grammar call returns.
      onThread = true;
    }
  }
  if (onThread) {
    // The limit of 0 means that this run cannot throw DeeperThanStack; nesting that goes too deep
    // becomes an ordinary diagnostic through kMaxNestingDepth.
    std::function<void()> deep = [&] { attempt(0); };
    // Without a thread of its own the parse still runs, on the caller's
    // stack, as deep as that stack allows.
    if (base::Error err = base::RunWithStackSize(kDeepStackSize, deep)) deep();
  }
  ozm::Diagnostics diags = std::move(checker.Diags);
  diags.Extend(parseDiags);
  return diags;
}

}  // namespace

namespace {

std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics> parseConfig(std::string_view src, const std::string& filename,
                                                                    ozm::Pos start, TokenSink* sink) {
  // The sink is optional; a null pointer means that no tokens are recorded.
  auto file = std::make_shared<ozm::File>();
  file->Bytes = std::string(src);
  // The tokens view the file's own copy, which outlives the parse.
  std::shared_ptr<Body> body;
  ozm::Diagnostics diags = parseTokens(
      file->Bytes, filename, start, scanNormal,
      [&](Parser& p, Peeker&) {
        auto [b, bodyDiags] = p.ParseBody(TokenEOF);
        // Assigned only after ParseBody returns, which keeps a restarted parse from leaving a
        // half-built body behind.
        body = std::move(b);
        return std::move(bodyDiags);
      },
      sink);
  // Comes before the next line because that one moves `body` away and would leave the navigation
  // data with a null pointer.
  file->Nav = std::make_shared<const Navigation>(body);
  file->Body = std::move(body);
  return {std::move(file), std::move(diags)};
}

}  // namespace

std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics> ParseConfig(std::string_view src, const std::string& filename,
                                                                    ozm::Pos start) {
  return parseConfig(src, filename, start, nullptr);
}

std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics> ParseConfig(std::string_view src, const std::string& filename,
                                                                    ozm::Pos start, TokenSink& sink) {
  return parseConfig(src, filename, start, &sink);
}

std::pair<ExprPtr, ozm::Diagnostics> ParseExpression(std::string_view src, const std::string& filename,
                                                     ozm::Pos start) {
  ExprPtr expr;
  ozm::Diagnostics diags = parseTokens(src, filename, start, scanNormal, [&](Parser& p, Peeker& pk) {
    // Line ends are hidden for the whole expression, so it may span several lines without
    // brackets. The pop below restores the single base entry that parseTokens checks for.
    pk.PushIncludeNewlines(false);
    ExprResult r = p.ParseExpression();
    expr = std::move(r.expr);
    Token next = pk.Peek();
    // In `1 2` the expression ends after the 1, and the 2 is reported. During recovery the
    // leftovers stem from a fault already reported, so they pass without a message.
    if (next.Type != TokenEOF && !p.recovery()) {
      r.diags.Append(errorDiag("Extra characters after expression",
                               "An expression was successfully parsed, but extra characters were found after it.",
                               next.Range));
    }
    pk.PopIncludeNewlines();
    return std::move(r.diags);
  });
  return {std::move(expr), std::move(diags)};
}

std::pair<ExprPtr, ozm::Diagnostics> ParseTemplate(std::string_view src, const std::string& filename,
                                                   ozm::Pos start) {
  ExprPtr expr;
  ozm::Diagnostics diags = parseTokens(src, filename, start, scanTemplate, [&](Parser& p, Peeker&) {
    // No newline setting is pushed here, unlike in the expression and traversal entry points, so
    // the parse starts with the Peeker's base setting.
    ExprResult r = p.ParseTemplate();
    expr = std::move(r.expr);
    return std::move(r.diags);
  });
  return {std::move(expr), std::move(diags)};
}

std::pair<ozm::Traversal, ozm::Diagnostics> ParseTraversalAbs(std::string_view src, const std::string& filename,
                                                              ozm::Pos start) {
  ozm::Traversal trav;
  ozm::Diagnostics diags = parseTokens(src, filename, start, scanNormal, [&](Parser& p, Peeker& pk) {
    pk.PushIncludeNewlines(false);
    // No test for leftover tokens is needed afterwards, because parseTraversal reports anything
    // that does not continue the traversal.
    auto [t, travDiags] = p.parseTraversal();
    trav = std::move(t);
    pk.PopIncludeNewlines();
    return std::move(travDiags);
  });
  return {std::move(trav), std::move(diags)};
}

}  // namespace ozmsyntax
