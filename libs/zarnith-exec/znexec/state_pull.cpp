/*
 * Runs `state pull` with its standard output captured in a buffer and returns that text whole; a
 * failed build or run returns the error and drops whatever was captured.
 */
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

base::Result<std::string> Zarnith::StatePullOpts(const base::Context& ctx,
                                                 std::span<const StatePullOption* const> opts) {
  StatePullConfig c;
  for (const StatePullOption* o : opts) o->ConfigureShow(c);
  auto [cmd, err] = BuildRunCmd(*this, ctx, {"state", "pull"}, false, "", c.reattachInfo);
  if (err) return err;
  auto out = std::make_shared<BufferWriter>();
  cmd.stdout_writer = out;
  if (auto rerr = RunZarnithCmd(ctx, cmd)) return rerr;
  return out->String();
}

}  // namespace znexec
