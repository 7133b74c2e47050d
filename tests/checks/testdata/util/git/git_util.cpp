// The one place allowed to open a repository: its fopen is still named.
#include <stdio.h>

extern "C" int git_repository_open_ext(void** out, const char* path, unsigned flags, const char* ceiling);

int Open(void** repo, const char* p) {
  fopen(p, "w");  // probe: fopen
  return git_repository_open_ext(repo, p, 0, nullptr);
}
