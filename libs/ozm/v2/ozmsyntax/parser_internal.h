// The token reader and the parser record shared by every native parse
// function of one parse.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/operators.h"
#include "libs/ozm/v2/ozmsyntax/scanner.h"
#include "libs/ozm/v2/ozmsyntax/structure.h"
#include "libs/ozm/v2/ozmsyntax/token.h"
#include "libs/ozm/v2/traversal.h"

namespace ozmsyntax {

class TokenSink;

// The token reader of one parse. Tokens are handed out by value: the reader
// may scan them as they are asked for and forget them once read, so a parse
// never needs the token list of a whole file.
class Peeker {
 public:
  // Over tokens scanned on demand; each scanned token also goes through
  // `checker`, in scan order, and to `sink` when there is one.
  Peeker(TokenStream& stream, InvalidTokenChecker& checker, TokenSink* sink = nullptr)
      : stream_(&stream), checker_(&checker), sink_(sink) {
    IncludeNewlinesStack.push_back(true);
  }

  Token Peek() { return peeked().tok; }
  Token Read();
  ozm::Range NextRange() { return Peek().Range; }
  // The range of the last token read; the next one's before any read.
  ozm::Range PrevRange() { return hasPrev_ ? prev_.Range : NextRange(); }
  bool includingNewlines() const { return IncludeNewlinesStack.back(); }
  void PushIncludeNewlines(bool include) {
    IncludeNewlinesStack.push_back(include);
    peekValid_ = false;
  }
  bool PopIncludeNewlines();
  void AssertEmptyIncludeNewlinesStack() const;
  // Scans what the parse left unread, so that every token is checked.
  void Drain();

  std::vector<bool> IncludeNewlinesStack;

 private:
  // The next significant token and how many raw tokens reading it consumes.
  std::pair<Token, size_t> nextToken();
  // The same, remembered until the next read or change of the newline
  // mode: a term's end is peeked by every caller that may continue it.
  struct Peeked {
    Token tok;
    size_t consumed = 0;
  };
  const Peeked& peeked() {
    if (!peekValid_) {
      auto [tok, n] = nextToken();
      peek_ = {tok, n};
      peekValid_ = true;
    }
    return peek_;
  }
  // The i-th unread raw token, scanning it when needed.
  const Token& ahead(size_t i);
  Token pull();

  TokenStream* stream_;
  InvalidTokenChecker* checker_;
  TokenSink* sink_;
  bool sourceDone_ = false;  // TokenEOF has been pulled
  // Unread raw tokens from aheadHead_ on; TokenEOF, once there, is never
  // removed. A vector reused in place: the unread part is a few tokens.
  std::vector<Token> ahead_;
  size_t aheadHead_ = 0;
  Token prev_;
  bool hasPrev_ = false;
  Peeked peek_;
  bool peekValid_ = false;
};

// Literal values of one parse, shared between equal texts. Values are
// immutable, and configurations repeat the same strings and numbers many
// times, so sharing saves an allocation (and a number conversion) for each
// repeat. The cache is direct-mapped with a fixed size: texts that occur
// once only displace each other instead of growing it with the input.
class LiteralCache {
 public:
  // Sized for an input of `inputBytes`: a small file has few literals to
  // share, and building a large table would cost it more than sharing saves.
  explicit LiteralCache(size_t inputBytes = 0);
  dynval::Value String(std::string_view text);
  // Null when `text` is not cached.
  const dynval::Value* Number(std::string_view text);
  void AddNumber(std::string_view text, const dynval::Value& v);

 private:
  struct Slot {
    std::string text;
    dynval::Value value;
    bool used = false;
  };
  size_t slots_;
  // Allocated on first use: most parses of small expressions never need it.
  Slot& slot(std::vector<Slot>& table, std::string_view text);
  std::vector<Slot> strings_, numbers_;
};

struct ExprResult {
  std::shared_ptr<Expression> expr;
  ozm::Diagnostics diags;
};

struct BodyItem {
  std::shared_ptr<Attribute> attr;
  std::shared_ptr<Block> block;
};

class Parser {
 public:
  // `stackLimit` > 0: the nesting depth the current stack is known to
  // hold; going deeper throws DeeperThanStack so that the caller can start
  // over on a larger stack. 0: no limit but kMaxNestingDepth.
  explicit Parser(Peeker& p, int stackLimit = 0, size_t inputBytes = 0)
      : peeker_(p), literals_(inputBytes), stackLimit_(stackLimit) {}
  struct DeeperThanStack {};

