/*
 * Encodes reattach info as JSON text, or returns the marshalling error.
 */
#include "libs/base/json/json.h"
#include "libs/zarnith-exec/znexec/zarnith.h"

namespace znexec {

base::Result<std::string> EncodeReattachInfo(const ReattachInfo& info) { return base::json::Marshal(info); }

}  // namespace znexec
