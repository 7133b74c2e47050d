#include "system/git_ops.h"

#include <optional>

#include "libs/base/core/format.h"
#include "libs/base/core/redact.h"
#include "libs/base/core/text.h"
#include "libs/base/os/process.h"
#include "libs/base/os/signal.h"
#include "libs/base/sync/context.h"
#include "libs/base/time/time.h"
#include "util/git/askpass.h"
#include "util/git/door.h"
#include "util/git/git_util.h"

namespace sys {

namespace {

struct GitRun {
  std::string raw;     // git's answer, standard output alone
  std::string output;  // raw, with user information removed from addresses
  std::string said;    // git's messages (standard error), likewise
  base::Error err;
  base::RunResult run;
};

// Whether a git run reaches the remote, where it may need a credential.
enum class Remote { kNo, kYes };

// Runs git in the working directory through the door. The answer is read
// from standard output alone: a warning git gives on standard error (a
// setting it still honours) is no part of it, and goes with git's messages.
// A run that reaches the remote can ask the user for a credential while it
// goes on.
// Its access (git::GitAccess) is the door's one list of what a run does.
GitRun RunGit(std::vector<std::string> args, git::GitAccess access = git::GitAccess::kReads,
              Remote remote = Remote::kNo) {
  git::GitCommand cmd(std::move(args));
  cmd.stderr_to = base::Output::Capture();
  cmd.stderr_to.max_capture = 64 * 1024;
  cmd.may_ask = remote == Remote::kYes;
  auto r = git::Door::Run(cmd, access);
  GitRun out;
  out.output = base::RedactURLsInText(r.stdout_text);
  out.said = base::RedactURLsInText(r.stderr_text);
  out.raw = std::move(r.stdout_text);
  out.err = r.err;
  out.run = std::move(r);
  return out;
}

// What a failed run tells: git's messages, else what it printed.
std::string Told(const GitRun& run) { return std::string(base::TrimSpace(run.said)).empty() ? run.output : run.said; }

std::string Trim(const std::string& s) { return std::string(base::TrimSpace(s)); }

constexpr const char* kHeads = "refs/heads/";

// Runs git in the work tree through the door, standard error captured.
base::RunResult RunGitIn(const git::Worktree& wt, std::vector<std::string> args) {
  git::GitCommand cmd(std::move(args));
  cmd.dir = wt.root;
  cmd.stderr_to = base::Output::Capture();
  cmd.stderr_to.max_capture = 64 * 1024;
  return git::Door::Run(cmd, git::GitAccess::kReads);
}

// No error when the existing `branch` holds HEAD's commit; else
// ErrBranchLacksHead, or git's words when git cannot tell.
base::Error HoldsHead(const git::Worktree& wt, const std::string& branch) {
  base::RunResult r = RunGitIn(wt, {"merge-base", "--is-ancestor", "HEAD", kHeads + branch});
  if (!r.err) return {};
  if (r.exit_code != 1) {
    const std::string words = git::GitsWords(r.stderr_text);
    return words.empty() ? r.err : base::Error::Wrap(words, r.err);
  }
  base::RunResult head = RunGitIn(wt, {"symbolic-ref", "--short", "-q", "HEAD"});
  const std::string current(base::TrimSpace(head.stdout_text));
  return base::Error::Wrap(base::Sprintf("the branch %s already exists and lacks the last commits of %s", branch,
                                         head.err || current.empty() ? "HEAD" : current),
                           ErrBranchLacksHead);
}

}  // namespace

const base::Error ErrBranchLacksHead = base::Error::New("the branch lacks the current branch's last commits");

base::Result<bool> gitOperations::BranchExists(const std::string& remote, const std::string& branch) {
  if (auto err = git::ValidateRemoteName(remote)) return {false, err};
  if (auto err = git::ValidateBranchName(branch)) return {false, err};
  auto run = RunGit({"ls-remote", "--heads", remote, branch}, git::GitAccess::kReads, Remote::kYes);
  if (run.err) {
    logger->Error(
        base::Sprintf("error checking if branch exists, branch: %s, remote: %s, error: %s", branch, remote, Told(run)));
    // The run's status alone says nothing the user can act on.
    if (git::NeedsCredential(Told(run)))
      return {false, git::CredentialFailure(run.err.Message() + ": ", run.err, Told(run))};
    const std::string words = git::GitsWords(run.said);
    return {false, words.empty() ? run.err : base::Error::Wrap(words, run.err)};
  }
  return Trim(run.output).find(kHeads + branch) != std::string::npos;
}

base::Result<std::string> gitOperations::GetCurrentBranch() {
  auto run = RunGit({"symbolic-ref", "--short", "HEAD"});
  if (run.err) {
    auto message = base::Sprintf("error getting current branch name: %s", Told(run));
    auto err = base::Error::New(base::Sprintf("err: %s, details: %s", run.err.Message(), message));
    logger->Error(err.Message());
    return err;
  }
  return Trim(run.output);
}

base::Result<std::string> gitOperations::GetRemoteName() {
  auto run = RunGit({"remote"});
  if (run.err) {
    auto message = base::Sprintf("error getting remote name: %s", Told(run));
    auto err = base::Error::New(base::Sprintf("err: %s, details: %s", run.err.Message(), message));
    logger->Error(err.Message());
    return err;
  }
  // With several remotes, "origin" when it is one of them, else the first.
  std::vector<std::string> names;
  const std::string listed = Trim(run.output);
  for (auto line : base::Split(listed, '\n')) {
    std::string name = Trim(std::string(line));
    if (!name.empty()) names.push_back(name);
  }
  if (names.empty()) return base::Error::New("no remote set for the current branch.");
  for (const auto& n : names) {
    if (n == "origin") return n;
  }
  return names.front();
}

base::Result<std::string> gitOperations::GetRemoteURL(const std::string& remote) {
  if (auto err = git::ValidateRemoteName(remote)) return err;
  auto run = RunGit({"remote", "get-url", remote});
  if (run.err) {
    auto message = base::Sprintf("error getting remote url: %s", Told(run));
    auto err = base::Error::New(base::Sprintf("err: %s, details: %s", run.err.Message(), message));
    logger->Error(err.Message());
    return err;
  }
  // The address itself is kept whole: callers need it, and take the user
  // information out before they show it.
  return Trim(run.raw);
}

bool gitOperations::IsGitRepo() {
  // The door has asked git where the repository is already.
  auto [place, err] = git::Door::Where(".");
  if (err || !place.in_repository) {
    logger->Warn(err ? base::Sprintf("Not a git repository %v", err)
                     : std::string("Not a git repository: git names none here"));
    return false;
  }
  return true;
}

bool gitOperations::IsGitTreeClean() {
  auto [lines, err] = StatusLines();
  if (err) return false;
  if (!lines.empty()) {
    logger->Warn("Git tree is not clean");
    return false;
  }
  return true;
}

base::Result<std::vector<std::string>> gitOperations::StatusLines() {
  // git's status would wait for ever on an ignore file that never ends.
  if (auto err = CheckRuleFiles(".")) {
    logger->Error(base::Sprintf("Error checking git status %v", err));
    return err;
  }
  // Without the index refresh that git's status writes when it can: the
  // check only reads, and so may be cut short by a stop. Names as they are
  // (-z), each line shown as git's short format shows it.
  git::GitCommand cmd({"--no-optional-locks", "status", "--porcelain", "-z"});
  cmd.stderr_to = base::Output::Capture();
  cmd.stderr_to.max_capture = 64 * 1024;
  base::RunResult run = git::Door::Run(cmd, git::GitAccess::kReads);
  if (run.err) {
    // Git that cannot read the repository says so: that is what the door
    // tells from then on, not a tree with changes.
    base::Error err = git::Door::RefuseRun(cmd, run);
    logger->Error(base::Sprintf("Error checking git status %v", err));
    return err;
  }
  std::vector<std::string> lines;
  const std::string& out = run.stdout_text;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\0', at);
    if (end == std::string::npos) end = out.size();
    std::string entry = out.substr(at, end - at);
    at = end + 1;
    if (entry.size() < 4) continue;
    // A rename or copy gives its source as the next entry: "new <- old" is
    // shown as "old -> new", as git's short format does.
    if (entry[0] == 'R' || entry[0] == 'C' || entry[1] == 'R' || entry[1] == 'C') {
      size_t src_end = out.find('\0', at);
      if (src_end == std::string::npos) src_end = out.size();
      const std::string source = out.substr(at, src_end - at);
      at = src_end + 1;
      entry = entry.substr(0, 3) + source + " -> " + entry.substr(3);
    }
    lines.push_back(std::move(entry));
  }
  return lines;
}

