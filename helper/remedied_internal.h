// How the helpers word a failure: the formatted message in lower case, with
// its cause, when there is one, kept beneath it.
#pragma once

#include <string>
#include <string_view>

#include "helper/znc_service_helper.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"

namespace helper::internal {

template <class... A>
base::Error Lower(const base::Error& cause, base::FormatString<A...> format, const A&... args) {
  std::string text = base::ToLower(base::Sprintf(format, args...));
  return cause ? base::Error::Wrap(std::move(text), cause) : base::Error::New(std::move(text));
}

template <class T, class... A>
Remedied<T> Fail(std::string remedy, const base::Error& cause, base::FormatString<A...> format, const A&... args) {
  return {T{}, std::move(remedy), Lower(cause, format, args...)};
}

}  // namespace helper::internal
