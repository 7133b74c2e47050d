// Tokens of the JSON syntax and the scanner that cuts a buffer into them.
// A token is cut by its first byte and runs over every byte that could
// continue it, so that the parser can report a malformed number or keyword
// as one whole token.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "libs/ozm/v2/pos.h"

namespace ozmjson {

// Each code is the character the token stands for, where there is one.
enum TokenType : int32_t {
  tokenInvalid = 0,
  tokenComma = ',',
  tokenColon = ':',
  tokenEquals = '=',  // no use in JSON; reported where a colon belongs
  tokenKeyword = 'K',
  tokenNumber = 'N',
  tokenString = 'S',
  tokenBrackO = '[',
  tokenBrackC = ']',
  tokenBraceO = '{',
  tokenBraceC = '}',
  tokenEOF = 0x2404,
};

// The type's name, for messages and tests.
const char* TokenTypeName(TokenType t);

struct Token {
  TokenType Type = tokenInvalid;
  // A view into the scanned buffer: a string includes its quotes (only the
  // opening one when unterminated); the end-of-input token has none.
  std::string_view Bytes;
  ozm::Range Range;
};

// The scanner's running position.
struct ScanPos {
  ozm::FileName Filename;
  ozm::Pos Pos;

  // The range from here that spans `bytes` bytes and `cols` columns on this line.
  ozm::Range Range(int bytes, int cols) const {
    return ozm::Range{Filename, Pos, ozm::Pos{Pos.Line, Pos.Column + cols, Pos.Byte + bytes}};
  }
};

inline ozm::Range posRange(const ScanPos& start, const ScanPos& end) {
  return ozm::Range{start.Filename, start.Pos, end.Pos};
}

// Cuts tokens off `buf` one at a time, so that a parse holds one token
// rather than a list as large as the input. After the end-of-input token it
// gives that token again. Scanning stops after the first byte that can
// start no token (it becomes a tokenInvalid). Tokens view `buf`, which must
// outlive them.
class Scanner {
 public:
  Scanner(std::string_view buf, ScanPos start) : buf_(buf), p_(std::move(start)) {}
  Token Next();

 private:
  std::string_view buf_;
  ScanPos p_;
  size_t i_ = 0;
  bool stopped_ = false;  // after an invalid byte
};

// Every token of `buf`, ending with tokenEOF.
std::vector<Token> scan(std::string_view buf, ScanPos start);

}  // namespace ozmjson
