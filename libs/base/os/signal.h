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
// Once the process begins to exit (std::exit, a return from main), the hub
// calls no subscriber any more and waits for one that runs: from then on a
// signal takes its default action. Objects made before Start outlive the
// hub's last call; what a callback uses beyond them must never be destroyed
// (a leaked singleton).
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

// While one lives, the hub holds arriving signals back (from subscribers
// and from their default action alike) and delivers them when the last one
// ends: for short steps that must not be cut in half, such as replacing a
// file through a temporary copy or a git operation that holds a lock. One
// made while subscribers handle a signal waits until they have returned
// (for the program's stop: for good), so a held step either runs whole
// before a signal is handled or does not begin. The thread that ends the
// last hold while a signal waits goes no further when that signal begins
// the program's stop (base::stopping): it parks there, so the step the
// hold was for is the run's last. Without a started hub it does nothing.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

// Gives `signals` their default action and unblocks them in the calling
// thread. Called from a subscriber's callback (the hub's thread), it makes
// a further one end the process at once, while the callback still runs.
void RestoreDefaultAction(const std::vector<int>& signals);
// For the program's stop, from a subscriber's callback (the hub's thread):
// from the call on, a further one of `signals` kills every child process
// group (KillChildProcessGroupsNow, process.h) and ends the process at once
// by that signal, while the callback still runs; so what the stop was
// waiting for does not outlive the program.
void EndAtOnceOn(const std::vector<int>& signals);
// Ends the process by `sig` itself (default action, unblocked, raised), so
// that the parent sees a child killed by that signal; should the default be
// to go on, ends it with status 128 + sig.
[[noreturn]] void ExitBySignal(int sig);

}  // namespace base
