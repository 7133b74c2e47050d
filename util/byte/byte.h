// Byte helpers the migration services share.
#pragma once

#include <string>
#include <string_view>

#include "libs/base/core/error.h"

namespace byteutil {

// Re-indents a JSON document by two spaces per level, keeping the keys in
// their order and each value's text as written; an invalid document gives
// the syntax error.
base::Result<std::string> PrettyPrintJSON(std::string_view data);

}  // namespace byteutil
