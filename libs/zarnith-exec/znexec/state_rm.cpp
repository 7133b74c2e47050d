/*
 * Builds and runs `state rm` for one resource address: the address is checked before the options
 * are applied, and string options left empty add no flag.
 */
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

base::Error Zarnith::StateRmOpts(const base::Context& ctx, std::string address,
                                 std::span<const StateRmCmdOption* const> opts) {
  if (auto err = CheckPositional("resource address", address)) return err;
  StateRmConfig c;
  for (const StateRmCmdOption* o : opts) o->ConfigureStateRm(c);
  std::vector<std::string> args{"state", "rm", "-no-color"};
  if (!c.backup.empty()) args.push_back("-backup=" + c.backup);
  if (!c.backupOut.empty()) args.push_back("-backup-out=" + c.backupOut);
  if (!c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.state.empty()) args.push_back("-state=" + c.state);
  if (!c.stateOut.empty()) args.push_back("-state-out=" + c.stateOut);
  // The lock flag is spelled out for true and false alike, unlike the string options above, where
  // empty means not given.
  args.push_back(std::string("-lock=") + BoolText(c.lock));
  if (c.dryRun) args.push_back("-dry-run");
  args.push_back(std::move(address));
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
