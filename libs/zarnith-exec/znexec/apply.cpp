#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {
namespace {
const char* Bool(bool b) { return b ? "true" : "false"; }
}  // namespace

base::Error AppendRefreshOnlyAndReplace(Zarnith& tf, const base::Context& ctx, bool refresh, bool refresh_only,
                                        const std::vector<std::string>& replace, std::vector<std::string>& args);

base::Result<std::vector<std::string>> Zarnith::BuildApplyArgs(const base::Context& ctx, const ApplyConfig& c) {
  std::vector<std::string> args{"apply", "-no-color", "-auto-approve", "-input=false"};
  if (!c.backup.empty()) args.push_back("-backup=" + c.backup);
  if (!c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.state.empty()) args.push_back("-state=" + c.state);
  if (!c.stateOut.empty()) args.push_back("-state-out=" + c.stateOut);
  for (const auto& f : c.varFiles) args.push_back("-var-file=" + f);
  args.push_back(std::string("-lock=") + Bool(c.lock));
  args.push_back("-parallelism=" + std::to_string(c.parallelism));
  args.push_back(std::string("-refresh=") + Bool(c.refresh));
  if (auto err = AppendRefreshOnlyAndReplace(*this, ctx, c.refresh, c.refreshOnly, c.replaceAddrs, args)) {
    return {{}, err};
  }
  if (c.destroy) {
    if (auto err = CheckGate(ctx, Gate::kApplyDestroy)) return {{}, err};
    args.push_back("-destroy");
  }
  for (const auto& t : c.targets) args.push_back("-target=" + t);
  for (const auto& v : c.vars) {
    args.push_back("-var");
    args.push_back(v);
  }
  if (c.allowDeferral) {
    if (auto err = CheckGate(ctx, Gate::kAllowDeferral)) return {{}, err};
    args.push_back("-allow-deferral");
  }
  return {std::move(args), {}};
}

base::Error Zarnith::ApplyCmd(const base::Context& ctx, std::span<const ApplyOption* const> opts, bool json) {
  ApplyConfig c;
  for (const ApplyOption* o : opts) o->ConfigureApply(c);
  auto [args, err] = BuildApplyArgs(ctx, c);
  if (err) return err;
  if (json) args.push_back("-json");
  if (!c.dirOrPlan.empty()) args.push_back(c.dirOrPlan);
  auto [extra, eerr] = ReattachEnv(c.reattachInfo);
  if (eerr) return eerr;
  ZarnithCmd cmd = BuildZarnithCmd(ctx, &extra, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

base::Error Zarnith::ApplyOpts(const base::Context& ctx, std::span<const ApplyOption* const> opts) {
  return ApplyCmd(ctx, opts, false);
}

base::Error Zarnith::ApplyJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                                   std::span<const ApplyOption* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kApplyJSON)) return err;
  stdout_ = std::move(w);
  return ApplyCmd(ctx, opts, true);
}

}  // namespace znexec
