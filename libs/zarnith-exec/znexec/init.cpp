/*
 * Builds and runs the tool's init command, and holds two helpers that other commands use as well.
 * InitCmd gates and applies the options, BuildInitArgs turns the settings into flags, and
 * BuildRunCmd adds the trailing arguments and the reattach environment.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {
namespace {

// Tests the option's type, not its value, so Lock(true) counts even though it equals the default.
bool IsLegacyInitOption(const InitOption* o) {
  return dynamic_cast<const LockOption*>(o) || dynamic_cast<const LockTimeoutOption*>(o) ||
         dynamic_cast<const GetPluginsOption*>(o) || dynamic_cast<const VerifyPluginsOption*>(o);
}

}  // namespace

// Without info the map stays empty. An info that is present but holds no providers is still
// encoded and set.
base::Result<EnvMap> ReattachEnv(const std::optional<ReattachInfo>& info) {
  EnvMap extra;
  if (!info) return extra;
  auto [text, err] = EncodeReattachInfo(*info);
  if (err) return err;
  extra["ZN_REATTACH_PROVIDERS"] = std::move(text);
  return extra;
}

// Appends "-json" before the directory or plan, so the positional value stays last. An encoding
// error returns before any command is built.
base::Result<ZarnithCmd> BuildRunCmd(Zarnith& tf, const base::Context& ctx, std::vector<std::string> args, bool json,
                                     const std::string& dir_or_plan, const std::optional<ReattachInfo>& reattach) {
  if (json) args.push_back("-json");
  if (!dir_or_plan.empty()) args.push_back(dir_or_plan);
  auto [extra, err] = ReattachEnv(reattach);
  if (err) return err;
  return tf.BuildZarnithCmd(ctx, &extra, std::move(args));
}

base::Result<std::vector<std::string>> Zarnith::BuildInitArgs(const base::Context& ctx, const InitConfig& c) {
  std::vector<std::string> args{"init", "-no-color", "-input=false"};
  if (!c.fromModule.empty()) args.push_back("-from-module=" + c.fromModule);
  // Options that newer tools refuse are only written for older ones; when
  // the version is unknown they are left out.
  const bool legacy = LegacyBefore015(ctx);
  if (legacy && !c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  args.push_back(std::string("-backend=") + BoolText(c.backend));
  args.push_back(std::string("-get=") + BoolText(c.get));
  args.push_back(std::string("-upgrade=") + BoolText(c.upgrade));
  if (legacy) {
    args.push_back(std::string("-lock=") + BoolText(c.lock));
    args.push_back(std::string("-get-plugins=") + BoolText(c.getPlugins));
    args.push_back(std::string("-verify-plugins=") + BoolText(c.verifyPlugins));
  }
  if (c.forceCopy) args.push_back("-force-copy");
  if (c.reconfigure) args.push_back("-reconfigure");
  for (const auto& b : c.backendConfig) args.push_back("-backend-config=" + b);
  for (const auto& p : c.pluginDir) args.push_back("-plugin-dir=" + p);
  return args;
}

base::Error Zarnith::InitCmd(const base::Context& ctx, std::span<const InitOption* const> opts, bool json) {
  InitConfig c;
  for (const InitOption* o : opts) {
    if (IsLegacyInitOption(o)) {
      // An option passed explicitly fails here, while BuildInitArgs silently leaves out mere
      // defaults.
      if (auto err = CheckGate(ctx, Gate::kInitLegacyOptions)) return err;
    }
    o->ConfigureInit(c);
  }
  auto [args, err] = BuildInitArgs(ctx, c);
  if (err) return err;
  auto [cmd, cerr] = BuildRunCmd(*this, ctx, std::move(args), json, c.dir, c.reattachInfo);
  if (cerr) return cerr;
  return RunZarnithCmd(ctx, cmd);
}

base::Error Zarnith::InitOpts(const base::Context& ctx, std::span<const InitOption* const> opts) {
  return InitCmd(ctx, opts, false);
}

base::Error Zarnith::InitJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                                  std::span<const InitOption* const> opts) {
  // Checked before stdout_ is replaced, so a refused call leaves the current writer in place.
  if (auto err = CheckGate(ctx, Gate::kInitJSON)) return err;
  stdout_ = std::move(w);
  return InitCmd(ctx, opts, true);
}

}  // namespace znexec
