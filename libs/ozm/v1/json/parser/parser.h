// Reads the legacy syntax's JSON form into the legacy syntax tree. Nested
// objects are flattened into items with several keys, the shape the native
// form writes as a block with labels.
#pragma once

#include <string_view>

#include "libs/base/core/error.h"
#include "libs/ozm/v1/ast/ast.h"

namespace ozm1::json::parser {

// Objects and lists nested deeper than this are refused with an error.
inline constexpr int kMaxDepth = 1000;

// Parses a JSON text whose top level is an object. Trailing commas are
// accepted; a truncated object, a missing value and text after the top-level
// object are errors. A lexical error wins over any parse error.
base::Result<ast::FilePtr> Parse(std::string_view src);

}  // namespace ozm1::json::parser
