// What the generating steps share: their collaborators, their own named
// logger, the spinner around their work and the finishing check line; and
// the one frame of the steps that build a single generated file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/stacks/prepare/runners.h"
#include "helper/znc_service_helper.h"
#include "libs/base/core/format.h"
#include "libs/ozm/v2/ozmwrite/ast.h"
#include "system/log.h"

namespace stacksprep {

class BuilderStep : public Runner {
 public:
  BuilderStep(std::string name, const Deps& d) : Runner(std::move(name)), d_(d) {}

 protected:
  // The step's logger, named after the step the first time it is asked for.
  qvlog::Logger& Log() {
    if (!named_) {
      named_ = true;
      if (d_.logger) logger_ = d_.logger->Named(base::Sprintf("[%s]", Name()));
    }
    return sys::LoggerOrOff(logger_);
  }
  void Spin(const std::string& message) {
    if (!d_.animation) return;
    d_.animation->PrintMessage(message);
    d_.animation->Start();
  }
  void StopSpin() {
    if (d_.animation) d_.animation->Stop();
  }
  // A failure the step reports itself, through the commands' reporter
  // under the step's logger: logged at error level, then shown. The log
  // line keeps the place of the step's call.
  void Fail(qvlog::Message text) { Report().Fail(text); }
  // The same with a shown text of its own, the log line naming its fields
  // (key, value ...).
  template <class... A>
  void Fail(std::string_view shown, qvlog::Message logged, const A&... fields) {
    Report().Fail(shown, logged, fields...);
  }
  // The commands' reporter over the step's own logger.
  cmdcommon::Reporter Report() {
    (void)Log();  // names the logger
    return d_.Report(logger_);
  }
  // Stops the spinner and prints the green check line.
  void Done(std::string_view text) {
    StopSpin();
    if (d_.ui) d_.ui->Output(base::Sprintf("%s %s", helper::CheckMark(), text));
  }

  Deps d_;

 private:
  bool named_ = false;
  qvlog::LoggerPtr logger_;
};

// The texts of a file builder's frame.
struct FileBuildTexts {
  const char* spinner;  // the spinner's message while the file is built
  const char* started;  // logged at information level as it starts
  // The failure: logged, shown with ": " and the cause, and returned with
  // its first letter lower-cased, wrapping the cause.
  const char* failed;
  bool causeAsField;     // the log names the cause under "error" rather than after the text
  const char* done;      // the check-marked line of a success
  const char* finished;  // logged at information level on success
};

// A step that builds one generated file into its slot of the store's file
// set. On failure the spinner stops before the failure is shown, so that
// its line does not run into the message.
class FileBuilderStep : public BuilderStep {
 public:
  FileBuilderStep(std::string name, const Deps& d, const FileBuildTexts& texts, ozmwrite::FilePtr StacksFileSet::*slot)
      : BuilderStep(std::move(name), d), texts_(texts), slot_(slot) {}

 protected:
  base::Error Work(runnerStore& store) final;
  virtual base::Result<ozmwrite::FilePtr> Build(runnerStore& store) = 0;
  // What the user has to mend in the built file, each shown as a warning
  // after the check line; the run goes on.
  virtual std::vector<std::string> Warnings(const runnerStore& /*store*/) { return {}; }

 private:
  FileBuildTexts texts_;
  ozmwrite::FilePtr StacksFileSet::*slot_;
};

// Helpers over the writer shared by the builders.
ozmwrite::Tokens RawTokens(std::string_view text);
void AppendComment(const ozmwrite::BodyPtr& body, std::string_view text);
// The attribute's expression as the writer writes it, spaces included.
std::string ExprText(const ozmwrite::AttributePtr& attr);

}  // namespace stacksprep
