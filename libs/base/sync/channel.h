// Channels: typed queues between threads, unbuffered (a send waits for a
// receiver) or buffered (a send waits only while the buffer is full), and a
// Select that waits for the first of several channel operations or the end
// of a context.
//
//   base::Channel<int> results;          // unbuffered
//   base::Channel<std::string> lines(16); // buffered
//   int got = base::Select({
//       results.RecvCase([&](std::optional<int> v) { ... }),  // nullopt: closed
//       lines.SendCase("x"),
//   }, ctx);
//   if (got == base::kSelectDone) return ctx.Err();
//
// Select returns kSelectDone at once when the context has ended. Otherwise
// it takes a ready case (when several are, they take turns, so none
// starves); when none is ready it waits until one is, or until the context
// ends; with no cases it waits for the context alone. The callback of the case that fired runs in the thread of
// Select, after the operation. A Channel is a shared handle: copies refer to
// the same channel. All channels share one lock, which keeps Select simple
// and atomic; they are meant for handing over work and events, not for
// millions of messages a second.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "libs/base/sync/context.h"
#include "libs/base/core/stop.h"
#include "libs/base/sync/sync.h"

namespace base {

// What Select returns when the context ended before any case was ready.
inline constexpr int kSelectDone = -1;

namespace chan_detail {

// The one lock of all channels.
std::mutex& Lock();

// A waiting Select (or a blocking Send/Recv, a Select of one case).
struct Waiter {
  std::condition_variable cv;
  int fired = -1;  // the case that completed it; kCtxFired for the context
};
inline constexpr int kCtxFired = -2;

template <class T>
struct RecvWait {
  Waiter* w;
  int index;
  std::optional<T>* slot;
};
template <class T>
struct SendWait {
  Waiter* w;
  int index;
  T* value;
  bool* closed;
};

enum class Op { kDone, kClosed, kWouldBlock };

template <class T>
struct State {
  explicit State(size_t c) : cap(c) {}
  size_t cap;
  std::deque<T> buf;
  bool closed = false;
  std::list<RecvWait<T>> recvq;
  std::list<SendWait<T>> sendq;

  // Takes the first waiter whose Waiter has not fired yet (stale entries of
  // Selects that fired elsewhere are dropped).
  template <class Q>
  std::optional<typename Q::value_type> PopLive(Q& q) {
    while (!q.empty()) {
      auto e = q.front();
      q.pop_front();
      if (e.w->fired == -1) return e;
    }
    return std::nullopt;
  }

  Op TrySend(T& v) {
    if (closed) return Op::kClosed;
    if (auto r = PopLive(recvq)) {
      *r->slot = std::move(v);
      r->w->fired = r->index;
      r->w->cv.notify_all();
      return Op::kDone;
    }
    if (buf.size() < cap) {
      buf.push_back(std::move(v));
      return Op::kDone;
    }
    return Op::kWouldBlock;
  }

  Op TryRecv(std::optional<T>& out) {
    if (!buf.empty()) {
      out = std::move(buf.front());
      buf.pop_front();
      if (auto s = PopLive(sendq)) {
        buf.push_back(std::move(*s->value));
        s->w->fired = s->index;
        s->w->cv.notify_all();
      }
      return Op::kDone;
    }
    if (auto s = PopLive(sendq)) {
      out = std::move(*s->value);
      s->w->fired = s->index;
      s->w->cv.notify_all();
      return Op::kDone;
    }
    if (closed) {
      out.reset();
      return Op::kClosed;
    }
    return Op::kWouldBlock;
  }

  void Close() {
    if (closed) Stop("close of closed channel");
    closed = true;
    while (auto r = PopLive(recvq)) {
      r->slot->reset();
      r->w->fired = r->index;
      r->w->cv.notify_all();
    }
    while (auto s = PopLive(sendq)) {
      *s->closed = true;
      s->w->fired = s->index;
      s->w->cv.notify_all();
    }
  }

  void Forget(Waiter* w) {
    recvq.remove_if([w](const RecvWait<T>& e) { return e.w == w; });
    sendq.remove_if([w](const SendWait<T>& e) { return e.w == w; });
  }
};

// One operation of a Select, type-erased. The *Locked members run under
// Lock().
class Case {
 public:
  virtual ~Case() = default;
  virtual bool TryLocked() = 0;
  virtual void EnqueueLocked(Waiter* w, int index) = 0;
  virtual void ForgetLocked(Waiter* w) = 0;
  virtual void Finish() = 0;
};

template <class T>
class RecvCaseImpl : public Case {
 public:
  RecvCaseImpl(std::shared_ptr<State<T>> s, std::function<void(std::optional<T>)> fn)
      : s_(std::move(s)), fn_(std::move(fn)) {}
  bool TryLocked() override { return s_->TryRecv(got_) != Op::kWouldBlock; }
  void EnqueueLocked(Waiter* w, int index) override { s_->recvq.push_back({w, index, &got_}); }
  void ForgetLocked(Waiter* w) override { s_->Forget(w); }
  void Finish() override {
    if (fn_) fn_(std::move(got_));
  }

