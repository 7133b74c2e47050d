// Compiled, never linked, by the warn_access check: each ZN_WARN_ACCESS_*
// names one way to show a warning. Only the reporter's Warn compiles; every
// other is a bare warning that the interface refuses, or a second warning
// verb (a report at the warning level) that the reporter refuses.
#include <memory>

#include "commands/common/report.h"
#include "util/ui/testing/recording_ui.h"
#include "util/ui/ui.h"

namespace warnprobe {

void Show(const std::shared_ptr<ui::Ui>& screen);

void Show(const std::shared_ptr<ui::Ui>& screen) {
#if defined(ZN_WARN_ACCESS_reporter)
  const cmdcommon::Reporter report{nullptr, nullptr, screen};
  report.Warn(cmdcommon::WarnLog::kNone, "through the reporter");
  report.Warn("with a remedy", cmdcommon::Remedy{"Do this."});
  report.LogAndDisplayMsg("a failure", "Do that.", qvlog::Level::kError);
#elif defined(ZN_WARN_ACCESS_report_level)
  cmdcommon::Reporter{nullptr, nullptr, screen}.LogAndDisplayMsg("second verb", "", qvlog::Level::kWarn);
#elif defined(ZN_WARN_ACCESS_interface)
  screen->Warn("bare");
#elif defined(ZN_WARN_ACCESS_basic)
  (void)screen;
  ui::BasicUi basic;
  basic.Warn("bare");
#elif defined(ZN_WARN_ACCESS_colored)
  ui::ColoredUi colored;
  colored.Ui = screen;
  colored.Warn("bare");
#elif defined(ZN_WARN_ACCESS_recording)
  (void)screen;
  ui::testing::RecordingUi recording;
  recording.Warn("bare");
#else
#error "no probe chosen"
#endif
}

}  // namespace warnprobe
