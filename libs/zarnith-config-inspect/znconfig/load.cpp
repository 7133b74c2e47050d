#include "libs/zarnith-config-inspect/znconfig/load.h"

#include "libs/zarnith-config-inspect/znconfig/loaders.h"

namespace znconfig {
namespace {

// Every resource's provider gets a requirement entry, empty when nothing
// declared one.
void AddImpliedRequirements(Module& mod) {
  for (const auto* resources : {&mod.ManagedResources, &mod.DataResources}) {
    for (const auto& [key, r] : *resources) mod.RequiredProviders.try_emplace(r.Provider.Name);
  }
}

}  // namespace

std::pair<Module, Diagnostics> LoadModule(const std::string& dir) { return LoadModuleFromFilesystem(OsFS(), dir); }

std::pair<Module, Diagnostics> LoadModuleFromFilesystem(FS& fs, const std::string& dir) {
  auto [mod, diags] = internal::LoadCurrent(fs, dir);
  if (diags.HasErrors()) {
    // The directory may be written for the legacy language; its reading
    // counts only when it found nothing wrong.
    auto [legacy, ldiags] = internal::LoadLegacy(fs, dir);
    if (!ldiags.HasErrors()) {
      mod = std::move(legacy);
      diags = std::move(ldiags);
    }
  }
  AddImpliedRequirements(mod);
  mod.Diags = diags;
  return {std::move(mod), std::move(diags)};
}

}  // namespace znconfig
