#include "libs/base/os/signal.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "libs/base/core/stop.h"
#include "libs/base/os/process.h"
#include "libs/base/sync/stopping.h"

namespace base {
namespace {

struct Sub {
  std::vector<int> signals;
  std::shared_ptr<std::function<void(int)>> fn;
};

// A signal nobody listens to does what it would do without the hub, so that
// an interrupt before the program subscribes still ends it: the default
// action, taken on the hub's thread by unblocking it there and raising it.
void ActByDefault(int sig) {
  struct sigaction dfl, old;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, &old);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  // Still here: the default is to ignore it (or to stop and go on).
  pthread_sigmask(SIG_BLOCK, &one, nullptr);
  sigaction(sig, &old, nullptr);
}

// Lives as long as the process: its thread is never joined.
struct Hub {
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  std::vector<int> signals;
  sigset_t set;
  std::map<uint64_t, Sub> subs;
  uint64_t next_id = 1;
  uint64_t running = 0;  // the subscription whose callback runs now
  int holds = 0;         // live SignalHolds
  int in_hand = 0;       // signals taken and waiting for the holds to end
  bool exiting = false;  // the process has begun to exit
  std::thread::id thread;

  void Loop() {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      std::unique_lock lock(mu);
      ++in_hand;
      while (holds != 0) {
        cv.wait_for(lock, std::chrono::milliseconds(50));
        if (holds == 0) break;
        // A second signal while the first waits for a held step (one that
        // does not end: a hook, a file that never ends): the user insists,
        // and what the step was for is not worth a program that cannot be
        // stopped. As a second interrupt does at any other time.
        lock.unlock();
        const timespec now{};
        const int again = sigtimedwait(&set, nullptr, &now);
        lock.lock();
        if (again > 0) {
          KillChildProcessGroupsNow();
          ExitBySignal(again);
        }
      }
      --in_hand;
      if (exiting) {
        // What subscribers use may be destroyed already.
        lock.unlock();
        ActByDefault(sig);
        continue;
      }
      // Subscriptions in the order they were made; each is looked up again
      // before its call, as an earlier callback may have cancelled it.
      std::vector<uint64_t> ids;
      for (const auto& [id, s] : subs) {
        if (std::find(s.signals.begin(), s.signals.end(), sig) != s.signals.end()) ids.push_back(id);
      }
      if (ids.empty()) {
        lock.unlock();
        ActByDefault(sig);
        continue;
      }
      for (uint64_t id : ids) {
        auto it = subs.find(id);
        if (it == subs.end()) continue;
        auto fn = it->second.fn;
        running = id;
        lock.unlock();
        try {
          (*fn)(sig);
        } catch (...) {
          // A subscriber's exception must not end the hub.
        }
        lock.lock();
        running = 0;
        cv.notify_all();
      }
    }
  }
};

Hub& TheHub() {
  static Hub* h = new Hub;
  return *h;
}

// Runs at exit before anything made ahead of Start is destroyed.
void StopAtExit() {
  Hub& h = TheHub();
  std::unique_lock lock(h.mu);
  h.exiting = true;
  // A callback that exits itself (on the hub's thread) cannot be waited for.
  if (std::this_thread::get_id() != h.thread) h.cv.wait(lock, [&] { return h.running == 0; });
}

}  // namespace

