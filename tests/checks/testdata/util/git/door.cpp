// The one place the test's table lets open a repository: its fopen is
// still named.
#include <git2/repository.h>
#include <stdio.h>

int Open(git_repository** repo, const char* p) {
  fopen(p, "w");  // probe: fopen
  return git_repository_open_ext(repo, p, 0, nullptr);
}
