#include "commands/common/start.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
#include "util/git/git_util.h"
#include "util/logging/logging.h"
#include "util/ui/ui.h"

namespace cmdcommon {

base::Result<RunStart> StartRun(const std::string& name, qvlog::LoggerPtr given, ui::Ui* ui, LoggerFailure onFailure) {
  RunStart start;
  start.ctx = base::WithValue(base::Background(), logging::kCommandNameKey, name);
  if (given) {
    start.logger = std::move(given);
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

// Takes the files of the removed staging folders (names in the working
// directory) out of git's index, where the user may have staged them after
// the killed run (`git add -A`): the next commit would record them, and
// they may hold sensitive values. Gives the folders that had any there; a
// working directory in no repository has none.
base::Result<std::vector<std::string>> UnstageLeftovers(const Reporter& report,
                                                        const std::vector<std::string>& removed) {
  git::gitUtil git(report.logger ? report.logger : qvlog::L());
  auto [repo, err] = git.OpenRepository(".");
  if (err) return std::vector<std::string>{};
  auto [wt, werr] = git.GetWorktree(repo);
  if (werr) return std::vector<std::string>{};
  // The index names paths from the work tree's root, which the working
  // directory may lie below; both seen through any links.
  const std::string here = Real("."), root = Real(wt.root);
  if (here.empty() || root.empty()) return base::Error::New("cannot resolve the working directory in the repository");
  std::string prefix;
  if (here != root) {
    if (!base::files::Within(here, root)) return std::vector<std::string>{};
    prefix = base::files::Rel(root, here).value + "/";
  }
  std::vector<std::string> unstaged;
  for (const auto& name : removed) {
    auto [count, rerr] = git.RemoveFromIndex(wt, prefix + name);
    if (rerr) return {unstaged, rerr};
    if (count > 0) unstaged.push_back(name);
  }
  return unstaged;
}

// What the line that names the removed leftovers (folders, or else files)
// adds when some of them were in git's index and are taken out of it, and
// the warning, with the command that does it, when that failed.
struct IndexNote {
  std::string suffix, failure;
};
IndexNote UnstageAndSay(const Reporter& report, const std::vector<std::string>& removed, bool folders) {
  IndexNote note;
  auto [unstaged, err] = UnstageLeftovers(report, removed);
  if (err) {
    note.failure = base::Sprintf(
        "Could not remove the files of %s from git's index: %v. Run 'git rm -r -q --cached --ignore-unmatch -- "
        "%s' before your next commit.",
        Joined(removed, ", "), err, Joined(removed, " "));
  }
  if (unstaged.empty()) return note;
  if (unstaged.size() < removed.size()) {
    note.suffix = folders ? base::Sprintf(", and the files of %s from git's index", Joined(unstaged, ", "))
                          : base::Sprintf(", and %s from git's index", Joined(unstaged, ", "));
  } else if (folders) {
    note.suffix = removed.size() == 1 ? ", and its files from git's index" : ", and their files from git's index";
  } else {
    note.suffix = removed.size() == 1 ? ", and it from git's index" : ", and them from git's index";
  }
  return note;
}

// The staging files of `files` that a killed run left, removed and named.
void RemoveLeftoverFiles(const Reporter& report, const std::vector<OutputFiles>& files) {
  std::vector<std::string> removed;
  base::Error first;
  for (const auto& f : files) {
    auto [names, err] = base::files::RemoveStagingLeftovers(f.dir, f.isOutput, base::files::Leftover::kFile);
    for (const auto& n : names) removed.push_back(f.dir == "." ? n : base::files::Join(f.dir, n));
    // A folder that is not there (or a link in its place, never followed)
    // holds nothing to remove.
    const bool none = base::Is(err, base::files::ErrNotExist) || base::Is(err, base::files::ErrSymlink);
    if (err && !first && !none) first = err;
  }
  if (!removed.empty()) {
    const IndexNote index = UnstageAndSay(report, removed, false);
    const std::string text = base::Sprintf("Removed the temporary %s %s that an interrupted run left behind",
                                           removed.size() == 1 ? "file" : "files", Joined(removed, ", ")) +
                             index.suffix;
    // Nothing went wrong: the log takes it as information.
    report.Warn(WarnLog::kInfo, text);
    if (!index.failure.empty()) report.Warn(index.failure);
  }
  if (first)
    report.Warn(base::Sprintf("Could not remove a temporary file that an interrupted run left behind: %v", first));
}

}  // namespace

void RemoveLeftoverStaging(const Reporter& report, const std::function<bool(std::string_view)>& isOutput,
                           const std::vector<OutputFiles>& files) {
  auto [removed, err] = base::files::RemoveStagingLeftovers(".", isOutput);
  if (!removed.empty()) {
    const IndexNote index = UnstageAndSay(report, removed, true);
    const std::string text = base::Sprintf("Removed the staging %s %s that an interrupted run left behind",
                                           removed.size() == 1 ? "folder" : "folders", Joined(removed, ", ")) +
                             index.suffix;
    // Nothing went wrong: the log takes it as information.
    report.Warn(WarnLog::kInfo, text);
    if (!index.failure.empty()) report.Warn(index.failure);
  }
  if (err) report.Warn(base::Sprintf("Could not remove a staging folder that an interrupted run left behind: %v", err));
  RemoveLeftoverFiles(report, files);
}

}  // namespace cmdcommon
