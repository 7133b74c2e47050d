/*
 * Runs the tool's destroy command. Both entry points end in DestroyCmd, which folds the options
 * into a DestroyConfig, builds the arguments and hands them to BuildRunCmd with the JSON choice,
 * directory and reattach data; the JSON form first passes a version gate and sets the writer.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {
namespace {

// Empty strings leave their flag out, while lock, parallelism and refresh are always written.
// Targets t.one and t.two give two -target flags in that order.
std::vector<std::string> BuildDestroyArgs(const DestroyConfig& c) {
  std::vector<std::string> args{"destroy", "-no-color", "-auto-approve", "-input=false"};
  if (!c.backup.empty()) args.push_back("-backup=" + c.backup);
  if (!c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.state.empty()) args.push_back("-state=" + c.state);
  if (!c.stateOut.empty()) args.push_back("-state-out=" + c.stateOut);
  for (const auto& f : c.varFiles) args.push_back("-var-file=" + f);
  args.push_back(std::string("-lock=") + BoolText(c.lock));
  args.push_back("-parallelism=" + std::to_string(c.parallelism));
  args.push_back(std::string("-refresh=") + BoolText(c.refresh));
  for (const auto& t : c.targets) args.push_back("-target=" + t);
  for (const auto& v : c.vars) {
    args.push_back("-var");
    args.push_back(v);
  }
  return args;
}

}  // namespace

base::Error Zarnith::DestroyCmd(const base::Context& ctx, std::span<const DestroyOption* const> opts, bool json) {
  DestroyConfig c;
  for (const DestroyOption* o : opts) o->ConfigureDestroy(c);
  auto [cmd, err] = BuildRunCmd(*this, ctx, BuildDestroyArgs(c), json, c.dir, c.reattachInfo);
  if (err) return err;
  return RunZarnithCmd(ctx, cmd);
}

base::Error Zarnith::DestroyOpts(const base::Context& ctx, std::span<const DestroyOption* const> opts) {
  return DestroyCmd(ctx, opts, false);
}

base::Error Zarnith::DestroyJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                                     std::span<const DestroyOption* const> opts) {
  // The gate comes before stdout_ is replaced, so a refused call leaves the earlier writer in
  // place.
  if (auto err = CheckGate(ctx, Gate::kDestroyJSON)) return err;
  stdout_ = std::move(w);
  return DestroyCmd(ctx, opts, true);
}

}  // namespace znexec