 private:
  std::shared_ptr<State<T>> s_;
  std::function<void(std::optional<T>)> fn_;
  std::optional<T> got_;
};

template <class T>
class SendCaseImpl : public Case {
 public:
  SendCaseImpl(std::shared_ptr<State<T>> s, T v, std::function<void(bool)> fn)
      : s_(std::move(s)), v_(std::move(v)), fn_(std::move(fn)) {}
  bool TryLocked() override {
    Op op = s_->TrySend(v_);
    if (op == Op::kClosed) closed_ = true;
    return op != Op::kWouldBlock;
  }
  void EnqueueLocked(Waiter* w, int index) override { s_->sendq.push_back({w, index, &v_, &closed_}); }
  void ForgetLocked(Waiter* w) override { s_->Forget(w); }
  void Finish() override {
    if (fn_) fn_(!closed_);
  }
  bool sent() const { return !closed_; }

 private:
  std::shared_ptr<State<T>> s_;
  T v_;
  std::function<void(bool)> fn_;
  bool closed_ = false;
};

}  // namespace chan_detail

// One operation for Select, made by Channel::RecvCase or Channel::SendCase.
class SelectCase {
 public:
  explicit SelectCase(std::shared_ptr<chan_detail::Case> c) : c_(std::move(c)) {}
  chan_detail::Case& impl() const { return *c_; }

 private:
  std::shared_ptr<chan_detail::Case> c_;
};

// Waits for a case that can proceed, performs it, runs its callback and
// returns its index; kSelectDone when `ctx` has ended or ends first.
int Select(const std::vector<SelectCase>& cases, const Context& ctx = Context());
// Performs a case that can proceed now; kSelectDone when none can.
int TrySelect(const std::vector<SelectCase>& cases);

template <class T>
class Channel {
 public:
  // A new unbuffered channel.
  Channel() : Channel(0) {}
  // A new channel holding up to `capacity` values (0: unbuffered).
  explicit Channel(size_t capacity) : s_(std::make_shared<chan_detail::State<T>>(capacity)) {}

  // Sends `v`, waiting for room or a receiver; false when the channel is
  // closed (before or while waiting) or `ctx` has ended or ends first.
  bool Send(T v, const Context& ctx = Context()) const {
    bool ok = false;
    int got = Select({SendCase(std::move(v), [&ok](bool sent) { ok = sent; })}, ctx);
    return got == 0 && ok;
  }
  // Sends `v` only when that needs no waiting; false otherwise or when closed.
  bool TrySend(T v) const {
    std::lock_guard lock(chan_detail::Lock());
    return s_->TrySend(v) == chan_detail::Op::kDone;
  }
  // The next value; nullopt when the channel is closed and drained, or when
  // `ctx` has ended or ends first (tell them apart with ctx.Err()).
  std::optional<T> Recv(const Context& ctx = Context()) const {
    std::optional<T> out;
    Select({RecvCase([&out](std::optional<T> v) { out = std::move(v); })}, ctx);
    return out;
  }
  // The next value when one is there now; nullopt otherwise or when closed
  // and drained.
  std::optional<T> TryRecv() const {
    std::optional<T> out;
    std::lock_guard lock(chan_detail::Lock());
    s_->TryRecv(out);
    return out;
  }
  // No more sends: waiting receivers get nullopt once the buffer is drained,
  // waiting senders fail. Closing twice is a programming error.
  void Close() const {
    std::lock_guard lock(chan_detail::Lock());
    s_->Close();
  }
  bool IsClosed() const {
    std::lock_guard lock(chan_detail::Lock());
    return s_->closed;
  }
  size_t Len() const {
    std::lock_guard lock(chan_detail::Lock());
    return s_->buf.size();
  }
  size_t Cap() const { return s_->cap; }

  // A receive for Select; `fn` gets the value, or nullopt when closed.
  SelectCase RecvCase(std::function<void(std::optional<T>)> fn = {}) const {
    return SelectCase(std::make_shared<chan_detail::RecvCaseImpl<T>>(s_, std::move(fn)));
  }
  // A send for Select; `fn` gets false when it fired because the channel is
  // closed.
  SelectCase SendCase(T v, std::function<void(bool sent)> fn = {}) const {
    return SelectCase(std::make_shared<chan_detail::SendCaseImpl<T>>(s_, std::move(v), std::move(fn)));
  }

  friend bool operator==(const Channel& a, const Channel& b) { return a.s_ == b.s_; }

 private:
  std::shared_ptr<chan_detail::State<T>> s_;
};

// A channel that receives the time once `d` has passed.
Channel<std::chrono::steady_clock::time_point> After(std::chrono::nanoseconds d);

// Delivers the time on C() every `period`; a tick is dropped while the
// previous one has not been taken. Stops on Stop() or destruction.
class Ticker {
 public:
  explicit Ticker(std::chrono::nanoseconds period);
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  ~Ticker() { Stop(); }

  const Channel<std::chrono::steady_clock::time_point>& C() const { return c_; }
  void Stop();

 private:
  struct Shared;
  Channel<std::chrono::steady_clock::time_point> c_{1};
  std::shared_ptr<Shared> shared_;
};

}  // namespace base
