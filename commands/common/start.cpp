#include "commands/common/start.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/core/format.h"
#include "libs/base/core/warnings.h"
#include "libs/base/os/files.h"
#include "libs/base/os/staging.h"
#include "util/git/askpass.h"
#include "util/git/door.h"
#include "util/git/git_util.h"
#include "util/logging/logging.h"
#include "util/ui/ui.h"

namespace cmdcommon {

namespace {

// What the services below the commands have to warn of reaches the user as
// a warning of the command's, on its screen and in its log: a setting of
// the API client that was not taken, a link the packer left out (base's
// one sink), and a git run that keeps the command waiting (the door's
// notice, which names the run while it lasts).
// The terminal interface is the program's one, which outlives every run.
void SayServiceWarnings(const qvlog::LoggerPtr& logger, ui::Ui* ui) {
  if (!ui) return;
  Reporter report;
  report.logger = logger;
  report.ui = std::shared_ptr<ui::Ui>(ui, [](ui::Ui*) {});
  git::Door::SetSlowNotice([report](std::string_view line) { report.Warn(std::string(line)); });
  (void)base::SetWarningSink([report](const std::string& text) { report.Warn("Warning: " + text, text); });
}

// Git's questions for a credential are asked at the command's prompt when
// the user is at a terminal to answer them; without one git asks nobody and
// fails with its own words.
void AskGitsQuestions(ui::Ui* ui) {
  if (!ui || !ui::RealTerminal().IsTerminal(STDIN_FILENO)) return;
  git::SetAsker(
      [ui](std::string_view question, bool hidden) { return hidden ? ui->AskSecret(question) : ui->Ask(question); });
}

}  // namespace

base::Result<RunStart> StartRun(const std::string& name, qvlog::LoggerPtr given, ui::Ui* ui, LoggerFailure onFailure) {
  RunStart start;
  start.ctx = base::WithValue(base::Background(), logging::kCommandNameKey, name);
  if (given) {
    start.logger = std::move(given);
    SayServiceWarnings(start.logger, ui);
    AskGitsQuestions(ui);
    return start;
  }
  auto [logger, err] = logging::GetLogger(start.ctx);
  if (err) {
    const std::string text = base::Sprintf("Failed to get logger: %v", err);
    if (onFailure == LoggerFailure::kExit || !ui) {
      std::cerr << text << std::endl;
      std::exit(1);
    }
    ui->Error(text);
    return err;
  }
  start.logger = std::move(logger);
  SayServiceWarnings(start.logger, ui);
  AskGitsQuestions(ui);
  return start;
}

namespace {

std::string Joined(const std::vector<std::string>& names, std::string_view between) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : std::string(between)) + n;
  return out;
}

