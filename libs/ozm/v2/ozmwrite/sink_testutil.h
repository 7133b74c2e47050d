// Byte sinks for tests: one that keeps what it is given, and one that
// refuses a chosen write.
#pragma once

#include <string>
#include <string_view>

#include "libs/base/core/io.h"

namespace ozmwrite::testing {

class StringSink : public base::Writer {
 public:
  base::Result<size_t> Write(std::string_view data) override {
    out.append(data);
    writes++;
    return {data.size(), {}};
  }
  std::string out;
  int writes = 0;
};

// Accepts writes until the `failAt`-th (counted from 1), which takes nothing
// and fails.
class FailingSink : public StringSink {
 public:
  explicit FailingSink(int failAt) : failAt_(failAt) {}
  base::Result<size_t> Write(std::string_view data) override {
    if (writes + 1 == failAt_) {
      writes++;
      return {0, base::Error::New("sink full")};
    }
    return StringSink::Write(data);
  }

 private:
  int failAt_;
};

}  // namespace ozmwrite::testing