namespace {

// The commit a name gives in this repository, "" when it names none.
std::string CommitOf(const std::string& name) {
  auto run = RunGit({"rev-parse", "-q", "--verify", "--end-of-options", name + "^{commit}"});
  return run.err ? "" : Trim(run.raw);
}

// Where the commit `tip` stands against HEAD's: git's ancestry alone.
base::Result<Standing> StandingOf(const std::string& tip) {
  auto ancestor = [](const std::string& a, const std::string& b) -> base::Result<bool> {
    auto run = RunGit({"merge-base", "--is-ancestor", a, b});
    if (!run.err) return true;
    if (run.run.exit_code == 1) return false;
    const std::string words = git::GitsWords(run.said);
    return {false, words.empty() ? run.err : base::Error::Wrap(words, run.err)};
  };
  auto [holds, err] = ancestor("HEAD", tip);
  if (err) return err;
  if (holds) return Standing::kHoldsHead;
  auto [behind, berr] = ancestor(tip, "HEAD");
  if (berr) return berr;
  return behind ? Standing::kBehind : Standing::kDiverged;
}

}  // namespace

base::Result<BranchStanding> gitOperations::BranchAgainstHead(const std::string& remote, const std::string& branch) {
  if (auto err = git::ValidateBranchName(branch)) return err;
  BranchStanding out;
  if (const std::string local = CommitOf(kHeads + branch); !local.empty()) {
    auto [standing, err] = StandingOf(local);
    if (err) return err;
    out.local = standing;
  }
  if (remote.empty()) return out;
  if (auto err = git::ValidateRemoteName(remote)) return err;
  auto run = RunGit({"ls-remote", "--heads", remote, kHeads + branch}, git::GitAccess::kReads, Remote::kYes);
  if (run.err) {
    logger->Error(base::Sprintf("error asking remote %s for branch %s: %s", remote, branch, Told(run)));
    if (git::NeedsCredential(Told(run))) return git::CredentialFailure(run.err.Message() + ": ", run.err, Told(run));
    const std::string words = git::GitsWords(run.said);
    return words.empty() ? run.err : base::Error::Wrap(words, run.err);
  }
  std::string tip;
  for (auto line : base::Split(run.raw, '\n')) {
    auto tab = line.find('\t');
    if (tab != std::string_view::npos && line.substr(tab + 1) == kHeads + branch) tip = line.substr(0, tab);
  }
  if (tip.empty()) return out;
  // A last commit this repository has not fetched: git cannot tell here
  // what it holds.
  if (CommitOf(tip).empty()) {
    out.remote = Standing::kUnknown;
    return out;
  }
  auto [standing, err] = StandingOf(tip);
  if (err) return err;
  out.remote = standing;
  return out;
}

