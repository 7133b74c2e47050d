/*
 * Turns the options into flags for `state push` and runs it, with the state file path checked
 * first and passed last.
 */
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

base::Error Zarnith::StatePushOpts(const base::Context& ctx, std::string path,
                                   std::span<const StatePushCmdOption* const> opts) {
  if (auto err = CheckPositional("state file path", path)) return err;
  StatePushConfig c;
  for (const StatePushCmdOption* o : opts) o->ConfigureStatePush(c);
  std::vector<std::string> args{"state", "push"};
  if (c.force) args.push_back("-force");
  // Written for both values, so the run doesn't depend on the tool's own default for locking.
  args.push_back(std::string("-lock=") + BoolText(c.lock));
  if (!c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  args.push_back(std::move(path));
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
