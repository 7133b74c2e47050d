// The one way a programming error (a caller's misuse of an internal
// operation) ends the program: the message on standard error, status 2.
#pragma once

#include <string_view>

namespace base {

[[noreturn]] void Stop(std::string_view message);

}  // namespace base
