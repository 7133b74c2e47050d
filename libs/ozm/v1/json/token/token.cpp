/*
 * Names the JSON form's tokens, sorts them by code range and turns literals into the legacy
 * syntax's own tokens.
 */
#include "libs/ozm/v1/json/token/token.h"

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"

namespace ozm1::json::token {

std::string TypeString(Type t) {
  switch (t) {
#define ZN_OZM1_JSON_TOKEN_NAME(name, code, text) \
  case Type::name:                                \
    return text;
    ZN_OZM1_JSON_TOKEN_TYPES(ZN_OZM1_JSON_TOKEN_NAME)
#undef ZN_OZM1_JSON_TOKEN_NAME
  }
  // Reached for a code without a name, such as the gap 9, which prints as "token(9)".
  return "token(" + std::to_string(static_cast<int>(t)) + ")";
}

// Codes 3 and 9 are gaps, so this range holds the same named types as IsLiteral.
bool IsIdentifier(Type t) { return static_cast<int>(t) >= 3 && static_cast<int>(t) <= 9; }
bool IsLiteral(Type t) { return static_cast<int>(t) >= 4 && static_cast<int>(t) <= 8; }
bool IsOperator(Type t) { return static_cast<int>(t) >= 12 && static_cast<int>(t) <= 18; }

std::string Token::String() const {
  return base::Sprintf("%s %s %s", Pos.String(), TypeString(Type), Text);
}

ozm1::token::Token Token::OZMToken() const {
  using V1 = ozm1::token::Type;
  ozm1::token::Token t;
  switch (Type) {
    case Type::kNumber: t.Type = V1::kNumber; t.Text = Text; break;
    case Type::kFloat: t.Type = V1::kFloat; t.Text = Text; break;
    case Type::kBool: t.Type = V1::kBool; t.Text = Text; break;
    case Type::kString: t.Type = V1::kString; t.Text = Text; t.JSON = true; break;
    // null becomes a string with empty text and, unlike a real string, without the JSON flag.
    case Type::kNull: t.Type = V1::kString; break;
    default: base::Stop("unimplemented OZMToken for type: " + TypeString(Type));
  }
  return t;
}

}  // namespace ozm1::json::token
