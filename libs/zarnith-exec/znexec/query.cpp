/*
 * Runs the query command in JSON mode and hands its messages to the caller's yield callback
 * instead of returning them as a result.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Error Zarnith::QueryJSONOpts(const base::Context& ctx, const std::function<bool(const NextMessage&)>& yield,
                                   std::span<const QueryOption* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kQueryJSON)) return err;
  QueryConfig c;
  for (const QueryOption* o : opts) o->ConfigureQuery(c);
  std::vector<std::string> args{"query", "-no-color"};
  if (!c.generateConfig.empty()) args.push_back("-generate-config-out=" + c.generateConfig);
  for (const auto& f : c.varFiles) args.push_back("-var-file=" + f);
  for (const auto& v : c.vars) {
    args.push_back("-var");
    args.push_back(v);
  }
  auto [cmd, err] = BuildRunCmd(*this, ctx, std::move(args), true, c.dir, c.reattachInfo);
  if (err) return err;
  // Nothing is taken back from this call, so the error this method returns covers only the gate
  // check and building the command.
  RunZarnithCmdJSONLog(ctx, cmd, yield);
  return {};
}

}  // namespace znexec