SignalSubscription& SignalSubscription::operator=(SignalSubscription&& o) noexcept {
  if (this != &o) {
    Cancel();
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

void SignalSubscription::Cancel() {
  if (id_ == 0) return;
  Hub& h = TheHub();
  std::unique_lock lock(h.mu);
  h.subs.erase(id_);
  if (std::this_thread::get_id() != h.thread) {
    h.cv.wait(lock, [&] { return h.running != id_; });
  }
  id_ = 0;
}

void SignalHub::Start(const std::vector<int>& signals) {
  Hub& h = TheHub();
  std::lock_guard lock(h.mu);
  if (h.started) Stop("SignalHub::Start called twice");
  if (signals.empty()) Stop("SignalHub::Start without signals");
  sigemptyset(&h.set);
  for (int s : signals) sigaddset(&h.set, s);
  h.signals = signals;
  // Blocked here first, so the waiting thread and every thread made after
  // it inherit the mask.
  int rc = pthread_sigmask(SIG_BLOCK, &h.set, nullptr);
  if (rc != 0) Stop("SignalHub::Start: cannot block signals");
  if (std::atexit(StopAtExit) != 0) Stop("SignalHub::Start: cannot register the exit handler");
  std::thread t([&h] { h.Loop(); });
  h.thread = t.get_id();
  t.detach();
  h.started = true;
}

bool SignalHub::Started() {
  Hub& h = TheHub();
  std::lock_guard lock(h.mu);
  return h.started;
}

std::vector<int> SignalHub::Signals() {
  Hub& h = TheHub();
  std::lock_guard lock(h.mu);
  return h.signals;
}

SignalSubscription SignalHub::Subscribe(const std::vector<int>& signals, std::function<void(int)> fn) {
  Hub& h = TheHub();
  std::lock_guard lock(h.mu);
  if (!h.started) Stop("SignalHub::Subscribe before SignalHub::Start");
  for (int s : signals) {
    if (std::find(h.signals.begin(), h.signals.end(), s) == h.signals.end()) {
      Stop("SignalHub::Subscribe: signal " + std::to_string(s) + " not taken by the hub");
    }
  }
  uint64_t id = h.next_id++;
  h.subs.emplace(id, Sub{signals, std::make_shared<std::function<void(int)>>(std::move(fn))});
  return SignalSubscription(id);
}

SignalSubscription SignalHub::Notify(const std::vector<int>& signals, Channel<int> ch) {
  return Subscribe(signals, [ch](int sig) { ch.TrySend(sig); });
}

SignalHold::SignalHold() {
  Hub& h = TheHub();
  std::unique_lock lock(h.mu);
  // A signal whose subscribers already run is not held back any more: the
  // step waits for them instead, so that it never runs beside the handling
  // of a signal that arrived first (the program's stop, which never returns,
  // then keeps the step from beginning at all). The hub's own thread, where
  // that handling runs, takes its holds at once.
  if (std::this_thread::get_id() != h.thread) h.cv.wait(lock, [&] { return h.running == 0; });
  ++h.holds;
}

namespace {

// How long the thread that ended a hold waits for the stop that a signal
// held back is to begin: the hub's thread has only to be scheduled.
constexpr std::chrono::seconds kHeldStopWithin{2};

// Whether one of the hub's signals has arrived and waits to be taken (every
// thread has them blocked, so one sent to the process stays pending).
bool ArrivedUntaken(const sigset_t& taken) {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&taken, sig) == 1 && sigismember(&pending, sig) == 1) return true;
  }
  return false;
}

}  // namespace

SignalHold::~SignalHold() {
  Hub& h = TheHub();
  bool held_back = false;
  {
    std::lock_guard lock(h.mu);
    if (--h.holds == 0) {
      h.cv.notify_all();
      held_back = h.started && std::this_thread::get_id() != h.thread && (h.in_hand > 0 || ArrivedUntaken(h.set));
    }
  }
  // The signal held back is delivered now, on the hub's thread. Should it
  // begin the program's stop, this thread goes no further than the step
  // the hold was for: it would otherwise race on to the next step (or to a
  // success message) before the stop has begun.
  if (held_back) stopping::ParkIfComing(kHeldStopWithin);
}

namespace {

// Gives each of the `n` signals `handler` (which runs with all of them
// blocked) and unblocks them in the calling thread. Async-signal-safe.
void SetAction(const int* signals, size_t n, void (*handler)(int)) {
  struct sigaction act {};
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  for (size_t i = 0; i < n; ++i) sigaddset(&act.sa_mask, signals[i]);
  for (size_t i = 0; i < n; ++i) sigaction(signals[i], &act, nullptr);
  sigprocmask(SIG_UNBLOCK, &act.sa_mask, nullptr);
}

// Only async-signal-safe calls: it runs in the signal's handler.
void EndNow(int sig) {
  KillChildProcessGroupsNow();
  SetAction(&sig, 1, SIG_DFL);
  raise(sig);
  ::_exit(128 + sig);
}

}  // namespace

void RestoreDefaultAction(const std::vector<int>& signals) { SetAction(signals.data(), signals.size(), SIG_DFL); }

void EndAtOnceOn(const std::vector<int>& signals) { SetAction(signals.data(), signals.size(), EndNow); }

void ExitBySignal(int sig) {
  RestoreDefaultAction({sig});
  raise(sig);
  ::_exit(128 + sig);
}

}  // namespace base
