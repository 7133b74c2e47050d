/*
 * Runs the output command in JSON mode and decodes what it prints into a map, after the options
 * have filled in one config.
 */
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

base::Result<std::map<std::string, OutputMeta>> Zarnith::OutputOpts(const base::Context& ctx,
                                                                    std::span<const OutputOption* const> opts) {
  OutputConfig c;
  for (const OutputOption* o : opts) o->ConfigureOutput(c);
  std::vector<std::string> args{"output", "-no-color", "-json"};
  // An empty state adds no flag, which leaves the choice to the tool.
  if (!c.state.empty()) args.push_back("-state=" + c.state);
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  std::map<std::string, OutputMeta> outputs;
  if (auto err = RunZarnithCmdJSON(ctx, cmd, base::Ref::To(outputs))) return err;
  return outputs;
}

}  // namespace znexec
