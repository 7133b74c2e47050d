/*
 * Turns apply options into a command line and runs it. ApplyOpts and ApplyJSONOpts both go through
 * ApplyCmd, which fills one ApplyConfig from the options, builds the arguments, wraps them in a
 * command and runs that, stopping at the first error. The JSON variant first checks its gate and
 * installs the caller's writer as the driver's standard output, which the run then writes to.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Result<std::vector<std::string>> Zarnith::BuildApplyArgs(const base::Context& ctx, const ApplyConfig& c) {
  std::vector<std::string> args{"apply", "-no-color", "-auto-approve", "-input=false"};
  if (!c.backup.empty()) args.push_back("-backup=" + c.backup);
  if (!c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.state.empty()) args.push_back("-state=" + c.state);
  if (!c.stateOut.empty()) args.push_back("-state-out=" + c.stateOut);
  for (const auto& f : c.varFiles) args.push_back("-var-file=" + f);
  // Lock, parallelism and refresh are written whatever their value, whereas the text settings
  // above are left out when empty.
  args.push_back(std::string("-lock=") + BoolText(c.lock));
  args.push_back("-parallelism=" + std::to_string(c.parallelism));
  args.push_back(std::string("-refresh=") + BoolText(c.refresh));
  if (auto err = AppendRefreshOnlyAndReplace(*this, ctx, c.refresh, c.refreshOnly, c.replaceAddrs, args)) {
    return err;
  }
  if (c.destroy) {
    // The gate comes before the flag, so a tool version that fails it gets an error and no run.
    if (auto err = CheckGate(ctx, Gate::kApplyDestroy)) return err;
    args.push_back("-destroy");
  }
  if (auto err = AppendTargetsVarsAndDeferral(*this, ctx, c.targets, c.vars, c.allowDeferral, args)) {
    return err;
  }
  return args;
}

base::Error Zarnith::ApplyCmd(const base::Context& ctx, std::span<const ApplyOption* const> opts, bool json) {
  ApplyConfig c;
  for (const ApplyOption* o : opts) o->ConfigureApply(c);
  auto [args, err] = BuildApplyArgs(ctx, c);
  if (err) return err;
  auto [cmd, cerr] = BuildRunCmd(*this, ctx, std::move(args), json, c.dirOrPlan, c.reattachInfo);
  if (cerr) return cerr;
  return RunZarnithCmd(ctx, cmd);
}

base::Error Zarnith::ApplyOpts(const base::Context& ctx, std::span<const ApplyOption* const> opts) {
  return ApplyCmd(ctx, opts, false);
}

base::Error Zarnith::ApplyJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                                   std::span<const ApplyOption* const> opts) {
  // Checked before stdout_ is replaced, so a refused call leaves the driver's writer in place.
  if (auto err = CheckGate(ctx, Gate::kApplyJSON)) return err;
  stdout_ = std::move(w);
  return ApplyCmd(ctx, opts, true);
}

}  // namespace znexec
