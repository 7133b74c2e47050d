// Peak memory of one piece of work, for the benchmarks' counters.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace bench {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
inline long StatusBytes(const char* field) {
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

inline double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What a piece of work cost, measured in a child process: how far the
// resident set grew above its size at the start, and the CPU time (user and
// system, every thread) it took; -1 for what could not be measured.
struct ChildCost {
  long peak_growth = -1;
  double cpu_seconds = -1;
};

// Runs `setup` and then `fn` in a child process, so that the heap state
// left by other runs does not hide or inflate the figures; only `fn` is
// measured.
inline ChildCost CostInChild(const std::function<void()>& setup, const std::function<void()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fds[0]);
    ChildCost cost;
    if (setup) setup();
    // Free memory that the parent's earlier runs left in the heap would be
    // reused without growing the resident set: hand it back first.
    malloc_trim(0);
    // Writing 5 resets the peak to the current resident size.
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0 && write(fd, "5", 1) == 1) {
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      const long base = StatusBytes("VmRSS");
      fn();
      const long peak = StatusBytes("VmHWM");
      getrusage(RUSAGE_SELF, &after);
      if (base >= 0 && peak >= 0) cost.peak_growth = peak - base;
      cost.cpu_seconds = CpuSeconds(after) - CpuSeconds(before);
    }
    if (write(fds[1], &cost, sizeof cost) != sizeof cost) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  ChildCost cost;
  if (read(fds[0], &cost, sizeof cost) != sizeof cost) cost = ChildCost{};
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return cost;
}

// How far the resident set grows above its size at the start while `fn`
// runs (see CostInChild); -1 when it cannot be measured.
inline long PeakGrowth(const std::function<void()>& fn) { return CostInChild(nullptr, fn).peak_growth; }

}  // namespace bench
