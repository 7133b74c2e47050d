// The one way into git: every run of the git program and every open of a
// repository by the git library passes here, and is let through only once
// what git reads first (its configuration) has been looked at. A FIFO there
// would hold git up for ever, and a configuration git cannot read would
// make every git step fail for a reason other than the one it shows.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"
#include "libs/base/os/process.h"
#include "util/git/git_util.h"

namespace git {

// Matched (base::Is) by every refusal of the door: a configuration file git
// would wait on for ever (which also wraps base::files::ErrNotRegular), or
// one git cannot read, in git's own words.
extern const base::Error ErrConfigRefused;

// Whether a git run changes the repository.
enum class GitAccess { kReads, kWrites };

// How long a git run that only reads goes on before the notice.
inline constexpr std::chrono::seconds kSlowGitNotice{10};

class Door {
 public:
  // The configuration check for git runs and repositories found from `dir`:
  // the files git and the library open first (CheckConfigFiles), then git's
  // own reading of its configuration. Made once a run for each directory,
  // its answer kept: every later entry from there gets the same answer.
  static base::Error Check(const std::string& dir);

  // Opens the repository that holds `path` (also searching its parents when
  // `search_parents`) with the git library, once Check(path) passed.
  static base::Result<Repository> Open(const std::string& path, bool search_parents);

  // Runs the git program as `cmd` says (`cmd.path` is "git"), once
  // Check(cmd.dir) passed; the refusal is the result's error then. A run
  // that only reads and goes on longer than kSlowGitNotice gets a line that
  // names it and how to stop the run.
  static base::RunResult Run(const base::Command& cmd, GitAccess access);

  // Where the line about a slow git run goes (the command's screen); none
  // set: standard error. `after` other than kSlowGitNotice is for tests.
  static void SetSlowNotice(std::function<void(std::string_view)> say, std::chrono::nanoseconds after = kSlowGitNotice);
};

// The command that runs git with `args`, standard output captured.
base::Command GitCommand(std::vector<std::string> args);

// Git's messages on standard error as one line: each message without its
// "fatal: ", "error: " or "warning: " mark, a message's continued lines
// joined to it, messages told twice given once, git's hints left out.
std::string GitsWords(std::string_view stderr_text);

// What the user can do about a refusal of the door.
std::string RefusalRemedy(const base::Error& err);
// What of git's a refusal of the door says git cannot read: "its
// configuration" when git itself said so, else "the files it reads first"
// (a FIFO may be the repository's HEAD or index as well as a configuration
// file).
std::string RefusedReading(const base::Error& err);
// What a refusal of the door tells, to go before it: "Git cannot read"
// and RefusedReading, or, for a configuration file too large to look
// into (which git reads), that the program cannot check it.
std::string RefusalHeading(const base::Error& err);

}  // namespace git
