/*
 * Runs the tool's graph command and returns the text it prints. Options are folded into a
 * GraphConfig first, because their final values decide which version gates apply and how the
 * arguments are written.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Result<std::string> Zarnith::GraphOpts(const base::Context& ctx, std::span<const GraphOption* const> opts) {
  GraphConfig c;
  for (const GraphOption* o : opts) o->ConfigureGraph(c);
  // Gates look at the settled value, so DrawCycles(true) followed by DrawCycles(false) needs no
  // check.
  if (c.drawCycles) {
    if (auto err = CheckGate(ctx, Gate::kGraphDrawCycles)) return err;
  }
  if (!c.graphType.empty()) {
    if (auto err = CheckGate(ctx, Gate::kGraphType)) return err;
  }
  std::vector<std::string> args{"graph"};
  if (!c.plan.empty()) {
    // Tools before 0.15.0 take the plan as a bare argument; so does a tool
    // whose version cannot be read.
    const bool flag = !Compatible(ctx, &gates::V0_15_0(), nullptr);
    args.push_back(flag ? "-plan=" + c.plan : c.plan);
  }
  if (c.drawCycles) args.push_back("-draw-cycles");
  if (!c.graphType.empty()) args.push_back("-type=" + c.graphType);
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  auto out = std::make_shared<BufferWriter>();
  cmd.stdout_writer = out;
  // On failure the error is returned and any captured output is dropped.
  if (auto err = RunZarnithCmd(ctx, cmd)) return err;
  return out->String();
}

}  // namespace znexec
