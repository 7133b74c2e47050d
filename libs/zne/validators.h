// Input checks that the resource families apply before sending anything.
#pragma once

#include <string>
#include <string_view>

namespace zne {

// An identifier: at least one character, no "/" and no white space (space,
// tab, line feed, carriage return, form feed), and neither "." nor "..",
// which URL resolution would turn into another path.
bool validStringID(const std::string* v);
inline bool validStringID(const std::string& v) { return validStringID(&v); }

// One mail address: a bare address ("a@b.example") or a display name and an
// address in angle brackets ("Ann <a@b.example>"); a list is refused.
bool validEmail(std::string_view v);

}  // namespace zne
