// How the commands report a failure or a warning: to the log and to the
// screen, with a remedy below the message. One reporter, in the styles the
// commands use.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "libs/qvlog/qvlog.h"
#include "util/ui/spinner.h"
#include "util/ui/ui.h"

namespace cmdcommon {

// The three texts of a report: the message wholly lower-cased for the log,
// the message with its first letter upper-cased and a line break for the
// screen, and the remedy with a line break, in bold. The dots of the
// message stay as they are: a message made of an error that ends its
// sentence and a format that ends it again already shows one full stop
// (base::Sprintf), and a path's own dots ("../c..") are the path's.
struct FmtMessages {
  std::string log, screen, remedy;
};
FmtMessages getFmtMessages(const std::string& message, const std::string& remedy);

// How a report of a message and its remedy is laid out: chosen once, where
// a command makes its reporter, and the same for its failures and its
// warnings.
enum class ReportStyle {
  // The texts of getFmtMessages. A warning or an error stops the spinner,
  // the log gets the log text and the screen the screen text through Warn
  // or Error; at any level the remedy follows through Output, an empty one
  // as an empty bold line.
  kFormatted,
  // The same, but an empty message is not shown and an empty remedy writes
  // nothing.
  kFormattedSkipEmpty,
  // Texts as given, the spinner left alone: warning and error through Warn
  // and Error, any other level logged as information and shown through
  // Output; a remedy, when there is one, through Warn.
  kVerbatim,
};

// Never defined: a ReportLevel made of the warning level calls it, which a
// constant evaluation cannot do, and the compiler names it in its error.
void AWarningGoesThroughReporterWarn();

// The level of a report that LogAndDisplayMsg makes: an error, or a line of
// information. A warning is no level of it: it goes through Warn, the one
// warning verb, so passing qvlog::Level::kWarn here does not compile.
class ReportLevel {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): callers pass a qvlog level
  consteval ReportLevel(qvlog::Level level) : level_(level) {
    if (level == qvlog::Level::kWarn) AWarningGoesThroughReporterWarn();
  }
  qvlog::Level level() const { return level_; }

 private:
  qvlog::Level level_;
};

// What the user can do about a warning, shown below it in the reporter's
// style.
struct Remedy {
  std::string text;
};

// The notice of the beta commands: a warning line and where to report
// issues, each ending in a line break. A run shows it after a blank line, the
// `stacks` group's help at its top.
std::string BetaNotice();

// What the log gets of a warning the screen shows.
enum class WarnLog {
  kWarn,  // a warning line: something the user should look at
  // An information line: the screen draws the eye to it, but nothing went
  // wrong (a leftover of a killed run removed).
  kInfo,
  // No line: the log already holds the cause in its own words, or the text
  // is a notice or a hint for the user, not an event of the run.
  kNone,
};

struct Reporter {
  std::shared_ptr<ui::Animation> animation;
  qvlog::LoggerPtr logger;
  std::shared_ptr<ui::Ui> ui;
  ReportStyle style = ReportStyle::kFormatted;

  // Any of the three may be empty: that part of the report is left out.
  // The message and the remedy in the reporter's style.
  void LogAndDisplayMsg(const std::string& message, const std::string& remedy, ReportLevel level) const;

  // A failure in one call, whatever the style: logged at error level, then
  // shown through Error. The log line keeps the place of the caller. The
  // spinner is left alone: a caller that runs one stops it first.
  void Fail(qvlog::Message text) const { Fail(text.text, text); }
  // The same with a shown text of its own, the log line naming its fields
  // (key, value ...).
  template <class... A>
  void Fail(std::string_view shown, qvlog::Message logged, const A&... fields) const {
    if (logger) logger->Error(logged, fields...);
    if (ui) ui->Error(shown);
  }
  // A warning in the same two forms: logged at warning level, then shown
  // through Warn. The only way a command shows a warning: the terminal
  // interface lets no one else call its Warn. The spinner is left alone,
  // as for Fail.
  void Warn(qvlog::Message text) const { Warn(WarnLog::kWarn, text.text, text); }
  template <class... A>
  void Warn(std::string_view shown, qvlog::Message logged, const A&... fields) const {
    Warn(WarnLog::kWarn, shown, logged, fields...);
  }
  // A warning with its remedy, laid out in the reporter's style as
  // LogAndDisplayMsg lays out an error: the one warning that stops the
  // spinner, as the styles say.
  void Warn(const std::string& message, const Remedy& remedy) const;
  // The same with the log line's level chosen by the caller.
  void Warn(WarnLog log, qvlog::Message text) const { Warn(log, text.text, text); }
  template <class... A>
  void Warn(WarnLog log, std::string_view shown, qvlog::Message logged, const A&... fields) const {
    if (logger && log == WarnLog::kWarn) logger->Warn(logged, fields...);
    if (logger && log == WarnLog::kInfo) logger->Info(logged, fields...);
    if (ui) ui->Warn(shown);
  }

 private:
  // The one layout of a message and its remedy, at the error, warning or
  // information level.
  void Show(const std::string& message, const std::string& remedy, qvlog::Level level) const;
};

}  // namespace cmdcommon
