#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Result<znjson::ValidateOutput> Zarnith::Validate(const base::Context& ctx) {
  if (auto err = CheckGate(ctx, Gate::kValidateJSON)) return err;
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, {"validate", "-no-color", "-json"});
  auto out = std::make_shared<BufferWriter>();
  cmd.stdout_writer = out;
  base::Error rerr = RunZarnithCmd(ctx, cmd);
  // Status 1 is the tool's answer for an invalid configuration, which still
  // prints its diagnostics.
  if (rerr && cmd.exit_code != 1) return rerr;
  znjson::ValidateOutput result;
  if (auto derr = result.UnmarshalJSON(out->String())) return rerr ? rerr : derr;
  return result;
}

}  // namespace znexec
