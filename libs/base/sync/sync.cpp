/*
 * Runs work on threads and hands back its outcome: a one-time call, a counter to wait on, a task
 * group, a worker pool and a stock of reusable strings. Each object guards its state with its own
 * mutex, and user functions run outside it, except the one given to Once::Do. In a task group
 * Spawn takes a slot, Start runs the task and Finish frees the slot, while Wait joins the threads.
 * In the pool Submit feeds a queue that Work drains.
 */
#include "libs/base/sync/sync.h"

#include <exception>
#include <string>

#include "libs/base/core/stop.h"

namespace base {

// ---- Once, WaitGroup ----

void Once::Do(const std::function<void()>& fn) {
  // The acquire load pairs with the release store below, so a caller that skips the lock still
  // sees everything fn wrote.
  if (done_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mu_);
  if (done_.load(std::memory_order_relaxed)) return;
  // Runs with mu_ held, so fn must not call Do on the same object. If fn throws, done_ stays false
  // and the next caller runs its own function.
  fn();
  done_.store(true, std::memory_order_release);
}

void WaitGroup::Add(int n) {
  std::lock_guard lock(mu_);
  count_ += n;
  if (count_ < 0) Stop("WaitGroup: negative counter");
  if (count_ == 0) cv_.notify_all();
}

void WaitGroup::Done() { Add(-1); }

void WaitGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return count_ == 0; });
}

// ---- TaskGroup ----

TaskGroup::TaskGroup() = default;

TaskGroup::TaskGroup(const Context& parent) {
  auto [ctx, cancel] = WithCancel(parent);
  ctx_ = ctx;
  cancel_ = cancel;
}

// A destructor cannot report: whoever needs the first error calls Wait().
TaskGroup::~TaskGroup() { (void)Wait(); }

void TaskGroup::SetLimit(int n) {
  std::lock_guard lock(mu_);
  if (active_ > 0) Stop("TaskGroup: SetLimit while tasks run");
  limit_ = n;
}

void TaskGroup::Spawn(std::function<Error()> fn) {
  {
    std::unique_lock lock(mu_);
    // The slot is taken under the same lock as the check, so two callers cannot both claim the
    // last one.
    cv_.wait(lock, [this] { return limit_ <= 0 || active_ < limit_; });
    ++active_;
  }
  Start(std::move(fn));
}

bool TaskGroup::TrySpawn(std::function<Error()> fn) {
  {
    std::lock_guard lock(mu_);
    if (limit_ > 0 && active_ >= limit_) return false;
    ++active_;
  }
  Start(std::move(fn));
  return true;
}

void TaskGroup::Start(std::function<Error()> fn) {
  auto body = [this, fn = std::move(fn)] {
    Error err;
    try {
      err = fn();
    } catch (const std::exception& e) {
      err = Error::New(std::string("task failed: ") + e.what());
    } catch (...) {
      err = Error::New("task failed");
    }
    // Reached after a throw as well; a task that skipped Finish would keep its slot and leave Wait
    // blocked.
    Finish(std::move(err));
  };
  try {
    std::thread t(std::move(body));
    std::lock_guard lock(mu_);
    threads_.push_back(std::move(t));
  } catch (const std::exception& e) {
    // No thread runs body here, so the slot is given back by hand and the failure counts as the
    // task's error.
    Finish(Error::New(std::string("cannot start task: ") + e.what()));
  }
}

void TaskGroup::Finish(Error err) {
  bool cancel = false;
  {
    std::lock_guard lock(mu_);
    if (err && !first_) {
      first_ = err;
      cancel = true;
    }
    --active_;
    // Wakes all, because Spawn callers and Wait sleep on the same condition variable with
    // different conditions.
    cv_.notify_all();
  }
  // Called after mu_ is released, so code woken by the cancellation can use the group.
  if (cancel && cancel_) cancel_();
}

Error TaskGroup::Wait() {
  // Tasks may start further tasks, so join until no thread is left.
  for (;;) {
    std::vector<std::thread> ts;
    {
      std::lock_guard lock(mu_);
      ts.swap(threads_);
    }
    if (ts.empty()) break;
    for (auto& t : ts) t.join();
  }
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return active_ == 0; });
  }
  if (cancel_) cancel_();
  std::lock_guard lock(mu_);
  return first_;
}

// ---- WorkerPool ----

WorkerPool::WorkerPool(size_t workers, size_t queue_capacity) : capacity_(queue_capacity == 0 ? 1 : queue_capacity) {
  if (workers == 0) Stop("WorkerPool: no workers");
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() { Join(); }

bool WorkerPool::Submit(std::function<void()> job) {
  std::unique_lock lock(mu_);
  not_full_.wait(lock, [this] { return closed_ || queue_.size() < capacity_; });
  if (closed_) return false;
  queue_.push_back(std::move(job));
  not_empty_.notify_one();
  return true;
}

bool WorkerPool::TrySubmit(std::function<void()> job) {
  std::lock_guard lock(mu_);
  if (closed_ || queue_.size() >= capacity_) return false;
  queue_.push_back(std::move(job));
  not_empty_.notify_one();
  return true;
}

void WorkerPool::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  not_empty_.notify_all();
  not_full_.notify_all();
}

void WorkerPool::Join() {
  Close();
  std::vector<std::thread> ws;
  {
    std::lock_guard lock(mu_);
    // Taking the threads out lets the destructor call Join again after an explicit Join and find
    // nothing to join.
    ws.swap(workers_);
  }
  for (auto& w : ws) w.join();
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      not_empty_.wait(lock, [this] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closed and drained
      job = std::move(queue_.front());
      queue_.pop_front();
      not_full_.notify_one();
    }
    try {
      job();
    } catch (...) {
      // A job's exception must not end the worker; jobs report their own
      // failures.
    }
  }
}

// ---- BufferPool ----

std::string BufferPool::Get() {
  std::lock_guard lock(mu_);
  if (free_.empty()) return {};
  std::string b = std::move(free_.back());
  free_.pop_back();
  return b;
}

void BufferPool::Put(std::string buf) {
  // Tests the capacity rather than the length: a short string can still hold a large allocation.
  if (buf.capacity() > max_capacity_) return;
  buf.clear();
  std::lock_guard lock(mu_);
  if (free_.size() < max_kept_) free_.push_back(std::move(buf));
}

}  // namespace base
