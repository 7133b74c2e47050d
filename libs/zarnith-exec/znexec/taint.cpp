/*
 * Runs the tool's `taint` command and holds the argument building that untaint shares. The version
 * gate comes first, then the address check, then the options, so a tool that is too old is
 * reported even when the address is bad as well.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

// Taint and untaint differ only in their name and gate.
base::Error Zarnith::TaintCmd(const base::Context& ctx, std::string_view name, const TaintConfig& c,
                              std::string address) {
  // `name` becomes the subcommand itself, so the caller must have passed that command's gate
  // already; nothing here checks it.
  std::vector<std::string> args{std::string(name), "-no-color"};
  if (!c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.state.empty()) args.push_back("-state=" + c.state);
  args.push_back(std::string("-lock=") + BoolText(c.lock));
  if (c.allowMissing) args.push_back("-allow-missing");
  args.push_back(std::move(address));
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

base::Error Zarnith::TaintOpts(const base::Context& ctx, std::string address,
                               std::span<const TaintOption* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kTaint)) return err;
  if (auto err = CheckPositional("resource address", address)) return err;
  TaintConfig c;
  for (const TaintOption* o : opts) o->ConfigureTaint(c);
  return TaintCmd(ctx, "taint", c, std::move(address));
}

}  // namespace znexec
