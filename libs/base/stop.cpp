#include "libs/base/stop.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace base {

void Stop(std::string_view message) {
  std::string line(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fflush(stdout);
  std::fflush(stderr);
  // Written directly so that a broken stdio state cannot lose it.
  size_t off = 0;
  while (off < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::_exit(2);
}

}  // namespace base
