// The local modules that modules call: what a copy of a module must bring
// along so that the relative sources inside it still resolve.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/zarnith-config-inspect/znconfig/module.h"

namespace helper {

// The module summary of one directory (the configuration inspector).
using ModuleInspector = std::function<base::Result<std::shared_ptr<znconfig::Module>>(const std::string& dir)>;

// Whether a module source is a path on this machine ("./", "../" or "/")
// rather than a registry or remote address. Every step that copies or
// checks local modules asks this one question.
bool IsLocalModuleSource(const std::string& source);

// What a refusal of FollowLocalModuleCalls for a call that leaves the
// working directory wraps (found with Is): the user moves the module. A
// module that cannot be read fails without it: its configuration needs
// mending instead.
extern const base::Error ErrCallLeavesWorkingDir;

// Follows the local module calls of the modules in `dirs` (directories
// relative to the working directory `wd`, which is absolute), and of the
// modules those call, to the end. The result: every module directory
// reached that is not in `dirs`, relative to `wd` and clean, each once, in
// the order found (the calls of one module in name order). The working
// directory itself is neither followed nor listed: it is the root that is
// being copied. Calls whose sources leave the working directory are
// refused, all of them in one error, each named with the file and line
// that hold it; without such a call, the first module that the inspector
// cannot read is refused.
base::Result<std::vector<std::string>> FollowLocalModuleCalls(const ModuleInspector& inspect, const std::string& wd,
                                                              const std::vector<std::string>& dirs);

}  // namespace helper
