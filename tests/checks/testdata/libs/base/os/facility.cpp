// The facility itself may make the calls.
#include <spawn.h>
#include <stdio.h>
#include <unistd.h>

#include "libs/base/os/files.h"

void Write(const char* p, char** argv) {
  FILE* f = fopen(p, "w");
  fclose(f);
  rename(p, "x");
  pid_t pid;
  posix_spawnp(&pid, "x", nullptr, nullptr, argv, nullptr);
  base::files::WriteFile(p, "x");
}
