// Opening existing configuration text for editing: the native parser does
// the syntax analysis, and the full token list is cut into the editable
// tree by the byte ranges of the native tree, so every token lands in
// exactly one leaf in source order.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/ozmwrite/ast.h"
#include "libs/ozm/v2/pos.h"

namespace ozmwrite {

// No file and the native diagnostics when the source has a syntax error.
std::pair<FilePtr, ozm::Diagnostics> ParseConfig(std::string_view src, const std::string& filename, ozm::Pos start);

}  // namespace ozmwrite
