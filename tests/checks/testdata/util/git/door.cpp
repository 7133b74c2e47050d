// The door: its fopen is named, and so is its use of a git library,
// which the door has no more than any other object.
#include <stdio.h>
#include "git2_decls.h"

int Open(git_repository** repo, const char* p) {
  fopen(p, "w");  // probe: fopen
  return git_repository_open_ext(repo, p, 0, nullptr);  // probe: git_repository_open_ext (the door too)
}
