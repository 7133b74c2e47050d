/*
 * Gates `untaint` on its own minimum version, checks the address, then leaves flags and run to the
 * function that taint also uses, passing this command's name.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Error Zarnith::UntaintOpts(const base::Context& ctx, std::string address,
                                 std::span<const UntaintOption* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kUntaint)) return err;
  if (auto err = CheckPositional("resource address", address)) return err;
  UntaintConfig c;
  for (const UntaintOption* o : opts) o->ConfigureUntaint(c);
  return TaintCmd(ctx, "untaint", c, std::move(address));
}

}  // namespace znexec
