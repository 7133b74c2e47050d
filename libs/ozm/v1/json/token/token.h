// Tokens of the legacy syntax's JSON form and their conversion into the
// legacy syntax's own tokens. Positions are the legacy ones.
#pragma once

#include <string>

#include "libs/ozm/v1/token/token.h"

namespace ozm1::json::token {

using ozm1::token::Pos;

enum class Type : int {
  kIllegal = 0,
  kEOF = 1,
  kNumber = 4,
  kFloat = 5,
  kBool = 6,
  kString = 7,
  kNull = 8,
  kLbrack = 12,
  kLbrace = 13,
  kComma = 14,
  kPeriod = 15,
  kColon = 16,
  kRbrack = 17,
  kRbrace = 18,
};

std::string TypeString(Type t);
bool IsIdentifier(Type t);
bool IsLiteral(Type t);
bool IsOperator(Type t);

struct Token {
  token::Type Type = token::Type::kIllegal;
  token::Pos Pos;
  std::string Text;

  // "1:1 LBRACK [".
  std::string String() const;
  // The legacy token for a literal, with the zero position; any other type
  // stops the program.
  ozm1::token::Token OZMToken() const;
};

}  // namespace ozm1::json::token
