/*
 * Creates a workspace through `workspace new`, with the name checked first and passed last. The
 * tool's version is checked only if a lock option is among those given.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Error Zarnith::WorkspaceNewOpts(const base::Context& ctx, std::string name,
                                      std::span<const WorkspaceNewCmdOption* const> opts) {
  if (auto err = CheckPositional("workspace name", name)) return err;
  WorkspaceNewConfig c;
  for (const WorkspaceNewCmdOption* o : opts) {
    // Passing the option is enough to need the gate, even with a default value that adds no flag
    // below. The first refusal returns before the command is built.
    if (dynamic_cast<const LockOption*>(o) || dynamic_cast<const LockTimeoutOption*>(o)) {
      if (auto err = CheckGate(ctx, Gate::kWorkspaceNewLock)) return err;
    }
    o->ConfigureWorkspaceNew(c);
  }
  std::vector<std::string> args{"workspace", "new", "-no-color"};
  // As for workspace delete: lock settings only where they differ.
  if (!c.lockTimeout.empty() && c.lockTimeout != "0s") args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.lock) args.push_back("-lock=false");
  if (!c.copyState.empty()) args.push_back("-state=" + c.copyState);
  args.push_back(std::move(name));
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
