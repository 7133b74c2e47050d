// The handle of a repository as git names it: its folders, from the door's
// answer (door.h). Apart from the wrapper (git_util.h) so that the door and
// the wrapper each include it alone.
#pragma once

#include <utility>

#include "util/git/first_reads.h"

namespace git {

class gitUtil;

// A repository git found; copies are the same repository. Only the wrapper
// makes one, from git's own answer of where the repository is, so that every
// later run on it works on what git named.
class Repository {
 public:
  Repository() = default;
  const RepositoryDirs& dirs() const { return dirs_; }
  explicit operator bool() const { return !dirs_.git_dir.empty(); }

 private:
  friend class gitUtil;
  explicit Repository(RepositoryDirs dirs) : dirs_(std::move(dirs)) {}
  RepositoryDirs dirs_;
};

}  // namespace git
