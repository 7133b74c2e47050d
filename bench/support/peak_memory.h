// Peak memory of one piece of work, for the benchmarks' counters.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace bench {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
inline long statusBytes(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      kib = std::atol(line + n + 1);
      break;
    }
  }
  std::fclose(f);
  return kib < 0 ? -1 : kib * 1024;
}

// How far the resident set grows above its size at the start while `fn`
// runs, measured in a child process so that the heap state left by other
// runs does not hide or inflate it; -1 when it cannot be measured.
inline long peakGrowth(const std::function<void()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    long growth = -1;
    // Free memory that the parent's earlier runs left in the heap would be
    // reused without growing the resident set: hand it back first.
    malloc_trim(0);
    // Writing 5 resets the peak to the current resident size.
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0 && write(fd, "5", 1) == 1) {
      const long base = statusBytes("VmRSS");
      fn();
      const long peak = statusBytes("VmHWM");
      if (base >= 0 && peak >= 0) growth = peak - base;
    }
    if (write(fds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  long growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return growth;
}

}  // namespace bench
