// The Unicode services the library uses, in one place, and the wording of
// an error found inside a value.
#pragma once

#include <string>
#include <string_view>

#include "libs/base/core/error.h"

namespace dynval::internal {

// `s` in Unicode normalisation form C; invalid UTF-8 bytes are kept.
std::string NFC(std::string_view s);
// Normalises `s` in place; cheap when it is ASCII.
void NormaliseInPlace(std::string& s);
// The length of `s` without its last extended grapheme cluster.
size_t WithoutLastGrapheme(std::string_view s);

// `err` with its message prefixed by where in the value it arose.
base::Error At(const std::string& prefix, const base::Error& err);

}  // namespace dynval::internal
