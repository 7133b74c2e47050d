#include "libs/base/os/secret.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstring>
#include <mutex>

namespace base {

namespace {

struct Held {
  std::mutex mu;
  int count = 0;
  int dumpable = 1;
  rlimit core{};
  bool core_kept = false;
};
Held& State() {
  static Held* held = new Held;  // may be taken by any thread until the process ends
  return *held;
}

}  // namespace

SecretHeld::SecretHeld() {
  Held& h = State();
  std::lock_guard<std::mutex> lock(h.mu);
  if (h.count++ > 0) return;
  const int was = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  h.dumpable = was < 0 ? 1 : was;
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // No core either where the system would still write one (a core pattern
  // that pipes, a system that dumps every process).
  h.core_kept = ::getrlimit(RLIMIT_CORE, &h.core) == 0;
  const rlimit none{0, h.core_kept ? h.core.rlim_max : 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
}

SecretHeld::~SecretHeld() {
  Held& h = State();
  std::lock_guard<std::mutex> lock(h.mu);
  if (--h.count > 0) return;
  if (h.core_kept) (void)::setrlimit(RLIMIT_CORE, &h.core);
  (void)::prctl(PR_SET_DUMPABLE, h.dumpable, 0, 0, 0);
}

std::string SecretBuffer(size_t size) {
  std::string s;
  // Past a short string's inner buffer, so the characters live on the heap.
  s.reserve(size < 64 ? 64 : size);
  return s;
}

void Forget(std::string* s) {
  if (s->capacity() > 0) ::explicit_bzero(s->data(), s->capacity());
  s->clear();
}

}  // namespace base
