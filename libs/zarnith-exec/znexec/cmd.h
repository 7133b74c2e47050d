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
  // When not 0, standard output lines longer than this reach the writers in
  // pieces (see base::Output::max_line).
  size_t stdout_max_line = 0;
  // Set after the run: the exit status, -1 when signalled or never started.
  int exit_code = -1;
};

// Keeps the start and the end of a text that may grow without bound, and
// counts what lies between.
class HeadTailBuffer {
 public:
  HeadTailBuffer(size_t head, size_t tail) : head_max_(head), tail_max_(tail) {}
  void Append(std::string_view data);
  // The whole text when nothing was cut; otherwise its start, a line saying
  // how many bytes were cut, and its end.
  std::string String() const;

 private:
  size_t head_max_, tail_max_;
  size_t total_ = 0;
  std::string head_, tail_;
};

// How much of the tool's standard error a run keeps for its error.
inline constexpr size_t kStderrKeepHead = 256 * 1024;
inline constexpr size_t kStderrKeepTail = 256 * 1024;

// How much of the tool's standard output a capture keeps: far beyond any
// answer the tool gives (a large state or schema included); more fails the
// run rather than fill the memory.
inline constexpr size_t kStdoutKeepMax = 64 << 20;

// Keeps everything written to it, up to `limit` bytes: a write beyond fails
// (base::ErrOutputTooLarge), and so does the run it captures.
class BufferWriter : public Writer {
 public:
  explicit BufferWriter(size_t limit = kStdoutKeepMax) : limit_(limit) {}
  base::Result<size_t> Write(std::string_view data) override;
  const std::string& String() const { return buf_; }

 private:
  size_t limit_;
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
