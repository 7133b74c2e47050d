/*
 * Builds and runs the refresh command. Both public entry points end in RefreshCmd, which applies
 * the options to one config, renders the arguments and runs the result; the JSON one first checks
 * its gate and installs the caller's writer in stdout_.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {
namespace {

// Cannot fail, since no option here is gated. Empty strings add no flag, while -lock is always
// written out.
std::vector<std::string> BuildRefreshArgs(const RefreshConfig& c) {
  std::vector<std::string> args{"refresh", "-no-color", "-input=false"};
  if (!c.backup.empty()) args.push_back("-backup=" + c.backup);
  if (!c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.state.empty()) args.push_back("-state=" + c.state);
  if (!c.stateOut.empty()) args.push_back("-state-out=" + c.stateOut);
  for (const auto& f : c.varFiles) args.push_back("-var-file=" + f);
  args.push_back(std::string("-lock=") + BoolText(c.lock));
  for (const auto& t : c.targets) args.push_back("-target=" + t);
  for (const auto& v : c.vars) {
    args.push_back("-var");
    args.push_back(v);
  }
  return args;
}

}  // namespace

base::Error Zarnith::RefreshCmd(const base::Context& ctx, std::span<const RefreshCmdOption* const> opts, bool json) {
  RefreshConfig c;
  for (const RefreshCmdOption* o : opts) o->ConfigureRefresh(c);
  // The directory and reattach info travel beside the argument list, not in it.
  auto [cmd, err] = BuildRunCmd(*this, ctx, BuildRefreshArgs(c), json, c.dir, c.reattachInfo);
  if (err) return err;
  return RunZarnithCmd(ctx, cmd);
}

base::Error Zarnith::RefreshOpts(const base::Context& ctx, std::span<const RefreshCmdOption* const> opts) {
  return RefreshCmd(ctx, opts, false);
}

base::Error Zarnith::RefreshJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                                     std::span<const RefreshCmdOption* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kRefreshJSON)) return err;
  // Must come after the gate check, so that a refusal keeps the old writer, and before RefreshCmd,
  // which builds and runs the command.
  stdout_ = std::move(w);
  return RefreshCmd(ctx, opts, true);
}

}  // namespace znexec