// `path` with every link resolved; empty when it cannot be.
std::string Real(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// Which of the removed leftovers (names in the working directory, which
// lies `prefix` below the work tree's root) the last commit holds: out of
// the work tree and the index, their files show as deleted from the index.
// The status reads the ignore and attribute files, which are checked first.
std::vector<std::string> CommittedLeftovers(git::GitUtil& git, const git::Worktree& wt, const std::string& prefix,
                                            const std::vector<std::string>& removed) {
  if (base::Error err = git.CheckRuleFiles(wt)) return {};
  auto [status, err] = git.GetStatus(wt);
  if (err) return {};
  std::vector<std::string> committed;
  for (const auto& name : removed) {
    const std::string path = prefix + name;
    const bool held = std::any_of(status.begin(), status.end(), [&](const auto& entry) {
      return entry.second.Staging == 'D' && base::files::Within(entry.first, path);
    });
    if (held) committed.push_back(name);
  }
  return committed;
}

// What became of the removed leftovers in git: those the user staged after
// the killed run (`git add -A`), taken out of the index so that the next
// commit does not record them (they may hold sensitive values), and those
// the last commit holds.
struct InGit {
  std::vector<std::string> unstaged, committed;
};

// Takes the files of the removed leftovers (names in the working directory)
// out of git's index; a working directory in no repository has none there.
// A configuration the door to git refuses leaves the index alone: the
// error says so.
base::Result<InGit> UnstageLeftovers(const Reporter& report, const std::vector<std::string>& removed) {
  git::gitUtil git(report.logger ? report.logger : qvlog::L());
  auto [repo, err] = git.OpenRepository(".");
  if (base::Is(err, git::ErrConfigRefused)) return err;
  if (err) return InGit{};
  auto [wt, werr] = git.GetWorktree(repo);
  if (werr) return InGit{};
  // The index names paths from the work tree's root, which the working
  // directory may lie below; both seen through any links.
  const std::string here = Real("."), root = Real(wt.root);
  if (here.empty() || root.empty()) return base::Error::New("cannot resolve the working directory in the repository");
  std::string prefix;
  if (here != root) {
    if (!base::files::Within(here, root)) return InGit{};
    prefix = base::files::Rel(root, here).value + "/";
  }
  InGit out;
  for (const auto& name : removed) {
    auto [count, rerr] = git.RemoveFromIndex(wt, prefix + name);
    if (rerr) return {out, rerr};
    if (count > 0) out.unstaged.push_back(name);
  }
  out.committed = CommittedLeftovers(git, wt, prefix, removed);
  return out;
}

// Names the removed leftovers (folders, or else files) in one line, saying
// what of them was taken out of git's index; warns when that failed (with
// the command that does it) and when the last commit holds some of them.
void SayRemoved(const Reporter& report, const std::vector<std::string>& removed, bool folders) {
  auto [git, err] = UnstageLeftovers(report, removed);
  std::string text = base::Sprintf("Removed the %s %s that an interrupted run left behind",
                                   folders ? (removed.size() == 1 ? "staging folder" : "staging folders")
                                           : (removed.size() == 1 ? "temporary file" : "temporary files"),
                                   Joined(removed, ", "));
  const std::vector<std::string>& unstaged = git.unstaged;
  if (unstaged.size() < removed.size() && !unstaged.empty()) {
    text += folders ? base::Sprintf(", and took the files of %s out of git's index", Joined(unstaged, ", "))
                    : base::Sprintf(", and took %s out of git's index", Joined(unstaged, ", "));
  } else if (!unstaged.empty() && folders) {
    text +=
        removed.size() == 1 ? ", and took its files out of git's index" : ", and took their files out of git's index";
  } else if (!unstaged.empty()) {
    text += removed.size() == 1 ? ", and took it out of git's index" : ", and took them out of git's index";
  }
  // Nothing went wrong: the log takes it as information.
  report.Warn(WarnLog::kInfo, text);
  if (err) {
    // While git cannot read what it reads first, that git rm would wait
    // or fail as well: it is for once that is mended.
    const std::string when = base::Is(err, git::ErrConfigRefused)
                                 ? base::Sprintf("Once git can read %s, run", git::RefusedReading(err))
                                 : std::string("Run");
    report.Warn(base::Sprintf(
        "Could not remove the files of %s from git's index: %v. %s 'git rm -r -q --cached --ignore-unmatch -- "
        "%s' before your next commit.",
        Joined(removed, ", "), err, when, Joined(removed, " ")));
  }
  if (!git.committed.empty()) {
    const bool one = git.committed.size() == 1;
    report.Warn(base::Sprintf(
        "The last commit holds %s %s: %s removal shows as an uncommitted change, and the committed %s, which may "
        "hold sensitive values, %s in the history. Commit the removal; whether to rewrite the history to drop %s "
        "(git rebase -i, git filter-repo) is your call.",
        one ? "the leftover" : "the leftovers", Joined(git.committed, ", "), one ? "its" : "their",
        one ? "copy" : "copies", one ? "stays" : "stay", one ? "it" : "them"));
  }
}

// The staging files of the listed files that a killed run left, removed and
// named.
void RemoveLeftoverFiles(const Reporter& report, const Outputs& outputs) {
  std::vector<std::string> removed;
  base::Error first;
  for (const auto& dir : outputs.FileDirs()) {
    auto [names, err] = base::staging::RemoveLeftovers(
        dir, [&](std::string_view name) { return outputs.IsFile(dir, name); }, base::staging::Leftover::kFile);
    for (const auto& n : names) removed.push_back(dir == "." ? n : base::files::Join(dir, n));
    // A folder that is not there (or a link in its place, never followed)
    // holds nothing to remove.
    const bool none = base::Is(err, base::files::ErrNotExist) || base::Is(err, base::files::ErrSymlink);
    if (err && !first && !none) first = err;
  }
  if (!removed.empty()) SayRemoved(report, removed, false);
  if (first)
    report.Warn(base::Sprintf("Could not remove a temporary file that an interrupted run left behind: %v", first));
}

}  // namespace

void RemoveLeftoverStaging(const Reporter& report, const Outputs& outputs) {
  auto [removed, err] =
      base::staging::RemoveLeftovers(".", [&](std::string_view name) { return outputs.IsFolder(name); });
  if (!removed.empty()) SayRemoved(report, removed, true);
  if (err) report.Warn(base::Sprintf("Could not remove a staging folder that an interrupted run left behind: %v", err));
  RemoveLeftoverFiles(report, outputs);
}

}  // namespace cmdcommon
