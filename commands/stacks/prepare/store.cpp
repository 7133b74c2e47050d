// The field descriptions of the records in store.h are compiled here, once.
#define ZN_FIELDS_IN_stacks_prepare_store 1
#include "commands/stacks/prepare/store.h"

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "util/ui/prompts.h"

namespace stacksprep {

std::string runnerStore::Abs(const std::string& rel) const {
  if (rel.empty()) return workingDir;
  if (rel.front() == '/' || workingDir.empty()) return rel;
  return base::files::Join(workingDir, rel);
}

FmtMessages getFmtMessages(const std::string& message, const std::string& remedy) {
  return {base::ToLower(message), base::UpperFirst(message) + "\n", ui::prompt_detail::Bold(remedy + "\n")};
}

void runnerLogHandler::LogAndDisplayMsg(const std::string& message, const std::string& remedy, qvlog::Level level) {
  const FmtMessages m = getFmtMessages(message, remedy);
  if (level == qvlog::Level::kWarn) {
    if (animation) animation->Stop();
    if (logger) logger->Warn(m.log);
    if (ui) ui->Warn(m.screen);
  } else if (level == qvlog::Level::kError) {
    if (animation) animation->Stop();
    if (logger) logger->Error(m.log);
    if (ui) ui->Error(m.screen);
  }
  if (ui) ui->Output(m.remedy);
}

void runnerLogHandler::SetLoggerName(const std::string& name) {
  if (logger) logger = logger->Named(base::Sprintf("[%s]", name));
}

}  // namespace stacksprep
