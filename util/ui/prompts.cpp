/*
 * Puts yes/no questions to the user and ends the process when the answer is unusable. A question
 * is written through the coloured interface, AskValue reads one answer, and Refuse handles
 * anything but the exact words. Both leave through PromptEnv's Exit, so a replaced Exit that
 * returns or throws decides what happens next.
 */
#include "util/ui/prompts.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace ui {

PromptEnv& DefaultPromptEnv() {
  static PromptEnv env{[](int status) {
                         // Flushed before the exit handlers run: the spinner's handler writes
                         // straight to the descriptor, and buffered text would otherwise come out
                         // after it.
                         std::cout.flush();
                         std::cerr.flush();
                         std::exit(status);
                       },
                       &std::cout};
  return env;
}

std::shared_ptr<ColoredUi> NewPromptUi() {
  auto basic = std::make_shared<BasicUi>();
  basic->Reader = &std::cin;
  basic->Writer = &std::cout;
  basic->ErrorWriter = &std::cerr;
  auto colored = std::make_shared<ColoredUi>();
  colored->OutputColor = colored->InfoColor = colored->ErrorColor = colored->WarnColor = UiColor{0, false};
  colored->Ui = basic;
  return colored;
}

std::string InterruptCleanupSequence() {
  std::string seq = "\b \b";
  // Each round blanks one character and moves down a line; the final carriage return puts the
  // cursor at the start of the line.
  for (int i = 0; i < 4; ++i) seq += "\b \b\n";
  return seq + "\r\033[?25h";
}

namespace prompt_detail {

// Through Colorize, so that the terminal's colour rule holds for them too.
std::string Bold(std::string_view s) { return Colorize(s, UiColor{1, false}); }
std::string Faint(std::string_view s) { return Colorize(s, UiColor{2, false}); }

namespace {
void HandleInterrupts(std::ostream& out) {
  out << InterruptCleanupSequence();
  out.flush();
}
std::ostream& Out(PromptEnv& env) { return env.Stdout ? *env.Stdout : std::cout; }
}  // namespace

// Leaves the output colour bold. The empty results below matter only if Exit returns; the yes/no
// prompt then refuses them.
std::string AskValue(ColoredUi& ui, PromptEnv& env) {
  ui.OutputColor = UiColor{0, true};
  auto [answer, err] = ui.Ask("Enter a value: ");
  if (err) {
    if (err.Message().find("interrupted") != std::string::npos) {
      HandleInterrupts(Out(env));
      RestoreTerminal();
      // An interrupted question is not a success.
      env.Exit(128 + SIGINT);
      return "";
    }
    ui.Error("Error asking for approval... ");
    Out(env) << "\n";
    Out(env).flush();
    env.Exit(1);
    return "";
  }
  return answer;
}

void Refuse(ColoredUi& ui, PromptEnv& env) {
  ui.Output("Invalid input exiting... ");
  Out(env) << "\n";
  Out(env).flush();
  env.Exit(1);
}

}  // namespace prompt_detail

namespace {

class YesNo : public YesNoUiInterface {
 public:
  YesNo(std::shared_ptr<ColoredUi> ui, PromptEnv* env) : ui_(std::move(ui)), env_(env ? env : &DefaultPromptEnv()) {}

  bool ProvideYesNoPrompt(YesNoPrompt& p) override {
    using namespace prompt_detail;
    // The defaults are written into the caller's prompt and remain there afterwards.
    if (p.YesSubText.empty()) p.YesSubText = "the step";
    if (p.NoSubtext.empty()) p.NoSubtext = "stop";
    ui_->Output(Bold(base::Sprintf("%s ... ?\n", p.PromptText)));
    ui_->OutputColor = kUiColorNone;
    ui_->Output(Faint(base::Sprintf(
        "\n  Only 'yes' or 'no' will be accepted as input.\n  Type 'yes' to approve %s\n  Type 'no' to %s\n  %s\n",
        p.YesSubText, p.NoSubtext, p.ExitSubText)));
    const std::string answer = AskValue(*ui_, *env_);
    // No trimming or case folding: "Yes" and " yes" are refused.
    if (answer != "yes" && answer != "no") {
      Refuse(*ui_, *env_);
      return false;
    }
    *(env_->Stdout ? env_->Stdout : &std::cout) << "\n";
    return answer == "yes";
  }

 private:
  std::shared_ptr<ColoredUi> ui_;
  PromptEnv* env_;
};

}  // namespace

std::shared_ptr<YesNoUiInterface> NewYesNoUi(std::shared_ptr<ColoredUi> ui, PromptEnv* env) {
  return std::make_shared<YesNo>(std::move(ui), env);
}

}  // namespace ui
