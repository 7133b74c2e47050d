// The byte sink that writers of whole texts (files, buffers, streams) accept.
#pragma once

#include <cstddef>
#include <string_view>

#include "libs/base/core/error.h"

namespace base {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual Result<size_t> Write(std::string_view data) = 0;
};

}  // namespace base
