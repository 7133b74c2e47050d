// The pieces of a directory load: file selection, the current-language
// loader with its reading of provider requirements, and the legacy loader.
// Only the directory loader (load.h) and the tests use them.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "libs/ozm/v1/ast/ast.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/structure.h"
#include "libs/ozm/v2/traversal.h"
#include "libs/zarnith-config-inspect/znconfig/module.h"

namespace znconfig::internal {

// The configuration suffix of `name` (".zn", ".zn.json", ".zncomponent.ozm",
// ".znstack.ozm"), or "".
std::string FileExt(const std::string& name);
// Hidden files, backups ("~") and editor autosaves ("#...#").
bool IsIgnoredFile(const std::string& name);
// The paths of the directory's configuration files in listing order, the
// override files last.
std::pair<std::vector<std::string>, ozm::Diagnostics> DirFiles(FS& fs, const std::string& dir);

// The inspector's form of language diagnostics.
Diagnostics ConvertDiagnostics(const ozm::Diagnostics& diags);

// Every file of the directory read with the current language.
std::pair<Module, Diagnostics> LoadCurrent(FS& fs, const std::string& dir);
// One parsed file recorded into `mod`.
ozm::Diagnostics LoadModuleFromFile(const ozm::File& file, Module& mod);

std::pair<std::map<std::string, ProviderRequirement>, ozm::Diagnostics> DecodeRequiredProvidersBlock(
    const ozm::Block& block);
std::pair<std::vector<ProviderRef>, ozm::Diagnostics> DecodeConfigurationAliases(const std::string& name,
                                                                                 const ozm::ExprPtr& expr);
std::pair<ProviderRef, ozm::Diagnostics> ParseProviderRef(const ozm::Traversal& traversal);

// The directory read with the legacy language; it stops at the first
// problem, and the module is of no use when the diagnostics hold an error.
std::pair<Module, Diagnostics> LoadLegacy(FS& fs, const std::string& dir);
// Puts back the nesting that the legacy JSON form folds into extra keys,
// so that the item keeps `depth` keys.
void UnwrapJSONObjectKeys(const ozm1::ast::ObjectItemPtr& item, size_t depth);

}  // namespace znconfig::internal
