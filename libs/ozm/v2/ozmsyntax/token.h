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

// A kind of token, coded as a code point that suggests it. Single-character
// punctuation carries its own character so that the scanner can take the
// byte as the type.
enum TokenType : int32_t {
  TokenNil = 0,
  TokenNewline = '\n',
  TokenBang = '!',
  TokenPercent = '%',
  TokenBitwiseAnd = '&',
  TokenApostrophe = '\'',
  TokenOParen = '(',
  TokenCParen = ')',
  TokenStar = '*',
  TokenPlus = '+',
  TokenComma = ',',
  TokenMinus = '-',
  TokenDot = '.',
  TokenSlash = '/',
  TokenColon = ':',
  TokenSemicolon = ';',
  TokenLessThan = '<',
  TokenEqual = '=',
  TokenGreaterThan = '>',
  TokenQuestion = '?',
  TokenComment = 'C',
  TokenOHeredoc = 'H',
  TokenIdent = 'I',
  TokenNumberLit = 'N',
  TokenQuotedLit = 'Q',
  TokenStringLit = 'S',
  TokenOBrack = '[',
  TokenCBrack = ']',
  TokenBitwiseXor = '^',
  TokenBacktick = '`',
  TokenCHeredoc = 'h',
  TokenOBrace = '{',
  TokenBitwiseOr = '|',
  TokenCBrace = '}',
  TokenBitwiseNot = '~',
  TokenOQuote = 0xAB,
  TokenCQuote = 0xBB,
  TokenTemplateControl = 0x3BB,
  TokenEllipsis = 0x2026,
  TokenFatArrow = 0x21D2,
  TokenTemplateSeqEnd = 0x220E,
  TokenAnd = 0x2227,
  TokenOr = 0x2228,
  TokenTemplateInterp = 0x222B,
  TokenEqualOp = 0x2254,
  TokenNotEqual = 0x2260,
  TokenLessThanEq = 0x2264,
  TokenGreaterThanEq = 0x2265,
  TokenEOF = 0x2404,
  TokenTabs = 0x2409,
  TokenQuotedNewline = 0x2424,
  TokenStarStar = 0x279A,
  TokenDoubleColon = 0x2E2C,
  TokenInvalid = 0xFFFD,
  TokenBadUTF8 = 0x1F4A9,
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
class invalidTokenChecker {
 public:
  void Check(const Token& tok);
  ozm::Diagnostics Diags;

 private:
  int toldBitwise_ = 0, toldApostrophe_ = 0, toldBacktick_ = 0;
  bool toldSemicolon_ = false, toldBadUTF8_ = false;
};

}  // namespace ozmsyntax
