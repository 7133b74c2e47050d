// The parser's pieces, visible to the package's tests.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/json/node.h"
#include "libs/ozm/v2/json/scanner.h"

namespace ozmjson {

// The parser's cursor. It never passes the end-of-input token, so every
// later Peek or Read sees that token again.
class peeker {
 public:
  explicit peeker(std::vector<token> toks) : tokens(std::move(toks)) {}
  const token& Peek() const { return tokens[index]; }
  const token& Read() {
    const token& t = tokens[index];
    if (t.Type != tokenEOF) index++;
    return t;
  }

  std::vector<token> tokens;
  size_t index = 0;
  // Objects and arrays open around the cursor.
  int depth = 0;
};

inline peeker newPeeker(std::vector<token> toks) { return peeker(std::move(toks)); }

using nodeDiags = std::pair<nodePtr, ozm::Diagnostics>;

nodeDiags parseFileContent(std::string_view buf, const std::string& filename, ozm::Pos start);
// The parsers append their diagnostics to `diags` in the order they arise:
// one list for the whole parse, so that nesting costs no copies.
// parseValue always gives a node (an invalidVal where no value could be read).
nodePtr parseValue(peeker& p, ozm::Diagnostics& diags);
// These give no node after an error.
nodePtr parseObject(peeker& p, ozm::Diagnostics& diags);
nodePtr parseArray(peeker& p, ozm::Diagnostics& diags);
nodePtr parseNumber(peeker& p, ozm::Diagnostics& diags);
nodePtr parseString(peeker& p, ozm::Diagnostics& diags);
nodePtr parseKeyword(peeker& p, ozm::Diagnostics& diags);

// The first of "false", "true", "null" within edit distance 2 of `given`, or "".
std::string keywordSuggestion(std::string_view given);

// Decodes one string token (quotes included). On failure `err_off` is the
// byte offset of the problem within the token, or -1 when there is none to
// name (an unterminated string).
bool decodeString(std::string_view tok, std::string& out, int& err_off);
// Whether `s` is a number as JSON writes it.
bool validNumber(std::string_view s);

}  // namespace ozmjson
