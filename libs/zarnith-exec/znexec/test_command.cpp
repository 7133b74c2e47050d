/*
 * Runs the tool's `test` with JSON output once its version gate has passed. The caller's writer
 * goes into the driver's `stdout_` before the command is built, not into the command's own
 * `stdout_writer`.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Error Zarnith::TestOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                              std::span<const TestOption* const> opts) {
  if (auto err = CheckGate(ctx, Gate::kTest)) return err;
  TestConfig c;
  for (const TestOption* o : opts) o->ConfigureTest(c);
  std::vector<std::string> args{"test", "-json"};
  if (!c.testsDirectory.empty()) args.push_back("-tests-directory=" + c.testsDirectory);
  stdout_ = std::move(w);
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
