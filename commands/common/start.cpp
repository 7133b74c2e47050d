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

// `path` with every link resolved; empty when it cannot be.
std::string Real(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

std::string Joined(const std::vector<std::string>& names, std::string_view between) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : std::string(between)) + n;
  return out;
}

// Takes the files of the removed staging folders (names in the working
// directory) out of git's index, where the user may have staged them after
// the killed run (`git add -A`): the next commit would record them, and
// they may hold sensitive values. Gives the folders that had any there; a
// working directory in no repository has none.
base::Result<std::vector<std::string>> UnstageLeftovers(qvlog::Logger& log, const std::vector<std::string>& removed) {
  // The logger outlives this call; the wrapper only borrows it.
  git::gitUtil git(qvlog::LoggerPtr(qvlog::LoggerPtr(), &log));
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
    if (!here.starts_with(root == "/" ? root : root + "/")) return std::vector<std::string>{};
    prefix = here.substr(root == "/" ? 1 : root.size() + 1) + "/";
  }
  std::vector<std::string> unstaged;
  for (const auto& name : removed) {
    auto [count, rerr] = git.RemoveFromIndex(wt, prefix + name);
    if (rerr) return {unstaged, rerr};
    if (count > 0) unstaged.push_back(name);
  }
  return unstaged;
}

}  // namespace

void RemoveLeftoverStaging(ui::Ui& ui, qvlog::Logger& log, const std::function<bool(std::string_view)>& isOutput) {
  auto [removed, err] = base::files::RemoveStagingLeftovers(".", isOutput);
  if (!removed.empty()) {
    std::string text = base::Sprintf("Removed the staging %s %s that an interrupted run left behind",
                                     removed.size() == 1 ? "folder" : "folders", Joined(removed, ", "));
    auto [unstaged, uerr] = UnstageLeftovers(log, removed);
    if (unstaged.size() == removed.size()) {
      text += removed.size() == 1 ? ", and its files from git's index" : ", and their files from git's index";
    } else if (!unstaged.empty()) {
      text += base::Sprintf(", and the files of %s from git's index", Joined(unstaged, ", "));
    }
    log.Info(text);
    ui.Warn(text);
    if (uerr) {
      const std::string failed = base::Sprintf(
          "Could not remove the files of %s from git's index: %v. Run 'git rm -r -q --cached --ignore-unmatch -- "
          "%s' before your next commit.",
          Joined(removed, ", "), uerr, Joined(removed, " "));
      log.Warn(failed);
      ui.Warn(failed);
    }
  }
  if (err) {
    const std::string text =
        base::Sprintf("Could not remove a staging folder that an interrupted run left behind: %v", err);
    log.Warn(text);
    ui.Warn(text);
  }
}

}  // namespace cmdcommon
