// Test support: a terminal that records every message with its kind and
// answers questions from a script. Messages may come from several threads;
// the test reads the record once they are done.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "util/ui/ui.h"

namespace ui::testing {

class RecordingUi : public Ui {
 public:
  // Every message as "kind: text", kind one of error, info, output, warn.
  std::vector<std::string> lines;
  // Every question asked, secret or not.
  std::vector<std::string> questions;
  // The next answers: a typed text, or the error reading the line gave
  // (ErrInterrupted for Ctrl+C). A question past the script reads the end
  // of input (ErrEOF).
  std::deque<base::Result<std::string>> answers;

  // Adds typed answers to the script.
  template <class Texts>
  void Type(const Texts& texts) {
    for (const auto& t : texts) answers.push_back({std::string(t), {}});
  }

  base::Result<std::string> Ask(std::string_view query) override {
    std::lock_guard<std::mutex> l(mu_);
    questions.emplace_back(query);
    if (answers.empty()) return ErrEOF;
    base::Result<std::string> a = answers.front();
    answers.pop_front();
    return a;
  }
  base::Result<std::string> AskSecret(std::string_view query) override { return Ask(query); }
  void Error(std::string_view m) override { Add("error", m); }
  void Info(std::string_view m) override { Add("info", m); }
  void Output(std::string_view m) override { Add("output", m); }

  // The texts of one kind ("" for every kind), in order.
  std::vector<std::string> Texts(std::string_view kind = "") const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      const size_t colon = l.find(": ");
      if (kind.empty() || std::string_view(l).substr(0, colon) == kind) out.push_back(l.substr(colon + 2));
    }
    return out;
  }
  // Those texts, each followed by a line feed.
  std::string Text(std::string_view kind = "") const {
    std::string out;
    for (const auto& t : Texts(kind)) out += t + "\n";
    return out;
  }
  // Every line with its kind, each followed by a line feed.
  std::string All() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }

 protected:
  void Warn(std::string_view m) override { Add("warn", m); }

 private:
  void Add(std::string_view kind, std::string_view m) {
    std::lock_guard<std::mutex> l(mu_);
    lines.push_back(std::string(kind) + ": " + std::string(m));
  }
  std::mutex mu_;
};

}  // namespace ui::testing
