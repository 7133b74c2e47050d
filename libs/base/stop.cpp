#include "libs/base/stop.h"

#include "libs/base/files.h"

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
  (void)files::WriteAll(STDERR_FILENO, line);
  ::_exit(2);
}

}  // namespace base
