/*
 * Passes each warning text to one process-wide sink, or queues it until SetWarningSink installs
 * one, with a mutex guarding all the shared state.
 */
#include "libs/base/core/warnings.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace base {

namespace {

struct Warnings {
  std::mutex mu;
  WarningSink sink;
  std::set<std::string> said;     // by WarnOnce
  std::vector<std::string> held;  // raised while no sink was set
};
Warnings& TheWarnings() {
  static Warnings* w = new Warnings;  // never destroyed: a library may warn at exit
  return *w;
}

void Hand(const std::string& text, bool once) {
  Warnings& w = TheWarnings();
  WarningSink sink;
  {
    std::lock_guard lock(w.mu);
    // A text counts as said even when it is only held, so it is queued once.
    if (once && !w.said.insert(text).second) return;
    if (!w.sink) {
      w.held.push_back(text);
      return;
    }
    sink = w.sink;
  }
  sink(text);
}

}  // namespace

void Warn(const std::string& text) { Hand(text, false); }

void WarnOnce(const std::string& text) { Hand(text, true); }

WarningSink SetWarningSink(WarningSink sink) {
  Warnings& w = TheWarnings();
  std::vector<std::string> held;
  WarningSink before;
  {
    std::lock_guard lock(w.mu);
    before = std::exchange(w.sink, sink);
    // Swapping under the lock empties the queue, so a held text goes to one sink only.
    if (sink) held.swap(w.held);
  }
  for (const auto& text : held) sink(text);
  return before;
}

}  // namespace base
