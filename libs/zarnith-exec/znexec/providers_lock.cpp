/*
 * Runs the command that locks providers, with optional mirrors and platforms. The gate and the
 * provider addresses are checked before any arguments are built.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Error Zarnith::ProvidersLockOpts(const base::Context& ctx, std::span<const ProvidersLockOption* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kProvidersLock)) return err;
  ProvidersLockConfig c;
  for (const ProvidersLockOption* o : opts) o->ConfigureProvidersLock(c);
  // Only providers are checked, because they are passed bare; platforms sit behind "-platform="
  // and cannot be read as a flag of their own.
  for (const auto& p : c.providers) {
    if (auto err = CheckPositional("provider address", p)) return err;
  }
  std::vector<std::string> args{"providers", "lock"};
  if (!c.fsMirror.empty()) args.push_back("-fs-mirror=" + c.fsMirror);
  if (!c.netMirror.empty()) args.push_back("-net-mirror=" + c.netMirror);
  for (const auto& p : c.platforms) args.push_back("-platform=" + p);
  for (const auto& p : c.providers) args.push_back(p);
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
