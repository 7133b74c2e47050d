// Cancellation contexts: a Context carries a done state (cancellation or an
// expired deadline), an optional deadline and values by typed key down a tree
// of derived contexts. Ending a context ends all contexts derived from it.
//
// A Context is a cheap shared handle; every operation is thread-safe. No
// thread is made per context: deadlines run on the one shared timer thread
// of sync.h.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "libs/base/core/error.h"

namespace base {

// The error of a context ended by its cancel function: "context canceled".
extern const Error ContextCanceled;
// The error of a context whose deadline passed: "context deadline exceeded".
extern const Error DeadlineExceeded;

namespace context_detail {
struct Node;
struct CallbackState;
}  // namespace context_detail

// A key for Context values. Keys compare by identity, so define each one
// once with static storage: `inline const base::ContextKey<std::string> kUser{"user"};`
template <class T>
class ContextKey {
 public:
  explicit ContextKey(std::string name) : name_(std::move(name)) {}
  ContextKey(const ContextKey&) = delete;
  ContextKey& operator=(const ContextKey&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// The registration of an OnDone callback. Stop() (or destruction) removes it.
class ContextCallback {
 public:
  ContextCallback() = default;
  ContextCallback(ContextCallback&&) noexcept;
  ContextCallback& operator=(ContextCallback&&) noexcept;
  ContextCallback(const ContextCallback&) = delete;
  ContextCallback& operator=(const ContextCallback&) = delete;
  ~ContextCallback();

  // Unregisters the callback. True when this prevented it from running;
  // false when it already ran, or runs now in another thread (Stop then
  // waits for it to return, unless called from inside the callback).
  bool Stop();

 private:
  friend class Context;
  std::shared_ptr<context_detail::Node> node_;
  std::shared_ptr<context_detail::CallbackState> state_;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  // The background context: never ends, no deadline, no values.
  Context();

  // Whether the context has ended.
  bool IsDone() const;
  // Why it ended: ContextCanceled or DeadlineExceeded; no error while alive.
  Error Err() const;
  // Its deadline, when it or an ancestor has one.
  std::optional<TimePoint> Deadline() const;

  // Blocks until the context ends.
  void Wait() const;
  // Blocks until the context ends or `timeout` passes; true when it ended.
  bool WaitFor(std::chrono::nanoseconds timeout) const;

  // Runs `fn` once when the context ends: at once in this thread when it has
  // ended already, otherwise in the thread that ends it (a cancel call or
  // the timer thread). Keep `fn` short and non-blocking. A callback on the
  // background context never runs.
  [[nodiscard]] ContextCallback OnDone(std::function<void()> fn) const;

  // The value stored under `key` by this context or the nearest ancestor
  // holding one; nullptr when none. The pointer lives as long as the context.
  template <class T>
  const T* Value(const ContextKey<T>& key) const {
    return static_cast<const T*>(LookUp(&key));
  }

 private:
  friend std::pair<Context, std::function<void()>> WithCancel(const Context&);
  friend std::pair<Context, std::function<void()>> WithDeadline(const Context&, TimePoint);
  friend Context WithValueErased(const Context&, const void*, std::shared_ptr<const void>);

  explicit Context(std::shared_ptr<context_detail::Node> node) : node_(std::move(node)) {}
  const void* LookUp(const void* key) const;

  std::shared_ptr<context_detail::Node> node_;
};

// The function that cancels a derived context; safe to call several times
// and from any thread. Call it when the work is done to release the
// context's registration with its parent.
using CancelFunc = std::function<void()>;

// The background context (the same as a default-constructed Context).
Context Background();

// A child that ends when `parent` ends or when the returned function is
// called (with ContextCanceled).
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// A child that also ends with DeadlineExceeded at `deadline` (or at the
// parent's deadline, when that is earlier).
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Context::TimePoint deadline);
// WithDeadline(parent, now + timeout).
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds timeout);

Context WithValueErased(const Context& parent, const void* key, std::shared_ptr<const void> value);

// A child holding `value` under `key`; it ends when `parent` ends.
template <class T>
Context WithValue(const Context& parent, const ContextKey<T>& key, T value) {
  return WithValueErased(parent, &key, std::make_shared<const T>(std::move(value)));
}

// Waits `d` unless `ctx` ends first; returns ctx.Err() in that case.
Error SleepFor(const Context& ctx, std::chrono::nanoseconds d);

}  // namespace base
