/*
 * Runs the tool's workspace select for a name that has first passed the check on positional
 * arguments.
 */
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

base::Error Zarnith::WorkspaceSelect(const base::Context& ctx, std::string name) {
  if (auto err = CheckPositional("workspace name", name)) return err;
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, {"workspace", "select", "-no-color", std::move(name)});
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
