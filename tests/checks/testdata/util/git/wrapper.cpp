// A wrapper over a git library: no table lets any object use one, in
// util/git or anywhere else.
#include "git2_decls.h"

int Status(git_repository* repo, git_status_list** list) {
  return git_status_list_new(list, repo, nullptr);  // probe: git_status_list_new (in util/git too)
}

int Submodule(git_repository** out, git_submodule* sub) {
  return git_submodule_open(out, sub);  // probe: git_submodule_open
}

int Config(git_config** out) {
  return git_config_open_ondisk(out, ".git/config");  // probe: git_config_open_ondisk
}
