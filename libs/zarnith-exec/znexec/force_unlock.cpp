/*
 * Releases a state lock by its id through the tool's force-unlock command, checking the tool's
 * version only when a directory is given.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Error Zarnith::ForceUnlockOpts(const base::Context& ctx, std::string lock_id,
                                     std::span<const ForceUnlockOption* const> opts) {
  // Ahead of the rest, so an id such as "-x" is refused without running the tool.
  if (auto err = CheckPositional("lock id", lock_id)) return err;
  ForceUnlockConfig c;
  for (const ForceUnlockOption* o : opts) o->ConfigureForceUnlock(c);
  // Only older tools take a directory; an unknown version counts as newer.
  if (!c.dir.empty() && !LegacyBefore015(ctx)) return base::Error::New(std::string(kForceUnlockDirMessage));
  // The id has to come before the directory, as both are positional.
  std::vector<std::string> args{"force-unlock", "-no-color", "-force", std::move(lock_id)};
  if (!c.dir.empty()) args.push_back(c.dir);
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
