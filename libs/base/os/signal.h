// The signal hub: the process's one receiver of asynchronous signals. Start
// blocks the chosen signals and starts one thread that waits for them
// (sigwait) and hands each one to every subscriber, so several listeners
// each see the same signal.
//
// The entry point must call SignalHub::Start before it creates any thread
// (the shared timer thread of sync.h included, which the first deadline or
// timer starts): a thread inherits the signal mask of the thread that
// creates it, and a signal is only sure to reach the hub when no thread has
// it unblocked.
// Child processes started through process.h get the signals unblocked and
// their default handling back before the program runs.
//
// A signal that arrives while nobody subscribes to it takes its default
// action (SIGINT and SIGTERM end the process), as it would without the hub.
//
// A signal sent to the process (kill(getpid(), SIGUSR1), a terminal's ^C)
// reaches the hub; raise() aims at the calling thread, which has the signal
// blocked, so tests send with kill(getpid(), sig) instead.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/base/sync/channel.h"

namespace base {

// Unsubscribes on destruction (or Cancel). After Cancel returns, the
// callback is not running and will not run again (unless Cancel is called
// from inside the callback itself).
class SignalSubscription {
 public:
  SignalSubscription() = default;
  SignalSubscription(SignalSubscription&& o) noexcept : id_(o.id_) { o.id_ = 0; }
  SignalSubscription& operator=(SignalSubscription&& o) noexcept;
  SignalSubscription(const SignalSubscription&) = delete;
  SignalSubscription& operator=(const SignalSubscription&) = delete;
  ~SignalSubscription() { Cancel(); }
  void Cancel();

 private:
  friend class SignalHub;
  explicit SignalSubscription(uint64_t id) : id_(id) {}
  uint64_t id_ = 0;
};

class SignalHub {
 public:
  // The signals Start takes when given none.
  static std::vector<int> DefaultSignals() { return {SIGINT, SIGTERM}; }

  // Blocks `signals` in the calling thread and starts the waiting thread.
  // Call once, first thing in main; a second call is a programming error.
  static void Start(const std::vector<int>& signals = DefaultSignals());
  // Whether Start has run.
  static bool Started();
  // The signals the hub took.
  static std::vector<int> Signals();

  // Calls `fn(sig)` on the hub's thread for each of `signals` that arrives.
  // Keep it short: every subscriber runs on that thread, one after another.
  // Subscribing to a signal the hub did not take is a programming error.
  [[nodiscard]] static SignalSubscription Subscribe(const std::vector<int>& signals, std::function<void(int)> fn);
  // Hands each of `signals` to `ch` without waiting (dropped when the
  // channel is full, as a buffered channel of one is meant to hold a
  // pending signal).
  [[nodiscard]] static SignalSubscription Notify(const std::vector<int>& signals, Channel<int> ch);
};

}  // namespace base
