// Tokens of the legacy syntax's JSON form and their conversion into the
// legacy syntax's own tokens. Positions are the legacy ones.
#pragma once

#include <string>

#include "libs/ozm/v1/token/token.h"

namespace ozm1::json::token {

using ozm1::token::Pos;

// Token type codes, one per line: X(name, code, printed name). The gaps
// are range markers that no token carries.
#define ZN_OZM1_JSON_TOKEN_TYPES(X) \
  X(kIllegal, 0, "ILLEGAL")         \
  X(kEOF, 1, "EOF")                 \
  X(kNumber, 4, "NUMBER")           \
  X(kFloat, 5, "FLOAT")             \
  X(kBool, 6, "BOOL")               \
  X(kString, 7, "STRING")           \
  X(kNull, 8, "NULL")               \
  X(kLbrack, 12, "LBRACK")          \
  X(kLbrace, 13, "LBRACE")          \
  X(kComma, 14, "COMMA")            \
  X(kPeriod, 15, "PERIOD")          \
  X(kColon, 16, "COLON")            \
  X(kRbrack, 17, "RBRACK")          \
  X(kRbrace, 18, "RBRACE")

enum class Type : int {
#define ZN_OZM1_JSON_TOKEN_ENUM(name, code, text) name = code,
  ZN_OZM1_JSON_TOKEN_TYPES(ZN_OZM1_JSON_TOKEN_ENUM)
#undef ZN_OZM1_JSON_TOKEN_ENUM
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
