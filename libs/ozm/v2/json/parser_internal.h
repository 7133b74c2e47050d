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

// The parser's cursor over the tokens, which it cuts as it goes. It never
// passes the end-of-input token, so every later Peek or Read sees that
// token again.
class peeker {
 public:
  explicit peeker(scanner s) : scan_(std::move(s)), cur_(scan_.Next()) {}
  const token& Peek() const { return cur_; }
  token Read() {
    token t = cur_;
    if (t.Type != tokenEOF) cur_ = scan_.Next();
    return t;
  }

  // Objects and arrays open around the cursor.
  int depth = 0;
  // The properties and elements of the containers being parsed, innermost
  // last: each container takes its own once complete, in one allocation of
  // the right size, instead of growing a list of its own.
  std::vector<objectAttr> attrStack;
  std::vector<nodePtr> valueStack;

 private:
  scanner scan_;
  token cur_;
};

inline peeker newPeeker(std::string_view buf, pos start) { return peeker(scanner(buf, std::move(start))); }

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
