// The field descriptions of the records in store.h are compiled here, once.
#define ZN_FIELDS_IN_stacks_prepare_store 1
#include "commands/stacks/prepare/store.h"

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"

namespace stacksprep {

// An empty path stands for the working directory itself and an absolute one passes through. With
// workingDir "/w", "a/b" becomes "/w/a/b"; as long as workingDir is empty, a relative path comes
// back unchanged.
std::string runnerStore::Abs(const std::string& rel) const {
  if (rel.empty()) return workingDir;
  if (rel.front() == '/' || workingDir.empty()) return rel;
  return base::files::Join(workingDir, rel);
}

void runnerLogHandler::LogAndDisplayMsg(const std::string& message, const std::string& remedy,
                                        cmdcommon::ReportLevel level) {
  report.LogAndDisplayMsg(message, remedy, level);
}

void runnerLogHandler::Warn(const std::string& message, const cmdcommon::Remedy& remedy) {
  report.Warn(message, remedy);
}

void runnerLogHandler::SetLoggerName(const std::string& name) {
  // Replaces the reporter's logger, so a second call nests inside the first; with no logger set,
  // nothing happens.
  if (report.logger) report.logger = report.logger->Named(base::Sprintf("[%s]", name));
}

}  // namespace stacksprep
