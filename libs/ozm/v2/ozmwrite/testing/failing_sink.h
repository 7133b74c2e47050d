// Test support: a sink that keeps what it is given, as the shared string
// writer does, but refuses a chosen write.
#pragma once

#include <string_view>

#include "libs/base/core/testing/string_writer.h"

namespace ozmwrite::testing {

// Accepts writes until the `failAt`-th (counted from 1), which takes nothing
// and fails.
class FailingSink : public base::testing::StringWriter {
 public:
  explicit FailingSink(int failAt) : failAt_(failAt) {}
  base::Result<size_t> Write(std::string_view data) override {
    if (++calls_ == failAt_) return {0, base::Error::New("sink full")};
    return StringWriter::Write(data);
  }

 private:
  int failAt_;
  int calls_ = 0;
};

}  // namespace ozmwrite::testing
