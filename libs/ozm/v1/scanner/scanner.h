// The scanner of the legacy configuration syntax: source bytes in, one token
// per Scan call. Lexical errors go to the Error hook and scanning goes on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "libs/ozm/v1/token/token.h"

namespace ozm1::scanner {

class Scanner {
 public:
  explicit Scanner(std::string_view src);

  // The next token; EOF for ever once the input is used up.
  token::Token Scan();

  // Called with the position and message of every lexical error.
  std::function<void(const token::Pos&, const std::string&)> Error;
  int ErrorCount = 0;

 private:
  char32_t next();
  char32_t peek() const;
  void unread();
  void scanIdentifier();
  token::Type scanNumber(char32_t c);
  bool scanFloatTail(char32_t d);
  char32_t scanMantissa(char32_t c);
  char32_t scanFraction(char32_t c);
  char32_t scanExponent();
  void scanString();
  void scanEscape();
  void scanDigits(char32_t c, int base, int n);
  void scanComment(char32_t c);
  void scanHeredoc();
  void err(const std::string& msg);
  token::Pos recentPosition() const;

  std::string src_;
  size_t off_ = 0;       // read cursor
  size_t last_read_ = 0;  // bytes the last cursor read took, for unread
  token::Pos srcPos_;
  token::Pos prevPos_;
  int64_t lastCharLen_ = 0;
  int64_t lastLineLen_ = 0;
  size_t tokStart_ = 0;
  size_t tokEnd_ = 0;
  token::Pos tokPos_;
};

}  // namespace ozm1::scanner
