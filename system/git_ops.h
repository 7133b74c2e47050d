// The git operations of the commands: queries and the push through the git
// program in the working directory, branch creation and commits through the
// repository wrapper, all through the door to git (util/git/door.h). Names
// that reach the git program are checked first, and git's messages lose the
// user information of any address they quote.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "constants/git.h"
#include "libs/base/core/error.h"
#include "libs/qvlog/qvlog.h"
#include "util/git/git_util.h"

namespace sys {

// Matched (base::Is) by CreateAndSwitchBranch's refusal of an existing
// branch that does not hold the current commit: switching there would take
// the work tree back.
extern const base::Error ErrBranchLacksHead;

// Where an existing branch stands against HEAD's commit.
enum class Standing {
  kAbsent,     // no such branch
  kHoldsHead,  // it has HEAD's commit
  kBehind,     // HEAD has all of it: a push of HEAD brings it up
  kDiverged,   // it has commits HEAD lacks
  kUnknown,    // its last commit is not in this repository
};

// The local and the remote branch of one name against HEAD's commit.
struct BranchStanding {
  Standing local = Standing::kAbsent;
  Standing remote = Standing::kAbsent;
};

class GitOperations {
 public:
  virtual ~GitOperations() = default;
  virtual base::Result<bool> BranchExists(const std::string& remote, const std::string& branch) = 0;
  // Makes the branch from HEAD and switches to it, keeping local changes;
  // an existing one only when it holds HEAD's commit (else
  // ErrBranchLacksHead).
  virtual base::Error CreateAndSwitchBranch(const std::string& repo_path, const std::string& branch) = 0;
  // Stages the path (a file even when ignore rules name it) and commits.
  // The new commit's hash, or empty when nothing at all had changed; an
  // error when the path could not be staged or the commit would hold no
  // change, so that an empty commit is never made.
  virtual base::Result<std::string> CreateCommit(const std::string& repo_path, const std::string& message,
                                                 const std::string& path) = 0;
  virtual std::string GetBaseUrlForRemoteHost(const std::string& url) = 0;
  virtual base::Result<std::string> GetCurrentBranch() = 0;
  virtual base::Result<std::string> GetRemoteName() = 0;
  virtual const constants::GitServiceProvider* GetRemoteServiceProvider(const std::string& url) = 0;
  virtual base::Result<std::string> GetRemoteURL(const std::string& remote) = 0;
  virtual std::string GetRepoIdentifier(const std::string& url) = 0;
  virtual bool IsGitRepo() = 0;
  virtual bool IsGitTreeClean() = 0;
  // Git's status of the work tree, one line a change as git's short format
  // has it ("?? .gitignore", " M main.zn"), in git's order; empty when the
  // tree is clean.
  virtual base::Result<std::vector<std::string>> StatusLines() = 0;
  // Where the branch `branch`, here and on `remote` ("": not asked), stands
  // against HEAD's commit; asks the remote for its heads.
  virtual base::Result<BranchStanding> BranchAgainstHead(const std::string& remote, const std::string& branch) = 0;
  virtual base::Result<std::vector<std::string>> ListBranches(const std::string& repo_path) = 0;
  virtual base::Error PushCommit(const std::string& remote, const std::string& branch) = 0;
  // Whether the last commit of the repository that holds `repo_path` has
  // the file at `path` (relative to the work tree's root) with the content
  // on the disk: a commit of it would hold no change of it.
  virtual base::Result<bool> FileMatchesHead(const std::string& repo_path, const std::string& path) = 0;
  // Refuses, before anything reads the work tree of the repository that
  // holds `repo_path`, an ignore or attribute file there that is not a
  // regular file ("P is not a regular file", wrapping
  // base::files::ErrNotRegular); no error outside a repository. The
  // operations above that read the work tree check it themselves too.
  // Checks the configuration files first (CheckConfigFiles): opening the
  // repository reads them.
  virtual base::Error CheckRuleFiles(const std::string& repo_path) = 0;
  // The door to git's check (git::Door::Check), made once a run for `dir`:
  // refuses, before git or the git library reads any of them, a
  // configuration file that a git run in `dir` would read (the system's,
  // the user's, the repository's, and those their includes name) that is
  // not a regular file ("P is not a regular file", wrapping
  // base::files::ErrNotRegular), then a configuration git cannot read, in
  // git's own words. Both match git::ErrConfigRefused. Needs no repository;
  // every git run and repository open here passes the same check.
  virtual base::Error CheckConfigFiles(const std::string& dir) = 0;
};

class gitOperations : public GitOperations {
 public:
  gitOperations(qvlog::LoggerPtr logger, std::shared_ptr<git::GitUtil> git_util)
      : logger(std::move(logger)), gitUtil(std::move(git_util)) {}

  base::Result<bool> BranchExists(const std::string& remote, const std::string& branch) override;
  base::Error CreateAndSwitchBranch(const std::string& repo_path, const std::string& branch) override;
  base::Result<std::string> CreateCommit(const std::string& repo_path, const std::string& message,
                                         const std::string& path) override;
  std::string GetBaseUrlForRemoteHost(const std::string& url) override;
  base::Result<std::string> GetCurrentBranch() override;
  base::Result<std::string> GetRemoteName() override;
  const constants::GitServiceProvider* GetRemoteServiceProvider(const std::string& url) override;
  base::Result<std::string> GetRemoteURL(const std::string& remote) override;
  std::string GetRepoIdentifier(const std::string& url) override;
  bool IsGitRepo() override;
  bool IsGitTreeClean() override;
  base::Result<std::vector<std::string>> StatusLines() override;
  base::Result<BranchStanding> BranchAgainstHead(const std::string& remote, const std::string& branch) override;
  base::Result<std::vector<std::string>> ListBranches(const std::string& repo_path) override;
  base::Error PushCommit(const std::string& remote, const std::string& branch) override;
  base::Result<bool> FileMatchesHead(const std::string& repo_path, const std::string& path) override;
  base::Error CheckRuleFiles(const std::string& repo_path) override;
  base::Error CheckConfigFiles(const std::string& dir) override;

  qvlog::LoggerPtr logger;
  std::shared_ptr<git::GitUtil> gitUtil;

 private:
  base::Error CheckWorktree(const git::Worktree& wt);
  // The work trees whose files passed: each is walked once in a run.
  std::set<std::string> checked_;
};

// The longest commit message accepted, in bytes.
inline constexpr size_t kMaxCommitMessageBytes = 255;

}  // namespace sys
