// The parser of the legacy configuration syntax's native form.
#pragma once

#include <string_view>

#include "libs/base/core/error.h"
#include "libs/ozm/v1/ast/ast.h"

namespace ozm1::parser {

// Objects and lists nested deeper than this are refused with an error.
inline constexpr int kMaxDepth = 1000;

// Parses a whole source. The error is an ast::PosError; a lexical error wins
// over any parse error that follows it.
base::Result<ast::FilePtr> Parse(std::string_view src);

}  // namespace ozm1::parser
