// Test support: a Writer that keeps everything written to it, whole and
// write by write, so a test can read what reached an output and in how many
// calls. Several threads may write at once; Overlapped says whether two
// writes were ever in progress together (the writer's callers should have
// kept them apart).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/io.h"

namespace base::testing {

class StringWriter : public Writer {
 public:
  Result<size_t> Write(std::string_view data) override {
    if (busy_.exchange(true)) overlapped_ = true;
    {
      std::lock_guard<std::mutex> l(mu_);
      writes_.emplace_back(data);
      text_ += data;
    }
    busy_ = false;
    return data.size();
  }

  // Everything written, in order.
  std::string Text() const {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }
  // Each write on its own.
  std::vector<std::string> Writes() const {
    std::lock_guard<std::mutex> l(mu_);
    return writes_;
  }
  bool Overlapped() const { return overlapped_; }
  // Forgets what was written, for the next round of a test.
  void Clear() {
    std::lock_guard<std::mutex> l(mu_);
    writes_.clear();
    text_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;
  std::string text_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> overlapped_{false};
};

}  // namespace base::testing
