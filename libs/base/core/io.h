// The byte sink that every output writes through: files, pipes, buffers,
// loggers and the copies of a child's output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"

namespace base {

// A sink of bytes. Write gives how many bytes of `data` it took; short of
// all of them, it also gives the error that stopped it.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Result<size_t> Write(std::string_view data) = 0;
};

// Collects what is written in memory; never fails.
class StringWriter final : public Writer {
 public:
  Result<size_t> Write(std::string_view data) override {
    out.append(data);
    return data.size();
  }
  std::string out;
};

}  // namespace base
