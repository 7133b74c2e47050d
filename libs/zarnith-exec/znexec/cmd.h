// One built run of the tool, before and after it runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/os/process.h"
#include "libs/zarnith-exec/znexec/zarnith.h"

namespace znexec {

struct ZarnithCmd {
  base::Command command;
  // The command's own capture of standard output (before the driver's copy).
  std::shared_ptr<Writer> stdout_writer;
  // Set after the run: the exit status, -1 when signalled or never started.
  int exit_code = -1;
};

// Keeps everything written to it.
class BufferWriter : public Writer {
 public:
  base::Error Write(std::string_view data) override {
    buf_.append(data);
    return {};
  }
  const std::string& String() const { return buf_; }

 private:
  std::string buf_;
};

// Hands each write to every writer in order; stops at the first failure.
// Absent writers are dropped; none left discards.
std::shared_ptr<Writer> MergeWriters(std::vector<std::shared_ptr<Writer>> writers);

}  // namespace znexec

namespace znexec {
// Command-line pieces plan and apply share; each fails on a gate the tool's
// version does not pass, leaving args partly extended.
base::Error AppendRefreshOnlyAndReplace(Zarnith& tf, const base::Context& ctx, bool refresh, bool refresh_only,
                                        const std::vector<std::string>& replace, std::vector<std::string>& args);
base::Error AppendTargetsVarsAndDeferral(Zarnith& tf, const base::Context& ctx, const std::vector<std::string>& targets,
                                         const std::vector<std::string>& vars, bool allow_deferral,
                                         std::vector<std::string>& args);

inline const char* BoolText(bool b) { return b ? "true" : "false"; }

// Refuses a caller's positional argument (an address, a name, a lock id, a
// path) that begins with "-": the tool would read it as a flag, and its
// command lines take no "--" to end the flags. `what` names the argument.
base::Error CheckPositional(std::string_view what, std::string_view value);

// The extra variables of a command with a reattach set (none without one).
base::Result<EnvMap> ReattachEnv(const std::optional<ReattachInfo>& info);

// The run of init, plan or apply from its built arguments: "-json" when
// asked, then the directory (or plan file) last, with the reattach variables.
base::Result<ZarnithCmd> BuildRunCmd(Zarnith& tf, const base::Context& ctx, std::vector<std::string> args, bool json,
                                     const std::string& dir_or_plan, const std::optional<ReattachInfo>& reattach);
}  // namespace znexec
