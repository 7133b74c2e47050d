#include "libs/base/sync/stopping.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <streambuf>
#include <thread>

namespace base::stopping {
namespace {

// Lives as long as the process: parked threads and the watcher use it while
// the process ends.
struct State {
  std::atomic<bool> expected{false};
  std::atomic<bool> pending{false};
  std::atomic<std::thread::id> stopper{};
  // Shared by the output under way, taken whole by Begin to wait for it.
  std::shared_timed_mutex output;
  std::mutex mu;
  std::condition_variable began;
};

State& S() {
  static auto* s = new State;
  return *s;
}

bool IsStopper() { return S().stopper.load() == std::this_thread::get_id(); }

// The depth of OutputGates the thread holds: an inner one belongs to the
// outer's piece of output and neither waits nor closes.
thread_local int gate_depth = 0;

[[noreturn]] void Park() {
  // Every thread but the hub's has the stop signals blocked, so nothing
  // wakes this; the watcher ends the process.
  for (;;) ::pause();
}

class GuardedBuf : public std::streambuf {
 public:
  explicit GuardedBuf(std::streambuf* inner) : inner_(inner) {}

 protected:
  int_type overflow(int_type c) override {
    OutputGate gate;
    if (!gate) ParkIfPending();
    if (traits_type::eq_int_type(c, traits_type::eof())) return inner_->pubsync() == 0 ? 0 : traits_type::eof();
    return inner_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    OutputGate gate;
    if (!gate) ParkIfPending();
    return inner_->sputn(s, n);
  }
  int sync() override {
    OutputGate gate;
    if (!gate) ParkIfPending();
    return inner_->pubsync();
  }

 private:
  std::streambuf* inner_;
};

}  // namespace

void Expect() { S().expected = true; }

bool Begin(std::chrono::milliseconds wait) {
  State& s = S();
  s.stopper = std::this_thread::get_id();
  {
    std::lock_guard lock(s.mu);
    s.pending = true;
  }
  s.began.notify_all();
  // Output that passed its gate before the flag was set is written whole.
  if (!s.output.try_lock_for(wait)) return false;
  s.output.unlock();
  return true;
}

bool Pending() { return S().pending.load(); }

void ParkIfPending() {
  if (!Pending() || IsStopper()) return;
  Park();
}

void ParkIfComing(std::chrono::milliseconds within) {
  State& s = S();
  if (!s.expected.load()) return;
  {
    std::unique_lock lock(s.mu);
    s.began.wait_for(lock, within, [&] { return s.pending.load(); });
  }
  ParkIfPending();
}

OutputGate::OutputGate() {
  State& s = S();
  if (gate_depth++ > 0 || IsStopper()) {
    open_ = true;
    return;
  }
  s.output.lock_shared();
  held_ = true;
  open_ = !s.pending.load();
  if (!open_) {
    s.output.unlock_shared();
    held_ = false;
  }
}

OutputGate::~OutputGate() {
  if (held_) S().output.unlock_shared();
  --gate_depth;
}

void GuardStream(std::ostream& stream) {
  // Never destroyed: the streams are written to until the process ends.
  stream.rdbuf(new GuardedBuf(stream.rdbuf()));
}

}  // namespace base::stopping
