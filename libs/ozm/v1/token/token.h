// Tokens and source positions of the legacy configuration syntax, shared by
// its native scanner and parser, its JSON front end and its decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "libs/base/core/error.h"

namespace ozm1::token {

// Token type codes, one per line: X(name, code, printed name). The gaps
// are range markers that no token carries.
#define ZN_OZM1_TOKEN_TYPES(X) \
  X(kIllegal, 0, "ILLEGAL")    \
  X(kEOF, 1, "EOF")            \
  X(kComment, 2, "COMMENT")    \
  X(kIdent, 4, "IDENT")        \
  X(kNumber, 6, "NUMBER")      \
  X(kFloat, 7, "FLOAT")        \
  X(kBool, 8, "BOOL")          \
  X(kString, 9, "STRING")      \
  X(kHeredoc, 10, "HEREDOC")   \
  X(kLbrack, 14, "LBRACK")     \
  X(kLbrace, 15, "LBRACE")     \
  X(kComma, 16, "COMMA")       \
  X(kPeriod, 17, "PERIOD")     \
  X(kRbrack, 18, "RBRACK")     \
  X(kRbrace, 19, "RBRACE")     \
  X(kAssign, 20, "ASSIGN")     \
  X(kAdd, 21, "ADD")           \
  X(kSub, 22, "SUB")

enum class Type : int {
#define ZN_OZM1_TOKEN_ENUM(name, code, text) name = code,
  ZN_OZM1_TOKEN_TYPES(ZN_OZM1_TOKEN_ENUM)
#undef ZN_OZM1_TOKEN_ENUM
};

// The name of the code ("IDENT"), or "token(N)" for a code without one.
std::string TypeString(Type t);
bool IsIdentifier(Type t);
bool IsLiteral(Type t);
bool IsOperator(Type t);

// A source position; the zero value means "no position".
struct Pos {
  std::string Filename;
  int64_t Offset = 0;  // bytes from the start, from 0
  int64_t Line = 0;    // from 1
  int64_t Column = 0;  // characters from 1

  bool IsValid() const { return Line > 0; }
  // "line:column", "file:line:column", the file alone, or "-".
  std::string String() const;
  bool Before(const Pos& u) const { return u.Offset > Offset || u.Line > Line; }
  bool After(const Pos& u) const { return u.Offset < Offset || u.Line < Line; }
  friend bool operator==(const Pos&, const Pos&) = default;
};

// A literal's value.
using Value = std::variant<std::string, int64_t, double, bool>;

struct Token {
  token::Type Type = token::Type::kIllegal;
  token::Pos Pos;
  std::string Text;  // exact source text; a STRING keeps its quotes
  bool JSON = false;  // a STRING made from a JSON string: standard unquoting

  // "3:7 IDENT foo".
  std::string String() const;
  // The literal's value. Failures (bad escapes, numbers out of range) are
  // errors; asking for the value of a token that has none stops the program.
  base::Result<token::Value> Value() const;
};

// The value of a here-document token's full text (from "<<" through the
// terminator line's newline), with the indented form's prefix removed.
std::string UnindentHeredoc(std::string_view text);

}  // namespace ozm1::token
