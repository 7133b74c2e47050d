// The token reader and the parser record shared by every native parse
// function of one parse.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/operators.h"
#include "libs/ozm/v2/ozmsyntax/structure.h"
#include "libs/ozm/v2/ozmsyntax/token.h"
#include "libs/ozm/v2/traversal.h"

namespace ozmsyntax {

class peeker {
 public:
  explicit peeker(const Tokens& toks) : toks_(toks) { IncludeNewlinesStack.push_back(true); }

  const Token& Peek() { return nextToken().first; }
  const Token& Read() {
    auto [tok, next] = nextToken();
    cursor_ = next;
    return tok;
  }
  const ozm::Range& NextRange() { return Peek().Range; }
  const ozm::Range& PrevRange() {
    if (cursor_ == 0) return NextRange();
    return toks_[cursor_ - 1].Range;
  }
  bool includingNewlines() const { return IncludeNewlinesStack.back(); }
  void PushIncludeNewlines(bool include) { IncludeNewlinesStack.push_back(include); }
  bool PopIncludeNewlines();
  void AssertEmptyIncludeNewlinesStack() const;

  std::vector<bool> IncludeNewlinesStack;

 private:
  std::pair<const Token&, size_t> nextToken();

  const Tokens& toks_;
  size_t cursor_ = 0;
  // The line ends delivered in place of line comments, by token index; a
  // map keeps references to them stable.
  std::map<size_t, Token> commentNewlines_;
};

struct ExprResult {
  std::shared_ptr<Expression> expr;
  ozm::Diagnostics diags;
};

struct BodyItem {
  std::shared_ptr<Attribute> attr;
  std::shared_ptr<Block> block;
};

class parser {
 public:
  explicit parser(peeker& p) : peeker_(p) {}

  std::pair<std::shared_ptr<Body>, ozm::Diagnostics> ParseBody(TokenType end);
  std::pair<BodyItem, ozm::Diagnostics> ParseBodyItem();
  std::pair<std::shared_ptr<Body>, ozm::Diagnostics> parseSingleAttrBody();
  std::pair<std::shared_ptr<Attribute>, ozm::Diagnostics> finishParsingBodyAttribute(const Token& name,
                                                                                      bool singleLine);
  std::pair<std::shared_ptr<Block>, ozm::Diagnostics> finishParsingBodyBlock(const Token& typeName);

  ExprResult ParseExpression();
  ExprResult parseTernaryConditional();
  ExprResult parseBinaryOps(size_t level);
  ExprResult parseExpressionWithTraversals();
  ExprResult parseExpressionTerm();
  ExprResult parseExpressionTraversals(std::shared_ptr<Expression> from);
  ExprResult finishParsingFunctionCall(const Token& name);
  ExprResult parseTupleCons();
  ExprResult parseObjectCons();
  ExprResult finishParsingForExpr(const Token& open);
  std::pair<dynval::Value, ozm::Diagnostics> numberLitValue(const Token& tok);

  ExprResult ParseTemplate();
  ExprResult parseTemplate(TokenType end, bool flush);
  struct TemplateInner {
    std::vector<std::shared_ptr<Expression>> exprs;
    bool passthru = false;
    ozm::Range rng;
    ozm::Diagnostics diags;
  };
  TemplateInner parseTemplateInner(TokenType end, bool flush);
  struct QuotedString {
    std::string text;
    ozm::Range rng;
    ozm::Diagnostics diags;
  };
  QuotedString parseQuotedStringLiteral();

  std::pair<ozm::Traversal, ozm::Diagnostics> parseTraversal();

  void setRecovery() { recovery_ = true; }
  bool recovery() const { return recovery_; }
  const Token& recover(TokenType end);
  const Token& recoverOver(TokenType start);
  void recoverAfterBodyItem();

  peeker& peek() { return peeker_; }

  // Nesting guard: true when one more level is allowed; otherwise reports
  // the depth once, skips the rest of the input and gives false.
  bool enterNesting(const ozm::Range& at, ozm::Diagnostics& diags);
  void leaveNesting() { depth_--; }

 private:
  friend class templateGatherer;
  peeker& peeker_;
  bool recovery_ = false;
  int depth_ = 0;
};

TokenType oppositeBracket(TokenType t);

// A diagnostic of severity error.
ozm::Diagnostic errorDiag(std::string summary, std::string detail, const ozm::Range& subject);
ozm::Diagnostic errorDiag(std::string summary, std::string detail, const ozm::Range& subject,
                          const ozm::Range& context);

}  // namespace ozmsyntax
