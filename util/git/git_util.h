// The repository wrapper (open, branches, checkout, status, staging,
// commit, identity, push), each operation a run of git through the door
// (door.h), so that each is git's own behaviour: its hooks, its signing,
// its index formats, and a stop that reaches it. And what a remote address
// tells about its code-hosting service and the token that suits it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "constants/git.h"
#include "libs/base/core/error.h"
#include "libs/base/time/time.h"
#include "libs/qvlog/qvlog.h"
#include "util/git/repository.h"

namespace git {

// The work tree of a repository: the repository and its root directory.
struct Worktree {
  Repository repo;
  std::string root;  // ends without "/"
};

struct PlainOpenOptions {
  // Look for the repository in the path and then in its parent directories.
  bool DetectDotGit = false;
};

struct CheckoutOptions {
  std::string Branch;  // full reference name, "refs/heads/..."
  bool Create = false;  // make the branch from HEAD first
  bool Keep = false;    // carry local changes of the work tree and index over
  bool Force = false;   // drop local changes
  std::string String() const;
};

struct Signature {
  std::string Name;
  std::string Email;
  base::Time When;
};

struct CommitOptions {
  // None: git's own identity (Identity). An author given alone is the
  // committer as well.
  std::optional<Signature> Author;
  std::optional<Signature> Committer;
  std::string String() const;
};

struct PushOptions {
  std::string RemoteName = "origin";
  std::vector<std::string> RefSpecs;
  std::string String() const;
};

// One changed file: the staging and the work-tree code, as git's status
// gives them: ' ' (unmodified), 'M', 'A', 'D', 'R', 'C', 'T', 'U'
// (unmerged) or '?' (untracked).
struct FileStatus {
  char Staging = ' ';
  char Worktree = ' ';
};
using Status = std::map<std::string, FileStatus>;
// No file has a code other than unmodified (untracked files count as changes).
bool IsClean(const Status& status);

// What the index holds against the head commit.
struct IndexState {
  bool HasPath = false;      // the path has an entry (a file), or entries below it (a directory)
  bool ChangesHead = false;  // a commit made from the index now would change something
};

// Who of a commit an identity names.
enum class IdentityRole { kAuthor, kCommitter };

enum class ConfigScope { kLocal, kGlobal, kSystem };
std::string ScopeName(ConfigScope scope);

// The settings of a configuration the migration reads.
struct Config {
  std::string UserName;
  std::string UserEmail;
};

struct GitUserConfig {
  std::string Name;
  std::string Email;
};

// Token kinds.
inline constexpr const char* kTokenClassic = "classic";
inline constexpr const char* kTokenFineGrained = "fine-grained";
inline constexpr const char* kTokenGitlab = "gitlabToken";
inline constexpr const char* kTokenBitbucketRepoAccess = "bitbucketRepoAccessToken";
inline constexpr const char* kTokenUnrecognized = "unrecognized";

class GitUtil {
 public:
  virtual ~GitUtil() = default;
  // Stages one path, taken literally. A file is staged because it was named,
  // whatever the ignore rules say; below a directory they still hold.
  // Git itself stages it: the filters the attributes name run, and what
  // git refuses (a path outside a sparse checkout, a failing filter) is
  // refused in git's words.
  virtual base::Error Add(const Worktree& wt, const std::string& path) = 0;
  // The identity git would give a commit made in the work tree now
  // (`git var GIT_AUTHOR_IDENT` or GIT_COMMITTER_IDENT): the environment's
  // names, addresses and dates over the configuration's, the time now.
  // Git's words when it has none.
  virtual base::Result<Signature> Identity(const Worktree& wt, IdentityRole role) = 0;
  // Full names of the local branches.
  virtual base::Result<std::vector<std::string>> Branches(const Repository& repo) = 0;
  // Switches to the branch as `git switch` does (made from HEAD with
  // Create): local changes are carried over, and git refuses, in its words,
  // a switch that would lose one; Force drops them.
  virtual base::Error Checkout(const Worktree& wt, const CheckoutOptions& opts) = 0;
  // Commits what the index holds as `git commit` does (its hooks run, signed
  // where git signs); the new commit's hash in lower-case hexadecimal
  // digits (40, or 64 in a sha256 repository). A refusal (a hook's, a
  // signing that failed) in git's words, the hook's own lines included.
  virtual base::Result<std::string> Commit(const Worktree& wt, const std::string& message,
                                           const CommitOptions& opts) = 0;
  virtual base::Result<Config> ConfigScoped(const Repository& repo, ConfigScope scope) = 0;
  virtual base::Result<std::string> GetGitToken(const constants::GitServiceProvider* provider) = 0;
  virtual std::pair<std::string, std::string> GetOrgAndRepoName(const std::string& identifier) = 0;
  virtual const constants::GitServiceProvider* GetRemoteServiceProvider(const std::string& url) = 0;
  virtual std::string GetRepoIdentifier(const std::string& url) = 0;
  virtual base::Result<GitUserConfig> GlobalGitConfig() = 0;
  virtual base::Result<Repository> OpenRepository(const std::string& path) = 0;
  virtual base::Result<Repository> PlainOpenWithOptions(const std::string& path, const PlainOpenOptions& opts) = 0;
  virtual base::Error Push(const Repository& repo, const PushOptions& opts) = 0;
  virtual base::Result<Status> GetStatus(const Worktree& wt) = 0;
  virtual base::Result<Worktree> GetWorktree(const Repository& repo) = 0;
  virtual base::Result<IndexState> GetIndexState(const Worktree& wt, const std::string& path) = 0;
  // Whether the head commit holds the path as a file with the content that
  // staging the file on the disk now would record (through the repository's
  // content filters): the file is committed as it is. False when there is
  // no head commit, or when either side is missing or not a regular file.
  virtual base::Result<bool> FileMatchesHead(const Worktree& wt, const std::string& path) = 0;
  // Refuses ("P is not a regular file", wrapping base::files::ErrNotRegular)
  // an ignore or attribute file that reading the work tree would open and
  // that is not a regular file (a FIFO would hold git up for ever):
  // those of the work tree's directories, of the repository and of the
  // user's configuration. Nothing is opened that could wait.
  virtual base::Error CheckRuleFiles(const Worktree& wt) = 0;
  // Takes the entries of `path` and of everything below it out of the index
  // (the files themselves are not touched), taken literally; gives how many
  // there were. An index without any is left as it is.
  virtual base::Result<size_t> RemoveFromIndex(const Worktree& wt, const std::string& path) = 0;
};

// The wrapper that runs git; logs each failure.
class gitUtil : public GitUtil {
 public:
  explicit gitUtil(qvlog::LoggerPtr logger) : logger(std::move(logger)) {}
  base::Error Add(const Worktree& wt, const std::string& path) override;
  base::Result<Signature> Identity(const Worktree& wt, IdentityRole role) override;
  base::Result<std::vector<std::string>> Branches(const Repository& repo) override;
  base::Error Checkout(const Worktree& wt, const CheckoutOptions& opts) override;
  base::Result<std::string> Commit(const Worktree& wt, const std::string& message,
                                   const CommitOptions& opts) override;
  base::Result<Config> ConfigScoped(const Repository& repo, ConfigScope scope) override;
  base::Result<std::string> GetGitToken(const constants::GitServiceProvider* provider) override;
  std::pair<std::string, std::string> GetOrgAndRepoName(const std::string& identifier) override;
  const constants::GitServiceProvider* GetRemoteServiceProvider(const std::string& url) override;
  std::string GetRepoIdentifier(const std::string& url) override;
  base::Result<GitUserConfig> GlobalGitConfig() override;
  base::Result<Repository> OpenRepository(const std::string& path) override;
  base::Result<Repository> PlainOpenWithOptions(const std::string& path, const PlainOpenOptions& opts) override;
  base::Error Push(const Repository& repo, const PushOptions& opts) override;
  base::Result<Status> GetStatus(const Worktree& wt) override;
  base::Result<Worktree> GetWorktree(const Repository& repo) override;
  base::Result<IndexState> GetIndexState(const Worktree& wt, const std::string& path) override;
  base::Result<bool> FileMatchesHead(const Worktree& wt, const std::string& path) override;
  base::Error CheckRuleFiles(const Worktree& wt) override;
  base::Result<size_t> RemoveFromIndex(const Worktree& wt, const std::string& path) override;

  qvlog::LoggerPtr logger;
};

// The provider whose host name the address contains (GitHub, then GitLab,
// then Bitbucket), else the unknown provider.
const constants::GitServiceProvider* RemoteServiceProvider(std::string_view url);
// "owner/name" (or the deeper project path) of a remote address; empty for
// an unknown host or an address without the part after the host.
std::string RepoIdentifier(std::string_view url);
// The first two "/"-separated parts of an identifier.
std::pair<std::string, std::string> OrgAndRepoName(std::string_view identifier);
// The token's kind by its form.
std::string TokenType(std::string_view token);
// The token of ZN_GIT_PAT_TOKEN if its kind suits the provider.
base::Result<std::string> GitToken(const constants::GitServiceProvider* provider);
// The token variable's value, or the not-set / empty error.
base::Result<std::string> ReadTokenEnv();

// Names that reach the git program as arguments: refused when they could
// be read as an option or break git's reference-name rules.
base::Error ValidateBranchName(std::string_view branch);
base::Error ValidateRemoteName(std::string_view remote);

}  // namespace git
