/*
 * Thin wrappers over the base Unicode and error helpers, plus the walk that finds where a string's
 * last grapheme cluster starts.
 */
#include "libs/dynval/text_internal.h"

#include "libs/base/core/unicode.h"

namespace dynval::internal {

std::string NFC(std::string_view s) { return base::NFC(s); }

base::Error At(const std::string& prefix, const base::Error& err) {
  return base::Error::Wrap(prefix + err.Message(), err);
}

void NormaliseInPlace(std::string& s) {
  if (!base::IsNFC(s)) s = base::NFC(s);
}

size_t WithoutLastGrapheme(std::string_view s) {
  size_t last = 0;
  for (size_t pos = 0; pos < s.size();) {
    last = pos;
    size_t n = base::FirstGraphemeLength(s.substr(pos));
    // A zero length still advances one byte, so the loop ends.
    pos += n ? n : 1;
  }
  return last;
}

}  // namespace dynval::internal