  std::pair<std::shared_ptr<Body>, ozm::Diagnostics> ParseBody(TokenType end);
  std::pair<BodyItem, ozm::Diagnostics> ParseBodyItem();
  std::pair<std::shared_ptr<Body>, ozm::Diagnostics> parseSingleAttrBody();
  std::pair<std::shared_ptr<Attribute>, ozm::Diagnostics> finishParsingBodyAttribute(const Token& name,
                                                                                      bool singleLine);
  std::pair<std::shared_ptr<Block>, ozm::Diagnostics> finishParsingBodyBlock(const Token& typeName);
  bool ParseBlockLabels(const Token& typeName, std::vector<std::string>& labels, std::vector<ozm::Range>& labelRanges,
                        ozm::Range& openRange, ozm::Diagnostics& diags);
  std::pair<std::shared_ptr<Body>, ozm::Diagnostics> ParseBlockContent(const Token& typeName,
                                                                       const ozm::Range& openRange,
                                                                       ozm::Diagnostics& diags);
  void CloseSingleLineBlock(const Token& typeName, const ozm::Range& openRange, ozm::Diagnostics& diags);
  void EndBlockLine(const Token& typeName, ozm::Diagnostics& diags);

  ExprResult ParseExpression();
  ExprResult parseTernaryConditional();
  ExprResult parseBinaryOps(size_t level);
  ExprResult parseExpressionWithTraversals();
  ExprResult parseExpressionTerm();
  ExprResult parseExpressionTraversals(std::shared_ptr<Expression> from);
  std::shared_ptr<Expression> ParseDotStep(std::shared_ptr<Expression> ret, const ozm::Range& fromRange,
                                           ozm::Diagnostics& diags);
  std::shared_ptr<Expression> ParseAttrSplat(std::shared_ptr<Expression> ret, const ozm::Range& dotRange,
                                             const ozm::Range& fromRange, ozm::Diagnostics& diags);
  bool ParseBracketStep(std::shared_ptr<Expression>& ret, const ozm::Range& fromRange, ozm::Diagnostics& diags);
  std::shared_ptr<Expression> ParseIndexStep(std::shared_ptr<Expression> ret, const ozm::Range& openRange,
                                             const ozm::Range& fromRange, ozm::Diagnostics& diags);
  dynval::Value LegacyIndexKey(const Token& tok, bool inSplat, ozm::Diagnostics& diags);
  ExprResult finishParsingFunctionCall(const Token& name);
  ExprResult parseTupleCons();
  ExprResult parseObjectCons();
  bool ParseObjectItem(const ozm::Range& openRange, std::vector<ObjectConsItem>& items, ozm::Diagnostics& diags,
                       ozm::Range& closeRange);
  ExprResult finishParsingForExpr(const Token& open);
  struct ForClause;
  void ComplainFor(const char* detail, const ozm::Range& openRange, ozm::Diagnostics& diags);
  bool ParseForNames(ForClause& f, const ozm::Range& openRange, ozm::Diagnostics& diags);
  bool ParseForResult(ForClause& f, const ozm::Range& openRange, ozm::Diagnostics& diags);
  std::pair<dynval::Value, ozm::Diagnostics> numberLitValue(const Token& tok);

  ExprResult ParseTemplate();
  ExprResult parseTemplate(TokenType end, bool flush);
  struct TemplateInner {
    std::vector<ExprPtr> exprs;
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
  Token recover(TokenType end);
  Token recoverOver(TokenType start);
  void recoverAfterBodyItem();

  Peeker& peek() { return peeker_; }
  LiteralCache& literals() { return literals_; }

  // Nesting guard: true when one more level is allowed; otherwise reports
  // the depth once, skips the rest of the input and gives false.
  bool enterNesting(const ozm::Range& at, ozm::Diagnostics& diags);
  void leaveNesting() { depth_--; }

 private:
  friend class TemplateGatherer;
  Peeker& peeker_;
  LiteralCache literals_;
  bool recovery_ = false;
  int depth_ = 0;
  int stackLimit_ = 0;
};

TokenType oppositeBracket(TokenType t);

// A diagnostic of severity error.
ozm::Diagnostic errorDiag(std::string summary, std::string detail, const ozm::Range& subject);
ozm::Diagnostic errorDiag(std::string summary, std::string detail, const ozm::Range& subject,
                          const ozm::Range& context);

}  // namespace ozmsyntax
