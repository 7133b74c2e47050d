// What the generating steps share: their collaborators, their own named
// logger, the spinner around their work and the finishing check line.
#pragma once

#include <string>
#include <string_view>

#include "commands/stacks/prepare/runners.h"
#include "helper/znc_service_helper.h"
#include "libs/base/core/format.h"
#include "libs/ozm/v2/ozmwrite/ast.h"
#include "system/log.h"

namespace stacksprep {

class BuilderStep : public Step {
 public:
  BuilderStep(std::string name, const Deps& d, RunnerPtr next) : Step(std::move(name)), d_(d) {
    SetNext(std::move(next));
  }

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
  void ShowError(std::string_view text) {
    if (d_.ui) d_.ui->Error(text);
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

// Helpers over the writer shared by the builders.
ozmwrite::Tokens RawTokens(std::string_view text);
void AppendComment(const ozmwrite::BodyPtr& body, std::string_view text);
// The attribute's expression as the writer writes it, spaces included.
std::string ExprText(const ozmwrite::AttributePtr& attr);

}  // namespace stacksprep
