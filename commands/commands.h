// The program's command table.
#pragma once

#include <memory>

#include "libs/cli/cli.h"
#include "util/ui/ui.h"

namespace commands {

// The two terminal interfaces the commands share: a plain one over the
// standard streams, and a coloured one around it.
struct SharedUis {
  std::shared_ptr<ui::BasicUi> Plain;
  std::shared_ptr<ui::ColoredUi> Colored;
};
SharedUis MakeSharedUis();

// The ten command names and their factories; `version` gets the plain
// interface, every other command the coloured one.
cli::CommandTable Commands(const SharedUis& uis);

}  // namespace commands