base::Error gitOperations::PushCommit(const std::string& remote, const std::string& branch) {
  if (auto err = git::ValidateRemoteName(remote)) return err;
  if (auto err = git::ValidateBranchName(branch)) return err;
  // The push records the branch and its upstream in the repository.
  auto run = RunGit({"push", "-u", remote, branch}, git::GitAccess::kWrites, Remote::kYes);
  if (run.err && git::NeedsCredential(Told(run))) {
    return git::CredentialFailure("failed to push the commit: ", run.err, Told(run));
  }
  // The door's refusal names the file git would wait on: told as it is.
  if (base::Is(run.err, git::ErrConfigRefused)) return run.err;
  // Git's reason on one line (a rejection, the remote's refusal), without
  // its hints on its own options.
  if (run.err) {
    const std::string words = git::GitsWords(Told(run));
    return base::Error::New(base::Sprintf("failed to push the commit: %s", words.empty() ? Told(run) : words));
  }
  logger->Info(base::Sprintf("pushed the commit to remote %s branch %s", remote, branch));
  return {};
}

base::Result<std::vector<std::string>> gitOperations::ListBranches(const std::string& repo_path) {
  auto [repo, err] = gitUtil->OpenRepository(repo_path);
  if (err) return err;
  return gitUtil->Branches(repo);
}

