/*
 * Rejects positional arguments that start with a dash.
 */
#include "libs/base/core/format.h"
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

base::Error CheckPositional(std::string_view what, std::string_view value) {
  // Empty values pass, so callers that need a non-empty value must test for that themselves.
  if (value.empty() || value.front() != '-') return {};
  return base::Errorf("%s %q begins with \"-\": the tool would read it as a flag", what, value);
}

}  // namespace znexec
