/*
 * Fetches the tool's function metadata as JSON and parses it into a typed result.
 */
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Result<znjson::MetadataFunctions> Zarnith::MetadataFunctions(const base::Context& ctx) {
  if (auto err = CheckGate(ctx, Gate::kMetadataFunctions)) return err;
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, {"metadata", "functions", "-json"});
  znjson::MetadataFunctions functions;
  // The callback fills functions by reference; a failed run or parse returns the error instead.
  if (auto err = RunZarnithCmdJSON(ctx, cmd, [&](std::string_view out) { return functions.UnmarshalJSON(out); })) {
    return err;
  }
  return functions;
}

}  // namespace znexec
