// The migration branch: created on request, pushed when workspaces will
// follow it, and the pull request's source branch.
#include "cli_errors/cli_errors.h"
#include "commands/prepare/prepare.h"
#include "constants/constants.h"
#include "helper/readiness.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "util/git/askpass.h"
#include "util/git/door.h"

namespace prepare {

namespace {

bool IsMigrationBranch(const std::string& b) { return b.rfind(kMigrationBranchPrefix, 0) == 0; }

// What the user can do about a failed push: a credential is theirs to give.
std::string RemedyFor(const base::Error& err) {
  if (base::Is(err, git::ErrNoCredential)) return git::CredentialRemedy(err);
  if (base::Is(err, git::ErrConfigRefused)) return git::RefusalRemedy(err);
  return constants::kContactSupportRemedy;
}

// The messages of a failed branch step are the program's words in lower
// case; a branch's or a remote's name and git's words (a path, a command to
// type) are kept as they are.
std::string BranchCheckFailed(const std::string& branch, const base::Error& err) {
  return base::Sprintf("error checking if branch %s exists, err: %v. zarnith migrate will not create a pull request.",
                       branch, err);
}
std::string BranchStepFailed(const std::string& branch, std::string_view why) {
  return base::Sprintf(
      "error creating or checking out branch %s, err: %s. zarnith migrate will skip all git "
      "operations.",
      branch, why);
}

}  // namespace

base::Result<bool> PrepCmdHelper::processGitData(const std::string& cwd,
                                                 const std::shared_ptr<entities::GitData>& git) {
  if (!git) return false;
  // A migration branch is pushed wherever there is a remote: the remote's
  // one is compared with HEAD first.
  auto [branch, err] = selectMigrationBranch(cwd, git->CurrentBranch, git->RemoteName);
  git->CurrentBranch = branch;
  if (err || branch.empty()) return {false, handleBranchSelectionError(err)};
  if (IsMigrationBranch(branch) || git->WorkspaceMode == entities::kWorkspaceModeVcs) {
    if (!git->RemoteName.empty()) {
      if (auto perr = pushBranch(git->RemoteName, branch)) return {false, handleBranchSelectionError(perr)};
    } else {
      Report().Warn("No git remote name provided. Skipping branch push.");
    }
  }
  if (git->CreatePullRequest) {
    if (!IsMigrationBranch(branch)) {
      ui->Info(base::Sprintf("Skipping pull request creation for branch %s as it is not a migration branch.", branch));
    } else if (Ask(base::Sprintf("Do you want to open a pull request from %s", branch), "", "skip")) {
      auto [source, serr] = selectSourceBranch(branch, git->RemoteName);
      git->SourceBranch = source;
      if (serr) return {true, handleBranchSelectionError(serr)};
    }
  } else {
    ui->Info(
        base::Sprintf("Skipping pull request creation for branch %s as %s does not have pull request write "
                      "permission.",
                      branch, "ZN_GIT_PAT_TOKEN"));
  }
  return true;
}

base::Result<std::string> PrepCmdHelper::selectMigrationBranch(const std::string& cwd, const std::string& current,
                                                               const std::string& remote) {
  if (IsMigrationBranch(current)) {
    if (auto err = CheckRemoteMigrationBranch(remote, current, current)) return {"", err};
    return current;
  }
  return createNewMigrationBranch(cwd, current, remote);
}

base::Error PrepCmdHelper::CheckRemoteMigrationBranch(const std::string& remote, const std::string& branch,
                                                      const std::string& current) {
  if (remote.empty()) return {};
  auto [standing, err] = gitOps->BranchAgainstHead(remote, branch);
  if (base::Is(err, git::ErrNoCredential)) {
    // Git's words as git wrote them; the push would need the same.
    logAndDisplayMsg(BranchCheckFailed(branch, err), git::CredentialRemedy(err), qvlog::Level::kError);
    return err;
  }
  if (err) {
    // The push's own check of the remote tells it, with its remedy.
    logger->Warn(base::Sprintf("could not compare branch %s with the one of remote %s: %v", branch, remote, err));
    return {};
  }
  using sys::Standing;
  remote_has_[remote + " " + branch] = standing.remote != Standing::kAbsent;
  if (standing.remote == Standing::kAbsent || standing.remote == Standing::kHoldsHead) return {};
  // Each step of the remedy, in the order the user takes them.
  std::vector<std::string> steps;
  if (standing.local == Standing::kBehind || standing.local == Standing::kDiverged) {
    steps.push_back(base::Sprintf("'git branch -D %s' to delete the branch locally", branch));
  }
  std::string what;
  switch (standing.remote) {
    case Standing::kBehind:
      what = base::Sprintf("lacks the last commits of %s", current);
      steps.push_back(base::Sprintf("'git push %s %s' to bring the branch on the remote up to %s", remote,
                                    current == branch ? branch : current + ":" + branch, current));
      break;
    case Standing::kDiverged:
      what = base::Sprintf("lacks the last commits of %s and has commits of its own", current);
      steps.push_back(base::Sprintf(
          "'git push %s --delete %s' to delete the branch on the remote (its own commits, such as an earlier run's "
          "state file, go with it; the state is kept in the workspaces)",
          remote, branch));
      break;
    default:
      what = "has commits this repository has not fetched";
      steps.push_back(
          base::Sprintf("'git fetch %s %s' to fetch them, so that the command can tell whether it holds "
                        "the last commits of %s",
                        remote, branch, current));
      break;
  }
  std::string remedy = "Run " + steps.front();
  for (size_t i = 1; i < steps.size(); ++i) remedy += ", then " + steps[i];
  remedy += ", and run the command again.";
  logAndDisplayMsg(BranchStepFailed(branch, base::Sprintf("the branch %s of the remote %s %s", branch, remote, what)),
                   remedy, qvlog::Level::kError);
  return cli_errors::ErrCreateAndSwitchBranch;
}

base::Result<std::string> PrepCmdHelper::createNewMigrationBranch(const std::string& cwd, const std::string& current,
                                                                  const std::string& remote) {
  if (current != "main" && current != "master") {
    Report().Warn(
        base::Sprintf("Your current branch is %s, which is not main or master. Consider switching to main or "
                      "master before continuing.",
                      current));
  }
  const std::string name = kMigrationBranchPrefix + current;
  if (!Ask(base::Sprintf("Create a branch named %s from the current branch %s", name, current), "", "skip")) {
    return current;
  }
  if (auto err = CheckRemoteMigrationBranch(remote, name, current)) return {"", err};
  if (auto err = gitOps->CreateAndSwitchBranch(cwd, name)) {
    // Git cannot work in the repository (a file it waits on for ever, an
    // index it cannot read): told in its words, and nothing is written.
    if (base::Is(err, git::ErrConfigRefused)) {
      logAndDisplayMsg(base::Sprintf("Error creating branch %s: %s: %v. No migration config will be generated.", name,
                                     git::RefusalHeading(err), err),
                       git::RefusalRemedy(err), qvlog::Level::kError);
      return {"", err};
    }
    // A branch left from an earlier run is known to be there: the way to
    // find that out would switch to it, after which it cannot be deleted.
    const std::string remedy =
        base::Is(err, sys::ErrBranchLacksHead)
            ? base::Sprintf("Run 'git branch -D %s' to delete the branch locally, and run the command again.", name)
            : base::Sprintf(
                  "%s%s",
                  "Run 'git checkout -b ulv-migrate-main' and ensure it works correctly.\nIf that fails, "
                  "run 'git checkout ulv-migrate-main' to determine if the branch already exists.\nIf the "
                  "'ulv-migrate-main' branch already exists, run 'git branch -D ulv-migrate-main' to delete "
                  "the branch locally.\n",
                  ui::Colorize("Commit or stash your changes before deleting the branch.", ui::kUiColorYellow));
    logAndDisplayMsg(BranchStepFailed(name, err.Message()), remedy, qvlog::Level::kError);
    return {"", cli_errors::ErrCreateAndSwitchBranch};
  }
  ui->Output(base::Sprintf("%s Successfully created branch %s", helper::CheckMark(), name));
  return name;
}

base::Error PrepCmdHelper::pushBranch(const std::string& remote, const std::string& branch) {
  const auto known = remote_has_.find(remote + " " + branch);
  auto [exists, err] =
      known != remote_has_.end() ? base::Result<bool>(known->second) : branchExistsInRemote(branch, remote);
  if (err) return err;
  if (exists) return {};
  if (!IsMigrationBranch(branch)) {
    ui->Output(base::Sprintf("Branch %s not found on remote %s. Pushing it to remote for VCS workspace setup", branch,
                             remote));
  }
  if (auto perr = gitOps->PushCommit(remote, branch)) {
    std::string remedy = RemedyFor(perr);
    // The examination's tool runs have left their files by now, which the
    // next run would take for the user's changes and so skip the push.
    if (auto [lines, serr] = gitOps->StatusLines(); !serr) {
      if (const std::string made = helper::MadeFilesRemedy(lines); !made.empty()) {
        remedy += "\nBefore you run the command again: " + made;
      }
    }
    logAndDisplayMsg(base::Sprintf("Error pushing branch %s, err: %v. Zarnith Migrate will not create a pull request.",
                                   branch, perr),
                     remedy, qvlog::Level::kError);
    return perr;
  }
  ui->Output(base::Sprintf("%s Branch %s pushed to remote", helper::CheckMark(), branch));
  return {};
}

base::Result<bool> PrepCmdHelper::branchExistsInRemote(const std::string& branch, const std::string& remote) {
  auto [exists, err] = gitOps->BranchExists(remote, branch);
  if (base::Is(err, git::ErrNoCredential)) {
    // Git's words as git wrote them. Going on without the pull request
    // would not help: the push needs the same credential, so the step fails.
    logAndDisplayMsg(BranchCheckFailed(branch, err), git::CredentialRemedy(err), qvlog::Level::kError);
    return {false, err};
  }
  if (err) {
    logAndDisplayMsg(BranchCheckFailed(branch, err), constants::kContactSupportRemedy, qvlog::Level::kError);
    return {false, cli_errors::ErrCheckBranchExists};
  }
  return exists;
}

base::Result<std::string> PrepCmdHelper::selectSourceBranch(const std::string& branch, const std::string& remote) {
  const std::string candidate =
      IsMigrationBranch(branch) ? branch.substr(std::string(kMigrationBranchPrefix).size()) : branch;
  auto [exists, err] = branchExistsInRemote(candidate, remote);
  if (err) return err;
  if (exists) return candidate;
  Report().Warn(
      base::Sprintf("You have opted to create a pull request, but branch '%s' was not found on the remote. "
                    "Source branch is needed to create a pull request.",
                    candidate));
  auto [answer, aerr] = ui->Ask("Please provide a source branch: ");
  if (aerr) {
    logAndDisplayMsg(
        base::Sprintf("Error fetching source branch, err: %v. Zarnith Migrate will not create a pull request.", aerr),
        constants::kContactSupportRemedy, qvlog::Level::kError);
    return {"", cli_errors::ErrGetUserInput};
  }
  const std::string given(base::TrimSpace(answer));
  auto [found, ferr] = branchExistsInRemote(given, remote);
  if (ferr) return ferr;
  if (found) return given;
  Report().Warn(
      base::Sprintf("Branch '%s' was not found on the remote. Zarnith Migrate will not create a pull request.", given),
      {base::Sprintf("Provide a correct branch name or ensure that branch '%s' exists on the remote.", given)});
  return {"", cli_errors::ErrSourceBranchNotInRemote};
}

base::Error PrepCmdHelper::handleBranchSelectionError(const base::Error& err) {
  if (!err) return {};
  animation->Stop();
  std::string question;
  if (base::Is(err, cli_errors::ErrCreateAndSwitchBranch)) {
    question = "Do you want to continue without any Git-related operations";
  } else if (base::Is(err, cli_errors::ErrCheckBranchExists) || base::Is(err, cli_errors::ErrGetUserInput) ||
             base::Is(err, cli_errors::ErrSourceBranchNotInRemote)) {
    question = "Do you want to continue without creating a pull request";
  } else {
    return err;
  }
  if (Ask(question, "", "")) return {};
  logger->Info("user aborted due to error: ", err.Message());
  ui->Output("You have cancelled the migration process.");
  return cli_errors::ErrUserAbortedConsent;
}

}  // namespace prepare
