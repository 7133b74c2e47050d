// Marks a parameter whose object the function's result points into (a view,
// a span), so that clang reports a result kept past the end of a temporary
// passed there: `std::string_view v = TrimSpace(s.substr(1));` reads freed
// memory once the statement ends. Other compilers see nothing.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>

#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::lifetimebound)
#define ZN_LIFETIMEBOUND [[clang::lifetimebound]]
#endif
#endif
#ifndef ZN_LIFETIMEBOUND
#define ZN_LIFETIMEBOUND
#endif

namespace base {

// Clang follows the mark through a reference, not through the view a
// string is turned into on the way in: a function that takes a view marks
// it and also has an overload for this, whose string the result points
// into, marked too.
template <class S>
concept OwnedString = std::same_as<std::remove_cvref_t<S>, std::string>;

}  // namespace base
