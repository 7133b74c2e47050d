/*
 * Asks the tool for the current workspace: once the version gate passes, the run's standard output
 * is captured in a buffer and returned without surrounding whitespace.
 */
#include "libs/base/core/text.h"
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Result<std::string> Zarnith::WorkspaceShow(const base::Context& ctx) {
  if (auto err = CheckGate(ctx, Gate::kWorkspaceShow)) return err;
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, {"workspace", "show", "-no-color"});
  auto out = std::make_shared<BufferWriter>();
  cmd.stdout_writer = out;
  if (auto err = RunZarnithCmd(ctx, cmd)) return err;
  return std::string(base::TrimSpace(out->String()));
}

}  // namespace znexec
