/*
 * Fetches the provider schemas as JSON and lets the schema object parse the output itself through
 * a callback; failures return no schemas.
 */
#include "libs/zarnith-exec/znexec/cmd.h"

namespace znexec {

base::Result<znjson::ProviderSchemas> Zarnith::ProvidersSchema(const base::Context& ctx) {
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, {"providers", "schema", "-json", "-no-color"});
  znjson::ProviderSchemas schemas;
  if (auto err = RunZarnithCmdJSON(ctx, cmd, [&](std::string_view out) { return schemas.UnmarshalJSON(out); })) {
    return err;
  }
  return schemas;
}

}  // namespace znexec
