// String-literal decoding of the legacy configuration syntax: the legacy
// rules, where "${...}" interpolations are copied through undecoded, and the
// standard double-quoted rules used for strings that came from JSON.
#pragma once

#include <string>
#include <string_view>

#include "libs/base/core/error.h"

namespace ozm1::strconv {

// "invalid syntax", the one failure of every function here.
extern const base::Error ErrSyntax;

// Decodes a legacy double-quoted literal, quotes included.
base::Result<std::string> Unquote(std::string_view s);

// Decodes a double-quoted literal by the standard rules: every escape is
// decoded (also inside "${"), \u and \U must name a valid code point, and
// invalid UTF-8 bytes become U+FFFD.
base::Result<std::string> UnquoteStandard(std::string_view s);

// One decoded character or escape from the front of a literal's body.
struct UnquotedChar {
  char32_t value = 0;
  bool multibyte = false;  // append as UTF-8, else as a single byte
  std::string_view tail;   // what is left of the input
};

// Decodes the first character or escape of `s` under `quote` ('"' or '\'').
// Surrogate halves from \u and \U are accepted (they encode as U+FFFD).
base::Result<UnquotedChar> UnquoteChar(std::string_view s, char quote);

}  // namespace ozm1::strconv
