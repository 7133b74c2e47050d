// Entry points of the native syntax: lexing, whole files, expressions, bare
// templates and absolute references. None of them fails on its input: each
// returns its (possibly partial) result beside the diagnostics, lexing ones
// first.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/token.h"
#include "libs/ozm/v2/pos.h"
#include "libs/ozm/v2/structure.h"
#include "libs/ozm/v2/traversal.h"

namespace ozmsyntax {

// Brackets, braces, parentheses, template sequences and blocks nest at most
// this deep; deeper input is reported instead of exhausting the stack.
inline constexpr int kMaxNestingDepth = 1000;

// The tokens view `src`: it must outlive them.
std::pair<Tokens, ozm::Diagnostics> LexConfig(std::string_view src, const std::string& filename, ozm::Pos start);
std::pair<Tokens, ozm::Diagnostics> LexExpression(std::string_view src, const std::string& filename, ozm::Pos start);
std::pair<Tokens, ozm::Diagnostics> LexTemplate(std::string_view src, const std::string& filename, ozm::Pos start);

// Whether `s` is exactly one identifier (a leading byte-order mark aside).
bool ValidIdentifier(std::string_view s);

// The file's body is always present, also after errors; its bytes are `src`.
std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics> ParseConfig(std::string_view src, const std::string& filename,
                                                                    ozm::Pos start);

// Is handed every token that a parse scans, comments and line ends
// included, in source order: the tokens that LexConfig gives for the same
// input. Their bytes view memory that the parse owns: keep copies. A parse
// may start over from the first token; Begin comes before each start.
class TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual void Begin() = 0;
  virtual void Add(const Token& tok) = 0;
};

// ParseConfig that also hands its tokens to `sink`, for a caller that
// needs both the tree and every token without scanning the input twice.
std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics> ParseConfig(std::string_view src, const std::string& filename,
                                                                    ozm::Pos start, TokenSink& sink);
std::pair<ExprPtr, ozm::Diagnostics> ParseExpression(std::string_view src, const std::string& filename,
                                                     ozm::Pos start);
std::pair<ExprPtr, ozm::Diagnostics> ParseTemplate(std::string_view src, const std::string& filename, ozm::Pos start);
std::pair<ozm::Traversal, ozm::Diagnostics> ParseTraversalAbs(std::string_view src, const std::string& filename,
                                                              ozm::Pos start);

}  // namespace ozmsyntax
