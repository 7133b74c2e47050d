// A result with the hint shown to the user beside a failure, and how the
// helpers word such a failure: the formatted message in lower case, with its
// cause, when there is one, kept beneath it.
#pragma once

#include <string>
#include <utility>

#include "libs/base/core/error.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"

namespace helper {

// The remedy is empty on success.
template <class T>
struct [[nodiscard]] Remedied {
  T value{};
  std::string remedy;
  base::Error err;
};

// For the helpers' own sources: a failure worded the helpers' way.
namespace internal {

template <class... A>
base::Error Lower(const base::Error& cause, base::FormatString<A...> format, const A&... args) {
  std::string text = base::ToLower(base::Sprintf(format, args...));
  return cause ? base::Error::Wrap(std::move(text), cause) : base::Error::New(std::move(text));
}

template <class T, class... A>
Remedied<T> Fail(std::string remedy, const base::Error& cause, base::FormatString<A...> format, const A&... args) {
  return {T{}, std::move(remedy), Lower(cause, format, args...)};
}

}  // namespace internal
}  // namespace helper
