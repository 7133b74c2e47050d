// Every way a source can name git as a child's program outside the door:
// each line marked "probe: NAME" is named with that spelling, nothing else
// is. Read as text, never compiled.
#include <string>

#include "commands/probe/git_program.h"

namespace probe {

constexpr const char* kGit = "git";
const std::string kGitPath{"/usr/bin/git"};

void Runs() {
  base::Command a;
  a.path = "git";                      // probe: git-name
  base::Command b{"git", {"status"}};  // probe: git-name
  base::Command c;
  c.path = "/usr/bin/git";                        // probe: git-full-path
  base::Command d{.path = "/usr/local/bin/git"};  // probe: git-full-path
  base::Command e;
  e.path = kGit;                                  // probe: git-constant
  e.path = kGitPath;                              // probe: git-constant
  e.path = kGitAtHome;                            // probe: git-constant
  auto [found, err] = base::LookPath("git");      // probe: git-looked-up
  auto [there, terr] = base::LookPath(kGitPath);  // probe: git-looked-up
  e.path = found;

  // Not the program: a folder of that name, another program, a comment.
  // e.path = "git";
  /* base::Command f{"git"}; */
  std::string config = Join(home, "git", "config");
  e.path = "gitk";
  e.path = "/usr/bin/legit";
  e.path = kGitish;
}

}  // namespace probe
