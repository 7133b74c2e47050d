/*
 * Runs `0.13upgrade` under a gate that admits 0.13 releases only, so 0.14.0 is refused; an error
 * while building the command returns before the upgrade is run.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Error Zarnith::Upgrade013Opts(const base::Context& ctx, std::span<const Upgrade013Option* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kUpgrade013)) return err;
  Upgrade013Config c;
  for (const Upgrade013Option* o : opts) o->ConfigureUpgrade013(c);
  auto [cmd, err] = BuildRunCmd(*this, ctx, {"0.13upgrade", "-no-color", "-yes"}, false, c.dir, c.reattachInfo);
  if (err) return err;
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
