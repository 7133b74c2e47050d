/*
 * Moves an item within the state from one address to another by running the state mv command, with
 * optional backup, lock and dry-run settings.
 */
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

base::Error Zarnith::StateMvOpts(const base::Context& ctx, std::string source, std::string destination,
                                 std::span<const StateMvCmdOption* const> opts) {
  // Both addresses are passed bare, so they are checked before anything is built or run.
  if (auto err = CheckPositional("source address", source)) return err;
  if (auto err = CheckPositional("destination address", destination)) return err;
  StateMvConfig c;
  for (const StateMvCmdOption* o : opts) o->ConfigureStateMv(c);
  std::vector<std::string> args{"state", "mv", "-no-color"};
  if (!c.backup.empty()) args.push_back("-backup=" + c.backup);
  if (!c.backupOut.empty()) args.push_back("-backup-out=" + c.backupOut);
  if (!c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.state.empty()) args.push_back("-state=" + c.state);
  if (!c.stateOut.empty()) args.push_back("-state-out=" + c.stateOut);
  // Always written, so the config decides about locking, not the tool's default.
  args.push_back(std::string("-lock=") + (c.lock ? "true" : "false"));
  if (c.dryRun) args.push_back("-dry-run");
  // Order matters: the source comes first, then the destination, both after the flags.
  args.push_back(std::move(source));
  args.push_back(std::move(destination));
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