base::Error gitOperations::CreateAndSwitchBranch(const std::string& repo_path, const std::string& branch) {
  auto fail = [&](base::Error err) {
    logger->Error(base::Sprintf("Error creating branch %s, err %v", branch, err));
    return err;
  };
  auto [repo, err] = gitUtil->OpenRepository(repo_path);
  if (err) return fail(err);
  auto [wt, werr] = gitUtil->GetWorktree(repo);
  if (werr) return fail(werr);
  if (auto cerr = CheckWorktree(wt)) return fail(cerr);
  auto [branches, berr] = ListBranches(repo_path);
  if (berr) return fail(berr);
  std::string full = kHeads + branch;
  bool exists = false;
  for (const auto& b : branches) exists = exists || b == full;
  bool allowed = !branch.empty();
  for (char c : branch) {
    allowed = allowed && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                          c == '_' || c == '-');
  }
  if (!allowed) {
    return base::Error::New(base::Sprintf(
        "invalid branch name '%s'. Branch names can only contain letters, digits, '_', '-', and '/'", branch));
  }
  // The characters are fine; git's own rules (no leading "-", no "//", no
  // trailing "/" ...) still apply.
  if (auto verr = git::ValidateBranchName(branch)) return verr;
  // A branch left from an earlier run that lacks what the current branch
  // has since gained would take the work tree back to that point, as if it
  // were new: it is told as it is, not switched to.
  if (exists) {
    if (auto lerr = HoldsHead(wt, branch)) return fail(lerr);
  }
  git::CheckoutOptions opts;
  opts.Branch = full;
  opts.Create = !exists;
  opts.Keep = true;
  if (auto cerr = gitUtil->Checkout(wt, opts)) return fail(cerr);
  return {};
}

