#include "libs/base/core/stop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace base {

void Stop(std::string_view message) {
  std::string line(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fflush(stdout);
  std::fflush(stderr);
  // Written directly so that a broken stdio state cannot lose it.
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  ::_exit(2);
}

}  // namespace base
