// The character scanner of the legacy syntax's JSON form.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "libs/ozm/v1/json/token/token.h"

namespace ozm1::json::scanner {

class Scanner {
 public:
  explicit Scanner(std::string_view src);

  // The next token; EOF for ever once the input is used up.
  token::Token Scan();

  std::function<void(const token::Pos&, const std::string&)> Error;
  int ErrorCount = 0;

 private:
  char32_t next();
  char32_t peek() const;
  void unread();
  void scanDigits();
  token::Type scanNumber(char32_t c);
  void scanFraction();
  void scanExponent();
  void scanString();
  void scanEscape();
  bool scanHex(int n, int base);
  void err(const std::string& msg);

  std::string src_;
  size_t off_ = 0;
  size_t last_read_ = 0;
  token::Pos srcPos_;
  token::Pos prevPos_;
  int64_t lastCharLen_ = 0;
  int64_t lastLineLen_ = 0;
  size_t tokStart_ = 0;
  size_t tokEnd_ = 0;
  token::Pos tokPos_;
};

}  // namespace ozm1::json::scanner
