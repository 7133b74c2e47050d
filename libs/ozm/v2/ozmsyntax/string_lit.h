// Decoding of literal token text: backslash escapes in quoted strings and the
// doubled template introducers everywhere.
#pragma once

#include <string>
#include <utility>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/ozmsyntax/token.h"

namespace ozmsyntax {

// The text a TokenQuotedLit or TokenStringLit stands for, and the problems
// met while decoding it. The text is always complete: a faulty escape is
// kept as written (or without its backslash) and reported. Any other token
// type is a caller's fault and stops the program.
std::pair<std::string, ozm::Diagnostics> ParseStringLiteralToken(const Token& tok);

}  // namespace ozmsyntax
