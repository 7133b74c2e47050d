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
class Peeker {
 public:
  explicit Peeker(Scanner s) : scan_(std::move(s)), cur_(scan_.Next()) {}
  const Token& Peek() const { return cur_; }
  Token Read() {
    Token t = cur_;
    if (t.Type != tokenEOF) cur_ = scan_.Next();
    return t;
  }

  // Objects and arrays open around the cursor.
  int depth = 0;
  // The properties and elements of the containers being parsed, innermost
  // last: each container takes its own once complete, in one allocation of
  // the right size, instead of growing a list of its own.
  std::vector<ObjectAttr> attrStack;
  std::vector<NodePtr> valueStack;

 private:
  Scanner scan_;
  Token cur_;
};

inline Peeker newPeeker(std::string_view buf, ScanPos start) { return Peeker(Scanner(buf, std::move(start))); }

using NodeDiags = std::pair<NodePtr, ozm::Diagnostics>;

NodeDiags parseFileContent(std::string_view buf, const std::string& filename, ozm::Pos start);
// The parsers append their diagnostics to `diags` in the order they arise:
// one list for the whole parse, so that nesting costs no copies.
// parseValue always gives a node (an InvalidVal where no value could be read).
NodePtr parseValue(Peeker& p, ozm::Diagnostics& diags);
// These give no node after an error.
NodePtr parseObject(Peeker& p, ozm::Diagnostics& diags);
NodePtr parseArray(Peeker& p, ozm::Diagnostics& diags);
NodePtr parseNumber(Peeker& p, ozm::Diagnostics& diags);
NodePtr parseString(Peeker& p, ozm::Diagnostics& diags);
NodePtr parseKeyword(Peeker& p, ozm::Diagnostics& diags);

// The first of "false", "true", "null" within edit distance 2 of `given`, or "".
std::string keywordSuggestion(std::string_view given);

// Decodes one string token (quotes included). On failure `err_off` is the
// byte offset of the problem within the token, or -1 when there is none to
// name (an unterminated string).
bool decodeString(std::string_view tok, std::string& out, int& err_off);
// Whether `s` is a number as JSON writes it.
bool validNumber(std::string_view s);

}  // namespace ozmjson
