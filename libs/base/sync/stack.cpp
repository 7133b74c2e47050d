/*
 * Runs a function on a new thread with a stack of the requested size, waits for it, and hands back
 * its exception or a thread set-up failure.
 */
#include "libs/base/sync/stack.h"

#include <pthread.h>

#include <cstring>
#include <exception>

#include "libs/base/core/format.h"

namespace base {

namespace {

struct StackRun {
  const std::function<void()>* fn;
  std::exception_ptr thrown;
};

void* RunOnStack(void* arg) {
  auto* run = static_cast<StackRun*>(arg);
  // An exception may not leave a thread's start function; carry it back to
  // the thread that waits instead.
  try {
    (*run->fn)();
  } catch (...) {
    run->thrown = std::current_exception();
  }
  return nullptr;
}

}  // namespace

Error RunWithStackSize(size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    return Errorf("thread attributes: %s", std::strerror(rc));
  }
  int rc = pthread_attr_setstacksize(&attr, bytes);
  if (rc != 0) {
    pthread_attr_destroy(&attr);
    return Errorf("stack size %d: %s", bytes, std::strerror(rc));
  }
  StackRun run{&fn, nullptr};
  pthread_t th;
  rc = pthread_create(&th, &attr, RunOnStack, &run);
  // The attributes matter only while the thread is created, so they are released here for both
  // outcomes.
  pthread_attr_destroy(&attr);
  if (rc != 0) return Errorf("thread with a stack of %d bytes: %s", bytes, std::strerror(rc));
  // The new thread uses run and fn by pointer; joining keeps both alive long enough and makes
  // thrown readable.
  pthread_join(th, nullptr);
  if (run.thrown) std::rethrow_exception(run.thrown);
  return {};
}

}  // namespace base
