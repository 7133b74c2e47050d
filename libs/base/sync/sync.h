// Concurrency helpers: once-guards, wait groups, a first-error task group, a
// bounded worker pool, a mutex-guarded map and reusable byte buffers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/sync/context.h"
#include "libs/base/core/error.h"

namespace base {

// Runs a function once, however many threads call Do; the others wait until
// it has returned.
class Once {
 public:
  void Do(const std::function<void()>& fn);
  bool Done() const { return done_.load(std::memory_order_acquire); }

 private:
  std::mutex mu_;
  std::atomic<bool> done_{false};
};

// Waits for a set of tasks to finish.
class WaitGroup {
 public:
  void Add(int n = 1);
  void Done();
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t count_ = 0;
};

// A group of tasks, each on its own thread, that keeps the first error.
//
//   base::TaskGroup g(ctx);          // g.context() ends on the first error
//   g.SetLimit(4);                   // at most 4 tasks at a time
//   for (auto& f : files) g.Spawn([&, f] { return Upload(g.context(), f); });
//   if (auto err = g.Wait()) ...
//
// The destructor waits for the tasks that still run.
class TaskGroup {
 public:
  // A group without a context of its own (context() is the background).
  TaskGroup();
  // A group whose context() derives from `parent` and is cancelled when a
  // task first returns an error, or when Wait returns.
  explicit TaskGroup(const Context& parent);
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // At most `n` tasks run at a time (n <= 0: no limit). Call before Spawn.
  void SetLimit(int n);
  // Starts `fn` on a new thread; with a limit, blocks until a slot is free.
  void Spawn(std::function<Error()> fn);
  // Starts `fn` only when a slot is free now; true when started.
  bool TrySpawn(std::function<Error()> fn);
  // Waits for every task; returns the first error (in time) any returned.
  Error Wait();

  const Context& context() const { return ctx_; }

 private:
  void Start(std::function<Error()> fn);
  void Finish(Error err);

  Context ctx_;
  CancelFunc cancel_;
  std::mutex mu_;
  std::condition_variable cv_;
  int limit_ = 0;
  int active_ = 0;
  Error first_;
  std::vector<std::thread> threads_;
};

// A fixed number of worker threads fed from a bounded queue.
class WorkerPool {
 public:
  WorkerPool(size_t workers, size_t queue_capacity);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Closes the pool and waits for the queued jobs.
  ~WorkerPool();

  // Queues `job`, blocking while the queue is full; false once the pool is
  // closed (the job is not run).
  bool Submit(std::function<void()> job);
  // Queues `job` when there is room now.
  bool TrySubmit(std::function<void()> job);
  // Takes no more jobs; the queued ones still run.
  void Close();
  // Closes the pool and waits until every queued job has run.
  void Join();

 private:
  void Work();

  std::mutex mu_;
  std::condition_variable not_empty_, not_full_;
  std::deque<std::function<void()>> queue_;
  size_t capacity_;
  bool closed_ = false;
  std::vector<std::thread> workers_;
};

// A map guarded by one mutex. Range visits entries in key order.
template <class K, class V>
class ConcurrentMap {
 public:
  std::optional<V> Load(const K& k) const {
    std::lock_guard lock(mu_);
    auto it = m_.find(k);
    if (it == m_.end()) return std::nullopt;
    return it->second;
  }
  void Store(const K& k, V v) {
    std::lock_guard lock(mu_);
    m_.insert_or_assign(k, std::move(v));
  }
  // The value stored under `k`, storing `v` first when there is none; the
  // flag tells whether the value was already there.
  std::pair<V, bool> LoadOrStore(const K& k, V v) {
    std::lock_guard lock(mu_);
    auto [it, inserted] = m_.try_emplace(k, std::move(v));
    return {it->second, !inserted};
  }
  bool Delete(const K& k) {
    std::lock_guard lock(mu_);
    return m_.erase(k) > 0;
  }
  size_t Size() const {
    std::lock_guard lock(mu_);
    return m_.size();
  }
  // Calls fn(key, value) on a snapshot, in key order, until it returns false.
  void Range(const std::function<bool(const K&, const V&)>& fn) const {
    std::map<K, V> snapshot;
    {
      std::lock_guard lock(mu_);
      snapshot = m_;
    }
    for (const auto& [k, v] : snapshot) {
      if (!fn(k, v)) return;
    }
  }

 private:
  mutable std::mutex mu_;
  std::map<K, V> m_;
};

// Reusable byte buffers, so that hot paths do not allocate each time.
class BufferPool {
 public:
  explicit BufferPool(size_t max_kept = 64, size_t max_capacity = 1 << 20)
      : max_kept_(max_kept), max_capacity_(max_capacity) {}
  // An empty buffer, possibly with capacity left from an earlier use.
  std::string Get();
  // Returns a buffer; very large ones are dropped.
  void Put(std::string buf);

 private:
  std::mutex mu_;
  std::vector<std::string> free_;
  size_t max_kept_, max_capacity_;
};

}  // namespace base
