// A program the benchmarks run to set up or to compare against (git, a
// shell), its output captured and kept out of the figures.
#pragma once

#include <string>
#include <vector>

#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"

namespace bench {

// Whether `program` ran to success in `dir`; its standard output in `out`
// when given.
inline bool Run(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                std::string* out = nullptr) {
  base::Command cmd;
  cmd.path = program;
  cmd.args = args;
  cmd.dir = dir;
  cmd.stdout_to = base::Output::Capture();
  cmd.stderr_to = base::Output::Capture();
  auto r = base::RunCommand(base::Background(), cmd);
  if (out != nullptr) *out = r.stdout_text;
  return !r.err;
}

inline bool Git(const std::string& dir, const std::vector<std::string>& args, std::string* out = nullptr) {
  return Run(dir, "git", args, out);
}

}  // namespace bench
