// A secret the user typed (a password for git), held as an agent holds a
// key: in memory that is zeroed once it is no longer needed, by a process
// that cannot be dumped or read by another process of the user while it
// holds one.
#pragma once

#include <string>

namespace base {

// While at least one lives, the process cannot be dumped (no core file)
// nor read by a process of the same user through its /proc files or a
// debugger; the last one gone puts back what was there before. From any
// thread.
class SecretHeld {
 public:
  SecretHeld();
  ~SecretHeld();
  SecretHeld(const SecretHeld&) = delete;
  SecretHeld& operator=(const SecretHeld&) = delete;
};

// A string for a secret: its characters in memory of their own from the
// start (a short string's inner buffer would be left behind, unzeroed, by
// a move), room for `size` of them.
std::string SecretBuffer(size_t size = 4096);

// Zeroes all of `s` (its whole buffer, not only its length) and empties it.
void Forget(std::string* s);

}  // namespace base
