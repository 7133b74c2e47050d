/*
 * Keeps a tree of nodes in which ending one also ends those derived from it, by a cancel call or a
 * passed deadline. Derive links a new node under its parent, or ends it at once if the parent has
 * ended; Cancel marks a node done, runs its callbacks, then goes down to its children. A node's
 * mutex guards err, children, callbacks and the change of done, and is released before callbacks
 * run, so these may use the context. CallbackState has its own lock, through which RunCallback and
 * ContextCallback::Stop settle which of them gets the callback first.
 */
#include "libs/base/sync/context.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/base/sync/timer.h"

namespace base {

const Error ContextCanceled = Error::New("context canceled");
const Error DeadlineExceeded = Error::New("context deadline exceeded");

namespace context_detail {

struct CallbackState {
  enum State { kPending, kRunning, kDone, kStopped };
  std::mutex mu;
  std::condition_variable cv;
  std::function<void()> fn;
  State state = kPending;
  std::thread::id runner;
  uint64_t id = 0;
};

// One context of the tree. The background context has no node.
struct Node {
  // Strong upwards, weak downwards in children: a derived context keeps its ancestors alive, while
  // a parent does not hold its children, so no cycle forms.
  std::shared_ptr<Node> parent;
  const void* key = nullptr;
  std::shared_ptr<const void> value;
  // Set before the first Context on this node is handed out and not changed after, so Deadline
  // reads it without the lock.
  std::optional<Context::TimePoint> deadline;

  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> done{false};
  Error err;
  std::vector<std::weak_ptr<Node>> children;
  std::map<uint64_t, std::shared_ptr<CallbackState>> callbacks;
  uint64_t next_id = 1;
  Timer timer;
};

namespace {

void RunCallback(const std::shared_ptr<CallbackState>& cb) {
  std::function<void()> fn;
  {
    std::lock_guard lock(cb->mu);
    if (cb->state != CallbackState::kPending) return;
    cb->state = CallbackState::kRunning;
    cb->runner = std::this_thread::get_id();
    fn = std::move(cb->fn);
  }
  fn();
  // Frees what the callback captured before kDone is announced, so a Stop that waited in another
  // thread returns after those captures are gone.
  fn = nullptr;
  std::lock_guard lock(cb->mu);
  cb->state = CallbackState::kDone;
  cb->cv.notify_all();
}

void Cancel(const std::shared_ptr<Node>& n, const Error& err) {
  std::vector<std::weak_ptr<Node>> kids;
  std::map<uint64_t, std::shared_ptr<CallbackState>> cbs;
  {
    std::lock_guard lock(n->mu);
    // The first end wins: a later cancel or timer returns here and leaves err as it was, possibly
    // while the first caller is still running callbacks.
    if (n->done.load(std::memory_order_relaxed)) return;
    n->err = err;
    n->done.store(true, std::memory_order_release);
    kids.swap(n->children);
    cbs.swap(n->callbacks);
    n->timer.Stop();
  }
  n->cv.notify_all();
  for (auto& [id, cb] : cbs) RunCallback(cb);
  for (auto& w : kids) {
    // A failed lock means the child has no holder left, and so no live descendants either, since a
    // descendant holds it through parent.
    if (auto k = w.lock()) Cancel(k, err);
  }
}

// Drops `n` from its parent's list, so that a long-lived parent does not
// collect the children that were cancelled.
void Detach(const std::shared_ptr<Node>& n) {
  auto p = n->parent;
  if (!p) return;
  std::lock_guard lock(p->mu);
  auto& ks = p->children;
  for (auto it = ks.begin(); it != ks.end();) {
    auto k = it->lock();
    if (!k || k == n) {
      it = ks.erase(it);
    } else {
      ++it;
    }
  }
}

std::shared_ptr<Node> Derive(const std::shared_ptr<Node>& parent) {
  auto n = std::make_shared<Node>();
  n->parent = parent;
  if (!parent) return n;
  n->deadline = parent->deadline;
  Error parent_err;
  {
    std::lock_guard lock(parent->mu);
    if (parent->done.load(std::memory_order_relaxed)) {
      parent_err = parent->err;
    } else {
      auto& ks = parent->children;
      // Prune expired entries now and then, so the list stays near the
      // number of live children.
      if (ks.size() >= 16 && (ks.size() & (ks.size() - 1)) == 0) {
        std::erase_if(ks, [](const std::weak_ptr<Node>& w) { return w.expired(); });
      }
      ks.push_back(n);
    }
  }
  if (parent_err) Cancel(n, parent_err);
  return n;
}

}  // namespace
}  // namespace context_detail

using context_detail::CallbackState;
using context_detail::Node;

// ---- ContextCallback ----

ContextCallback::ContextCallback(ContextCallback&& o) noexcept
    : node_(std::move(o.node_)), state_(std::move(o.state_)) {}

ContextCallback& ContextCallback::operator=(ContextCallback&& o) noexcept {
  if (this != &o) {
    Stop();
    node_ = std::move(o.node_);
    state_ = std::move(o.state_);
  }
  return *this;
}

ContextCallback::~ContextCallback() { Stop(); }

bool ContextCallback::Stop() {
  if (!state_) return false;
  auto node = std::move(node_);
  auto st = std::move(state_);
  {
    std::lock_guard lock(node->mu);
    // Finds nothing when a cancel has already swapped the map out; the state below then decides
    // whether the callback may still run.
    node->callbacks.erase(st->id);
  }
  std::unique_lock lock(st->mu);
  switch (st->state) {
    case CallbackState::kPending:
      // Either still registered, or taken by a cancel that has not reached
      // it yet: either way it must not run now.
      st->state = CallbackState::kStopped;
      st->fn = nullptr;
      return true;
    case CallbackState::kRunning:
      if (st->runner != std::this_thread::get_id()) {
        st->cv.wait(lock, [&] { return st->state == CallbackState::kDone; });
      }
      return false;
    default:
      return false;
  }
}

// ---- Context ----

Context::Context() = default;

bool Context::IsDone() const { return node_ && node_->done.load(std::memory_order_acquire); }

Error Context::Err() const {
  if (!node_) return {};
  std::lock_guard lock(node_->mu);
  return node_->err;
}

std::optional<Context::TimePoint> Context::Deadline() const {
  if (!node_) return std::nullopt;
  return node_->deadline;
}

void Context::Wait() const {
  if (!node_) {
    // The background never ends.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::unique_lock lock(node_->mu);
  node_->cv.wait(lock, [this] { return node_->done.load(std::memory_order_relaxed); });
}

bool Context::WaitFor(std::chrono::nanoseconds timeout) const {
  if (!node_) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  std::unique_lock lock(node_->mu);
  // wait_for would add the timeout to the clock itself and wrap.
  return node_->cv.wait_until(lock, PointAfter(Clock::now(), timeout),
                              [this] { return node_->done.load(std::memory_order_relaxed); });
}

ContextCallback Context::OnDone(std::function<void()> fn) const {
  ContextCallback reg;
  if (!node_) return reg;
  auto st = std::make_shared<CallbackState>();
  st->fn = std::move(fn);
  {
    std::lock_guard lock(node_->mu);
    // Checked under the same lock as the insertion, so a cancel either finds the new callback in
    // the map or is noticed here.
    if (!node_->done.load(std::memory_order_relaxed)) {
      st->id = node_->next_id++;
      node_->callbacks.emplace(st->id, st);
      reg.node_ = node_;
      reg.state_ = st;
      return reg;
    }
  }
  context_detail::RunCallback(st);
  return reg;
}

const void* Context::LookUp(const void* key) const {
  for (const Node* n = node_.get(); n; n = n->parent.get()) {
    if (n->key == key) return n->value.get();
  }
  return nullptr;
}

Context Background() { return Context(); }

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto n = context_detail::Derive(parent.node_);
  CancelFunc cancel = [n] {
    context_detail::Cancel(n, ContextCanceled);
    context_detail::Detach(n);
  };
  return {Context(n), cancel};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Context::TimePoint deadline) {
  // With a parent due in 1 h and a request for 2 h, the child copies the 1 h deadline in Derive
  // and ends through the parent's timer, needing none of its own.
  if (parent.node_ && parent.node_->deadline && *parent.node_->deadline <= deadline) {
    // The parent ends first anyway.
    return WithCancel(parent);
  }
  auto n = context_detail::Derive(parent.node_);
  n->deadline = deadline;
  CancelFunc cancel = [n] {
    context_detail::Cancel(n, ContextCanceled);
    context_detail::Detach(n);
  };
  auto left = deadline - Context::Clock::now();
  if (left <= Context::Clock::duration::zero()) {
    context_detail::Cancel(n, DeadlineExceeded);
    return {Context(n), cancel};
  }
  // A strong pointer in the timer's function would keep a context that everyone has dropped alive
  // until its deadline.
  std::weak_ptr<Node> weak = n;
  std::lock_guard lock(n->mu);
  // A cancel of the parent may have reached n since Derive, and a timer armed after that would
  // have nobody to stop it. Under the lock, Cancel comes either before this check or after the
  // timer is stored.
  if (!n->done.load(std::memory_order_relaxed)) {
    n->timer = AfterFunc(left, [weak] {
      if (auto n = weak.lock()) context_detail::Cancel(n, DeadlineExceeded);
    });
  }
  return {Context(n), cancel};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds timeout) {
  return WithDeadline(parent, PointAfter(Context::Clock::now(), timeout));
}

Context WithValueErased(const Context& parent, const void* key, std::shared_ptr<const void> value) {
  auto n = context_detail::Derive(parent.node_);
  n->key = key;
  n->value = std::move(value);
  return Context(n);
}

Error SleepFor(const Context& ctx, std::chrono::nanoseconds d) {
  if (ctx.WaitFor(d)) return ctx.Err();
  return {};
}

}  // namespace base
