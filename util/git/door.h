// The one way into git: every run of the git program passes here, and is
// let through only once what git reads first (its configuration) has been
// looked at and git has said where the repository is and that it can read
// it. A FIFO there would hold git up for ever, and a configuration or an
// index git cannot read would make every git step fail for a reason other
// than the one it shows.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/os/process.h"
#include "util/git/answers.h"
#include "util/git/first_reads.h"
#include "util/git/refusal.h"

namespace git {

// Where git has a folder: git's own answer, asked in the door's check.
struct GitPlace {
  // Git names a repository there.
  bool in_repository = false;
  // Its git folder, common folder and work tree's top, each resolved; the
  // top "" when git names none there (a bare repository, or within the
  // git folder).
  RepositoryDirs dirs;
  // The folder lies in the work tree, `prefix` ("" at the top, else ending
  // in "/") from its top.
  bool in_work_tree = false;
  std::string prefix;
  // The settings git applies there.
  std::shared_ptr<const GitSettings> settings;
};

// Whether a git run changes the repository.
enum class GitAccess { kReads, kWrites };

// A run of the git program, which only the door runs (Door::Run): it has no
// program to name and is no base::Command outside the door, so that no run
// of git escapes the door's check, and whether it is let finish on a stop
// follows from its access, not from each caller's memory.
class GitCommand {
 public:
  // Git with `args`, standard output captured.
  explicit GitCommand(std::vector<std::string> args);

  // The arguments after "git".
  std::vector<std::string> args;
  // As in base::Command.
  std::optional<std::vector<std::string>> env;
  std::string dir;
  std::optional<std::string> stdin_text;
  base::Output stdout_to = base::Output::Capture();
  base::Output stderr_to;
  bool merge_stderr = false;
  // The run may reach the remote, where git or ssh can ask for a
  // credential: the door decides whether the program's own prompt answers
  // it (or a program of the user's), and opens the channel for the run.
  bool may_ask = false;

  // "git" and the arguments joined by blanks, for log lines.
  std::string String() const;

 private:
  friend class Door;
  // The child the door starts, let finish on a stop when it writes.
  base::Command Child(GitAccess access) const;
};

// How long a git run that only reads goes on before the notice.
inline constexpr std::chrono::seconds kSlowGitNotice{10};

class Door {
 public:
  // The check for git runs and repositories found from `dir`: the files git
  // opens first (CheckFirstReads), then git's own answer of where the
  // repository is (which, where it names one the files were not looked at
  // for, has them looked at too) and of the settings it applies, and, in a
  // work tree, that git can read its index and HEAD's commit.
  // A failure git states (a configuration or a repository it refuses) is
  // the refusal, in git's words; one outside any repository is none. Made
  // once a run for each repository (each folder outside any), its answer
  // kept: every later entry from there gets the same answer.
  static base::Error Check(const std::string& dir);

  // Git's answer for `dir`, once Check(dir) passed.
  static base::Result<GitPlace> Where(const std::string& dir);

  // Runs the git program as `cmd` says, once Check(cmd.dir) passed; the
  // refusal is the result's error then. A run that writes is let finish on
  // the program's stop (it may hold a lock in the repository); one that
  // only reads is passed the stop's signal. A run that only reads and goes
  // on longer than kSlowGitNotice gets a line that names it and how to stop
  // the run.
  static base::RunResult Run(const GitCommand& cmd, GitAccess access);

  // The failure `r` of the run `cmd`, where git states why it cannot work
  // in the repository (a damaged index, a missing object): the refusal in
  // git's words, with a remedy that keeps the repository, given by every
  // later check of the run for that folder.
  static base::Error RefuseRun(const GitCommand& cmd, const base::RunResult& r);

  // First thing in main, before any thread: a repository the environment
  // names (GIT_DIR, with GIT_WORK_TREE, GIT_INDEX_FILE, GIT_OBJECT_DIRECTORY
  // and GIT_COMMON_DIR) is named there in full, and with GIT_DIR alone the
  // work tree git takes from the program's folder is named too, so that
  // every git run, from whichever folder, works on the repository git
  // found from there.
  static void PinRepositoryEnvironment();

  // Next to PinRepositoryEnvironment, before any thread: reserves the git
  // program to the door (base::ReserveProgram), so that a base::Command
  // for git made anywhere else in the program fails before git starts.
  // Test programs that run git themselves do not call it.
  static void ReserveGit();

  // Where the line about a slow git run goes (the command's screen); none
  // set: standard error. `after` other than kSlowGitNotice is for tests.
  static void SetSlowNotice(std::function<void(std::string_view)> say, std::chrono::nanoseconds after = kSlowGitNotice);
};

}  // namespace git
