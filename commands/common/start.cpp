#include "commands/common/start.h"

#include <cstdlib>
#include <iostream>

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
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
    std::string names;
    for (const auto& n : removed) names += (names.empty() ? "" : ", ") + n;
    const std::string text = base::Sprintf("Removed the temporary %s %s that an interrupted run left behind",
                                           removed.size() == 1 ? "file" : "files", names);
    // Nothing went wrong: the log takes it as information.
    if (report.logger) report.logger->Info(text);
    if (report.ui) report.ui->Warn(text);
  }
  if (first) report.Warn(base::Sprintf("Could not remove a temporary file that an interrupted run left behind: %v", first));
}

}  // namespace

void RemoveLeftoverStaging(const Reporter& report, const std::function<bool(std::string_view)>& isOutput,
                           const std::vector<OutputFiles>& files) {
  auto [removed, err] = base::files::RemoveStagingLeftovers(".", isOutput);
  if (!removed.empty()) {
    std::string names;
    for (const auto& n : removed) names += (names.empty() ? "" : ", ") + n;
    const std::string text = base::Sprintf("Removed the staging %s %s that an interrupted run left behind",
                                           removed.size() == 1 ? "folder" : "folders", names);
    // Nothing went wrong: the log takes it as information.
    if (report.logger) report.logger->Info(text);
    if (report.ui) report.ui->Warn(text);
  }
  if (err) report.Warn(base::Sprintf("Could not remove a staging folder that an interrupted run left behind: %v", err));
  RemoveLeftoverFiles(report, files);
}

}  // namespace cmdcommon
