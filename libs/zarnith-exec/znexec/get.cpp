/*
 * Runs the tool's get command. Options fill a fresh GetCmdConfig, and BoolText always writes the
 * update setting, so the default gives "-update=false".
 */
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

base::Error Zarnith::GetOpts(const base::Context& ctx, std::span<const GetCmdOption* const> opts) {
  GetCmdConfig c;
  for (const GetCmdOption* o : opts) o->ConfigureGet(c);
  std::vector<std::string> args{"get", "-no-color", std::string("-update=") + BoolText(c.update)};
  // The directory is positional and follows the flags.
  if (!c.dir.empty()) args.push_back(c.dir);
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
