// The inspector's entry points: a directory's module summary, read with the
// current language and, when that reports an error, with the legacy one.
#pragma once

#include <string>
#include <utility>

#include "libs/zarnith-config-inspect/znconfig/module.h"

namespace znconfig {

// LoadModuleFromFilesystem over the operating system's files.
std::pair<Module, Diagnostics> LoadModule(const std::string& dir);
// The module (always present) and its diagnostics, which the module's Diags
// field holds as well. The legacy result replaces the current one only when
// it is free of errors.
std::pair<Module, Diagnostics> LoadModuleFromFilesystem(FS& fs, const std::string& dir);

}  // namespace znconfig
