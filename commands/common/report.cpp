/*
 * Lays out a message and its remedy for the log and the screen. LogAndDisplayMsg and the Warn that
 * takes a Remedy both go through Show, which hands the verbatim style to a helper and otherwise
 * writes the texts of getFmtMessages itself. The logger, screen and spinner are each checked for
 * null before use.
 */
#include "commands/common/report.h"

#include "constants/constants.h"
#include "libs/base/core/text.h"
#include "util/ui/prompts.h"

namespace cmdcommon {

FmtMessages getFmtMessages(const std::string& message, const std::string& remedy) {
  // The line break goes inside the bold text, so an empty remedy still produces a line.
  return {base::ToLower(message), base::UpperFirst(message) + "\n", ui::prompt_detail::Bold(remedy + "\n")};
}

std::string BetaNotice() {
  return std::string("\u26A0\uFE0F  This is a beta release. Features and behavior may change.\nReport issues: ") +
         constants::kFeedbackLink + "\n";
}

namespace {

void Verbatim(const Reporter& r, const std::string& message, const std::string& remedy, qvlog::Level level) {
  if (level == qvlog::Level::kWarn) {
    r.Warn(message);
  } else if (level == qvlog::Level::kError) {
    if (r.logger) r.logger->Error(message);
    if (r.ui) r.ui->Error(message);
  } else {
    if (r.logger) r.logger->Info(message);
    if (r.ui) r.ui->Output(message);
  }
  // WarnLog::kNone keeps the remedy off the log; only the screen gets it.
  if (!remedy.empty()) r.Warn(WarnLog::kNone, remedy);
}

}  // namespace

void Reporter::Show(const std::string& message, const std::string& remedy, qvlog::Level level) const {
  if (style == ReportStyle::kVerbatim) return Verbatim(*this, message, remedy, level);
  const bool skipEmpty = style == ReportStyle::kFormattedSkipEmpty;
  const FmtMessages m = getFmtMessages(message, remedy);
  const bool warn = level == qvlog::Level::kWarn;
  if (warn || level == qvlog::Level::kError) {
    if (animation) animation->Stop();
    if (logger) warn ? logger->Warn(m.log) : logger->Error(m.log);
    // The emptiness test looks at the original message because m.screen holds at least a line
    // break. The log line above is written even when the message is empty.
    if (ui && !(skipEmpty && message.empty())) warn ? ui->Warn(m.screen) : ui->Error(m.screen);
  }
  if (ui && !(skipEmpty && remedy.empty())) ui->Output(m.remedy);
}

void Reporter::LogAndDisplayMsg(const std::string& message, const std::string& remedy, ReportLevel level) const {
  Show(message, remedy, level.level());
}

void Reporter::Warn(const std::string& message, const Remedy& remedy) const {
  Show(message, remedy.text, qvlog::Level::kWarn);
}

}  // namespace cmdcommon
