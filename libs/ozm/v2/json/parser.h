// Entry points of the JSON syntax of the configuration language: a source
// becomes a file whose body answers the syntax-independent body queries.
// Parsing never fails: problems come back as diagnostics beside a file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/json/node.h"
#include "libs/ozm/v2/pos.h"
#include "libs/ozm/v2/structure.h"

namespace ozmjson {

// Objects and arrays nest at most this deep; deeper input is reported
// instead of exhausting the stack of the parser and of every walk over the
// tree.
inline constexpr int kMaxNestingDepth = 1000;

// ParseWithStartPos from line 1, column 1, byte 0.
std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics> Parse(std::string_view src, const std::string& filename);
// The file is always present: a root that is neither an object nor an array
// is reported and replaced by an empty object. Its Nav holds a
// std::shared_ptr<const ozmjson::Navigation>.
std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics> ParseWithStartPos(std::string_view src,
                                                                          const std::string& filename, ozm::Pos start);

// Names the place of a byte offset in the tree.
class Navigation {
 public:
  explicit Navigation(NodePtr root) : root(std::move(root)) {}
  // The path to the innermost object or array holding `offset`, as
  // "a.b[0]"; empty outside every nested container.
  std::string ContextString(int offset) const;

  NodePtr root;
};

}  // namespace ozmjson
