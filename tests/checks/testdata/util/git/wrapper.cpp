// The wrapper over the git library: the test's table lets it use the
// library, but not open a repository or a configuration itself.
#include <git2/config.h>
#include <git2/status.h>
#include <git2/submodule.h>

int Status(git_repository* repo, git_status_list** list) { return git_status_list_new(list, repo, nullptr); }

int Submodule(git_repository** out, git_submodule* sub) {
  return git_submodule_open(out, sub);  // probe: git_submodule_open
}

int Config(git_config** out) {
  return git_config_open_ondisk(out, ".git/config");  // probe: git_config_open_ondisk
}
