// Compiled, never linked, by the warn_access test: each ZN_WARN_PROBE_*
// names one way to reach a terminal interface's Warn. Only the reporter's
// compiles; every other is a bare warning that the interface refuses.
#include <memory>

#include "commands/common/report.h"
#include "util/ui/testing/recording_ui.h"
#include "util/ui/ui.h"

namespace warnprobe {

void Show(const std::shared_ptr<ui::Ui>& screen);

void Show(const std::shared_ptr<ui::Ui>& screen) {
#if defined(ZN_WARN_PROBE_reporter)
  cmdcommon::Reporter{nullptr, nullptr, screen}.Warn(cmdcommon::WarnLog::kNone, "through the reporter");
#elif defined(ZN_WARN_PROBE_interface)
  screen->Warn("bare");
#elif defined(ZN_WARN_PROBE_basic)
  (void)screen;
  ui::BasicUi basic;
  basic.Warn("bare");
#elif defined(ZN_WARN_PROBE_colored)
  ui::ColoredUi colored;
  colored.Ui = screen;
  colored.Warn("bare");
#elif defined(ZN_WARN_PROBE_recording)
  (void)screen;
  ui::testing::RecordingUi recording;
  recording.Warn("bare");
#else
#error "no probe chosen"
#endif
}

}  // namespace warnprobe