base::Result<std::string> gitOperations::CreateCommit(const std::string& repo_path, const std::string& message,
                                                      const std::string& path) {
  if (message.size() > kMaxCommitMessageBytes) {
    return base::Error::New("commit message too long: must be 255 characters or less");
  }
  auto [repo, err] = gitUtil->OpenRepository(repo_path);
  if (err) {
    logger->Error("Failed to open repository", "path", repo_path, "error", err);
    return err;
  }
  auto [wt, werr] = gitUtil->GetWorktree(repo);
  if (werr) {
    logger->Error("Failed to get repository worktree", "error", werr);
    return werr;
  }
  if (auto cerr = CheckWorktree(wt)) {
    logger->Error("Failed to get repository status", "error", cerr);
    return cerr;
  }
  auto [status, serr] = gitUtil->GetStatus(wt);
  if (serr) {
    logger->Error("Failed to get repository status", "error", serr);
    return serr;
  }
  // The status leaves ignored files out, so a clean tree may still hide the
  // very file asked for: it is staged by its path either way, and what the
  // index then holds decides.
  const bool clean = git::IsClean(status);
  // The path is staged and committed together, or neither happens: an
  // interrupt that comes meanwhile takes effect once the commit is made (a
  // second one ends the program at once, should a hook never end).
  const base::SignalHold hold;
  if (auto aerr = gitUtil->Add(wt, path)) {
    logger->Error("Failed to add changes to the staging area", "error", aerr);
    return aerr;
  }
  auto [index, ierr] = gitUtil->GetIndexState(wt, path);
  if (ierr) {
    logger->Error("Failed to read the staging area", "error", ierr);
    return ierr;
  }
  if (!index.HasPath) {
    base::Error err = base::Error::New(base::Sprintf("%s is not in the staging area after adding it", path));
    logger->Error("Failed to add changes to the staging area", "error", err);
    return err;
  }
  if (!index.ChangesHead) {
    // Nothing anywhere: nothing to commit. A tree with other changes but
    // none staged would give an empty commit, which would claim the path
    // was committed.
    if (clean) return {};
    base::Error err = base::Error::New(base::Sprintf("nothing to commit: %s is unchanged", path));
    logger->Error("Failed to commit changes", "error", err);
    return err;
  }
  // No identity given: the commit's author and committer are the ones git
  // itself would record, whatever names them (the environment of a CI, a
  // command-line configuration, the repository's or the user's settings).
  auto [hash, cerr] = gitUtil->Commit(wt, message, git::CommitOptions{});
  if (cerr) {
    logger->Error("Failed to commit changes", "error", cerr);
    return cerr;
  }
  return hash;
}

base::Result<bool> gitOperations::FileMatchesHead(const std::string& repo_path, const std::string& path) {
  // The wrapper logs its own failures.
  auto [repo, err] = gitUtil->OpenRepository(repo_path);
  if (err) return {false, err};
  auto [wt, werr] = gitUtil->GetWorktree(repo);
  if (werr) return {false, werr};
  if (auto cerr = CheckWorktree(wt)) return {false, cerr};
  return gitUtil->FileMatchesHead(wt, path);
}

base::Error gitOperations::CheckRuleFiles(const std::string& repo_path) {
  if (auto err = CheckConfigFiles(repo_path)) return err;
  // Outside a repository, or in a bare one, git reads no work tree.
  auto [repo, err] = gitUtil->OpenRepository(repo_path);
  if (err) return {};
  auto [wt, werr] = gitUtil->GetWorktree(repo);
  if (werr) return {};
  return CheckWorktree(wt);
}

base::Error gitOperations::CheckConfigFiles(const std::string& dir) {
  if (auto err = git::Door::Check(dir)) {
    logger->Error("Refused git's configuration files", "error", err);
    return err;
  }
  return {};
}

base::Error gitOperations::CheckWorktree(const git::Worktree& wt) {
  if (checked_.count(wt.root)) return {};
  if (auto err = gitUtil->CheckRuleFiles(wt)) return err;
  checked_.insert(wt.root);
  return {};
}

std::string gitOperations::GetBaseUrlForRemoteHost(const std::string& url) {
  std::string u = url;
  if (u.find("git@") != std::string::npos) {
    if (auto c = u.find(':'); c != std::string::npos) u[c] = '/';
    u.replace(u.find("git@"), 4, "https://");
  }
  if (u.rfind("https://", 0) == 0) u = u.substr(8);
  return u.substr(0, u.find('/'));
}

const constants::GitServiceProvider* gitOperations::GetRemoteServiceProvider(const std::string& url) {
  return gitUtil->GetRemoteServiceProvider(url);
}

std::string gitOperations::GetRepoIdentifier(const std::string& url) { return gitUtil->GetRepoIdentifier(url); }

}  // namespace sys
