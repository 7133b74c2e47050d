/*
 * Runs the tool's import command for one resource address and one identifier. Both are checked
 * before options are applied, then flags are written ahead of the two positional values.
 */
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

base::Error Zarnith::ImportOpts(const base::Context& ctx, std::string address, std::string id,
                                std::span<const ImportOption* const> opts) {
  if (auto err = CheckPositional("resource address", address)) return err;
  if (auto err = CheckPositional("import identifier", id)) return err;
  ImportConfig c;
  for (const ImportOption* o : opts) o->ConfigureImport(c);
  std::vector<std::string> args{"import", "-no-color", "-input=false"};
  if (!c.backup.empty()) args.push_back("-backup=" + c.backup);
  if (!c.config.empty()) args.push_back("-config=" + c.config);
  // The default "0s" is not empty, so this flag is written unless an option clears it.
  if (!c.lockTimeout.empty()) args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.state.empty()) args.push_back("-state=" + c.state);
  if (!c.stateOut.empty()) args.push_back("-state-out=" + c.stateOut);
  for (const auto& f : c.varFiles) args.push_back("-var-file=" + f);
  args.push_back(std::string("-lock=") + BoolText(c.lock));
  if (c.allowMissingConfig) args.push_back("-allow-missing-config");
  // The assignment is its own argument after "-var", unlike the joined "-name=value" flags.
  for (const auto& v : c.vars) {
    args.push_back("-var");
    args.push_back(v);
  }
  args.push_back(std::move(address));
  args.push_back(std::move(id));
  // The empty string keeps BuildRunCmd from appending a third positional value.
  auto [cmd, err] = BuildRunCmd(*this, ctx, std::move(args), false, "", c.reattachInfo);
  if (err) return err;
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
