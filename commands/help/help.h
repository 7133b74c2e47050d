// The program's general help.
#pragma once

#include <string>

#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"

namespace help {

// The general help for a table of top-level commands.
std::string Func(const cli::CommandTable& commands);

// The command list of the general help: prepare, execute, version, stacks,
// modules, in that order, names padded to `width`. A command whose factory
// fails is logged to `logger` and left out.
std::string ListCommands(const cli::CommandTable& commands, size_t width, const qvlog::LoggerPtr& logger);

}  // namespace help
