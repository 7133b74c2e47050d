// Tokens of the native syntax: their kinds, the token record, and the pass
// that reports tokens of characters the language does not use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/pos.h"

namespace ozmsyntax {

// The kinds of token, one per line: X(name, code). Each kind is coded as a
// code point that suggests it. Single-character punctuation carries its
// own character so that the scanner can take the byte as the type.
#define ZN_OZMSYNTAX_TOKEN_TYPES(X) \
  X(TokenNil, 0)                    \
  X(TokenNewline, '\n')             \
  X(TokenBang, '!')                 \
  X(TokenPercent, '%')              \
  X(TokenBitwiseAnd, '&')           \
  X(TokenApostrophe, '\'')          \
  X(TokenOParen, '(')               \
  X(TokenCParen, ')')               \
  X(TokenStar, '*')                 \
  X(TokenPlus, '+')                 \
  X(TokenComma, ',')                \
  X(TokenMinus, '-')                \
  X(TokenDot, '.')                  \
  X(TokenSlash, '/')                \
  X(TokenColon, ':')                \
  X(TokenSemicolon, ';')            \
  X(TokenLessThan, '<')             \
  X(TokenEqual, '=')                \
  X(TokenGreaterThan, '>')          \
  X(TokenQuestion, '?')             \
  X(TokenComment, 'C')              \
  X(TokenOHeredoc, 'H')             \
  X(TokenIdent, 'I')                \
  X(TokenNumberLit, 'N')            \
  X(TokenQuotedLit, 'Q')            \
  X(TokenStringLit, 'S')            \
  X(TokenOBrack, '[')               \
  X(TokenCBrack, ']')               \
  X(TokenBitwiseXor, '^')           \
  X(TokenBacktick, '`')             \
  X(TokenCHeredoc, 'h')             \
  X(TokenOBrace, '{')               \
  X(TokenBitwiseOr, '|')            \
  X(TokenCBrace, '}')               \
  X(TokenBitwiseNot, '~')           \
  X(TokenOQuote, 0xAB)              \
  X(TokenCQuote, 0xBB)              \
  X(TokenTemplateControl, 0x3BB)    \
  X(TokenEllipsis, 0x2026)          \
  X(TokenFatArrow, 0x21D2)          \
  X(TokenTemplateSeqEnd, 0x220E)    \
  X(TokenAnd, 0x2227)               \
  X(TokenOr, 0x2228)                \
  X(TokenTemplateInterp, 0x222B)    \
  X(TokenEqualOp, 0x2254)           \
  X(TokenNotEqual, 0x2260)          \
  X(TokenLessThanEq, 0x2264)        \
  X(TokenGreaterThanEq, 0x2265)     \
  X(TokenEOF, 0x2404)               \
  X(TokenTabs, 0x2409)              \
  X(TokenQuotedNewline, 0x2424)     \
  X(TokenStarStar, 0x279A)          \
  X(TokenDoubleColon, 0x2E2C)       \
  X(TokenInvalid, 0xFFFD)           \
  X(TokenBadUTF8, 0x1F4A9)

enum TokenType : int32_t {
#define ZN_OZMSYNTAX_TOKEN_ENUM(name, code) name = code,
  ZN_OZMSYNTAX_TOKEN_TYPES(ZN_OZMSYNTAX_TOKEN_ENUM)
#undef ZN_OZMSYNTAX_TOKEN_ENUM
};

// The type's name ("TokenIdent"), or "TokenType(<n>)" for other values.
std::string String(TokenType t);
// The qualified debugging form ("ozmsyntax.TokenIdent").
std::string DebugString(TokenType t);

struct Token {
  TokenType Type = TokenNil;
  // A view into the scanned input: the input must outlive the token.
  std::string_view Bytes;
  ozm::Range Range;
};

using Tokens = std::vector<Token>;

// Diagnostics for the tokens of characters that the language does not use,
// in token order. Repetitive kinds are reported a limited number of times.
ozm::Diagnostics checkInvalidTokens(const Tokens& tokens);

// The same check fed one token at a time, for tokens that are consumed while
// they are scanned. Diagnostics are in feeding order.
class InvalidTokenChecker {
 public:
  void Check(const Token& tok);
  ozm::Diagnostics Diags;

 private:
  int toldBitwise_ = 0, toldApostrophe_ = 0, toldBacktick_ = 0;
  bool toldSemicolon_ = false, toldBadUTF8_ = false;
};

}  // namespace ozmsyntax
