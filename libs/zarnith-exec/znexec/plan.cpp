/*
 * Turns plan options into a command line, runs it, and reports whether the plan contains changes.
 * PlanOpts and PlanJSONOpts both end in PlanCmd, which fills a PlanConfig from the options, has
 * BuildPlanArgs render it, then runs the command and interprets its exit status. The two free
 * helpers append to the caller's argument list and can stop halfway with an error, so the list is
 * usable only when they succeed.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {
// The options plan and apply share after "-refresh=".
base::Error AppendRefreshOnlyAndReplace(Zarnith& tf, const base::Context& ctx, bool refresh, bool refresh_only,
                                        const std::vector<std::string>& replace, std::vector<std::string>& args) {
  if (refresh_only) {
    if (auto err = tf.CheckGate(ctx, Gate::kRefreshOnly)) return err;
    // Refresh-only mode with refresh off contradicts itself, so it is rejected here before any
    // command is run.
    if (!refresh) return base::Error::New("you cannot use refresh=false in refresh-only planning mode");
    args.push_back("-refresh-only");
  }
  if (!replace.empty()) {
    // The gate is consulted only when there is something to replace, so callers who don't use the
    // option are not held to it.
    if (auto err = tf.CheckGate(ctx, Gate::kReplace)) return err;
    for (const auto& a : replace) args.push_back("-replace=" + a);
  }
  return {};
}

// The options plan and apply share at the end of their command lines.
base::Error AppendTargetsVarsAndDeferral(Zarnith& tf, const base::Context& ctx, const std::vector<std::string>& targets,
                                         const std::vector<std::string>& vars, bool allow_deferral,
                                         std::vector<std::string>& args) {
  for (const auto& t : targets) args.push_back("-target=" + t);
  for (const auto& v : vars) {
    // The flag and its value are separate arguments, so a value of a=1 yields "-var" then "a=1",
    // unlike the joined "-target=" form.
    args.push_back("-var");
    args.push_back(v);
  }
  if (allow_deferral) {
    if (auto err = tf.CheckGate(ctx, Gate::kAllowDeferral)) return err;
    args.push_back("-allow-deferral");
  }
  return {};
}

base::Result<std::vector<std::string>> Zarnith::BuildPlanArgs(const base::Context& ctx, const PlanConfig& c) {
  // PlanCmd depends on -detailed-exitcode to tell a plan with changes from an empty one, so the
  // two must change together.
  std::vector<std::string> args{"plan", "-no-color", "-input=false", "-detailed-exitcode"};
  if (!c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.out.empty()) args.push_back("-out=" + c.out);
  if (!c.state.empty()) args.push_back("-state=" + c.state);
  for (const auto& f : c.varFiles) args.push_back("-var-file=" + f);
  args.push_back(std::string("-lock=") + BoolText(c.lock));
  args.push_back("-parallelism=" + std::to_string(c.parallelism));
  // Always written, even for the default, so refresh-only mode produces "-refresh=true" followed
  // by "-refresh-only".
  args.push_back(std::string("-refresh=") + BoolText(c.refresh));
  if (auto err = AppendRefreshOnlyAndReplace(*this, ctx, c.refresh, c.refreshOnly, c.replaceAddrs, args)) {
    return err;
  }
  if (c.destroy) args.push_back("-destroy");
  if (auto err = AppendTargetsVarsAndDeferral(*this, ctx, c.targets, c.vars, c.allowDeferral, args)) {
    return err;
  }
  return args;
}

base::Result<bool> Zarnith::PlanCmd(const base::Context& ctx, std::span<const PlanOption* const> opts, bool json) {
  PlanConfig c;
  for (const PlanOption* o : opts) o->ConfigurePlan(c);
  auto [args, err] = BuildPlanArgs(ctx, c);
  if (err) return {false, err};
  auto [cmd, cerr] = BuildRunCmd(*this, ctx, std::move(args), json, c.dir, c.reattachInfo);
  if (cerr) return {false, cerr};
  base::Error rerr = RunZarnithCmd(ctx, cmd);
  // With -detailed-exitcode, status 2 means success with changes.
  if (rerr && cmd.exit_code == 2) return true;
  // Status 0 gives false with no error, meaning no changes; any other failure gives false with the
  // error, so callers must check the error before trusting the bool.
  return {false, rerr};
}

base::Result<bool> Zarnith::PlanOpts(const base::Context& ctx, std::span<const PlanOption* const> opts) {
  return PlanCmd(ctx, opts, false);
}

base::Result<bool> Zarnith::PlanJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                                         std::span<const PlanOption* const> opts) {
  // Checked before stdout_ is replaced, so a refused call leaves the current writer in place.
  if (auto err = CheckGate(ctx, Gate::kPlanJSON)) return {false, err};
  stdout_ = std::move(w);
  return PlanCmd(ctx, opts, true);
}

}  // namespace znexec
