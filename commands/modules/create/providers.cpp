// The step that looks, before anything is written, for the root's provider
// blocks that refer to more than its input variables. The new root gets
// each provider block as written, beside only the variables and the call of
// the child module, so such a block refers to names the new root does not
// have: the tool refuses it one command later.
#include "commands/modules/create/create.h"
#include "libs/base/core/format.h"

namespace modcreate {

std::string ProviderBlocksWarning(const std::vector<helper::ProviderBlockReferences>& blocks) {
  if (blocks.empty()) return "";
  return base::Sprintf(
      "We have found the following provider blocks that refer to names other than input variables; they are copied "
      "as written into %s/providers.zn, where only the input variables are declared and providers must be configured "
      "through them:\n%s\nConfigure each of these providers through input variables only (for example region = "
      "var.region) and run zn-migrate modules create again, or mend %s/providers.zn after the run.",
      kModularizedConfigDir, helper::ListProviderBlocks(blocks), kModularizedConfigDir);
}

base::Error ProviderBlocksChecker::Work(createModContext& c) {
  std::vector<helper::ProviderBlockReferences> found;
  for (const auto& name : c.znFiles) {
    auto [src, err] = s_.fileUtil->ReadFile(name);
    if (err) continue;  // the writer reports a file it cannot read
    auto blocks = helper::FindProviderBlocksBeyondVariables(src, name);
    found.insert(found.end(), blocks.begin(), blocks.end());
  }
  if (const std::string text = ProviderBlocksWarning(found); !text.empty()) {
    c.Report().Warn(text);
  }
  return {};
}

}  // namespace modcreate
