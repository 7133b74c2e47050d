// Tokens of native-syntax literals made from dynamic values, and object
// constructors put together from tokens the caller already has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmwrite/token.h"

namespace ozmwrite {

struct ObjectAttrTokens {
  Tokens Name;
  Tokens Value;
};

// The formatted tokens of a literal denoting `val`. An unknown value or a
// capsule value is a caller's fault and stops the program.
Tokens TokensForValue(const dynval::Value& val);
// "{", one line per attribute in the given order, "}"; formatted. A name
// holding an identifier token that is not a valid identifier is refused.
base::Result<Tokens> TokensForObject(const std::vector<ObjectAttrTokens>& attrs);
// One identifier token; an invalid name is refused.
base::Result<Tokens> TokensForIdentifier(std::string_view name);

void appendTokensForValue(const dynval::Value& val, Tokens& toks);
std::string escapeQuotedStringLit(std::string_view s);
void appendRune(std::string& b, char32_t r);

}  // namespace ozmwrite
