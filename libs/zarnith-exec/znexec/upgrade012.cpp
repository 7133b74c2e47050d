/*
 * Runs `0.12upgrade` for the configured directory. Its gate has two ends: 0.12.0 and 0.12.5 pass,
 * 0.11.14 is too old and 0.13.0 too new, since the upper bound is exclusive.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Error Zarnith::Upgrade012Opts(const base::Context& ctx, std::span<const Upgrade012Option* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kUpgrade012)) return err;
  Upgrade012Config c;
  for (const Upgrade012Option* o : opts) o->ConfigureUpgrade012(c);
  std::vector<std::string> args{"0.12upgrade", "-no-color", "-yes"};
  if (c.force) args.push_back("-force");
  auto [cmd, err] = BuildRunCmd(*this, ctx, std::move(args), false, c.dir, c.reattachInfo);
  if (err) return err;
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
