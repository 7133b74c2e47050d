#include "util/git/door.h"

#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "util/git/askpass.h"
#include "util/git/first_reads.h"
#include "util/git/watch.h"

namespace git {

namespace files = base::files;

namespace {

// The question git answers with where it has the repository.
constexpr const char* kWhere[] = {"rev-parse",        "--absolute-git-dir",    "--path-format=absolute",
                                  "--git-common-dir", "--is-inside-work-tree", "--show-prefix",
                                  "--show-toplevel"};

// What the door keeps for one repository (or one folder outside any).
struct Answer {
  base::Error err;
  bool in_repository = false;
  RepositoryDirs dirs;
  std::shared_ptr<const GitSettings> settings = std::make_shared<GitSettings>();
};

base::RunResult AskGit(const std::string& dir, std::vector<std::string> args) {
  base::Command cmd = GitChild(std::move(args));
  cmd.dir = dir;
  cmd.stderr_to = base::Output::Capture();
  cmd.stderr_to.max_capture = 64 * 1024;
  return RunAndWatch(cmd, GitAccess::kReads);
}

// Git's answer of where the repository of `dir` is, into `answer`. Git that
// cannot be run at all leaves the finder's answer (that failure is told
// where a run happens).
void AskWhere(const std::string& dir, const std::optional<RepositoryDirs>& found, Answer& answer) {
  if (found) {
    answer.in_repository = true;
    answer.dirs = *found;
  }
  base::RunResult r = AskGit(dir, {std::begin(kWhere), std::end(kWhere)});
  if (base::Is(r.err, ErrConfigRefused)) {
    answer.err = r.err;
    return;
  }
  if (!r.started || (r.err && !base::As<base::ExitError>(r.err))) return;
  std::vector<std::string> lines;
  for (auto line : base::Split(r.stdout_text, '\n')) lines.emplace_back(line);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (r.err) {
    const std::string words = GitsWords(r.stderr_text);
    if (OutsideAnyRepository(words)) {
      answer.in_repository = false;
      answer.dirs = {};
      return;
    }
    // All but the top answered: git names no work tree from there.
    if (lines.size() != 4 || words.find("must be run in a work tree") == std::string::npos) {
      answer.err = GitRefuses(r, "rev-parse");
      return;
    }
    lines.emplace_back();
  }
  // A path with a line break in it would make more lines: the finder's
  // answer stands then.
  if (lines.size() != 5) return;
  answer.in_repository = true;
  answer.dirs.git_dir = RealPath(lines[0]);
  answer.dirs.common_dir = RealPath(lines[1]);
  answer.dirs.work_root = lines[4].empty() ? "" : RealPath(lines[4]);
}

// The settings git applies from `dir`.
void AskSettings(const std::string& dir, Answer& answer) {
  base::RunResult r = AskGit(dir, {"config", "--list", "-z"});
  if (base::Is(r.err, ErrConfigRefused)) {
    answer.err = r.err;
    return;
  }
  if (!r.started || !r.err) {
    answer.settings = std::make_shared<GitSettings>(GitSettings::Parse(r.stdout_text));
    return;
  }
  if (base::As<base::ExitError>(r.err)) answer.err = GitRefuses(r, "config --list");
}

// Whether git can read what every command in the work tree reads: the
// index and HEAD's commit and tree. Git's comparison of the two fails on a
// damaged index or a missing object; its answer itself (a change or none)
// is of no interest here.
void AskReadable(const std::string& dir, Answer& answer) {
  // The comparison reads the repository's exclusions and the user's, which
  // would hold it up for ever if they never ended.
  std::string excludes = answer.settings->Path("core.excludesFile", answer.dirs.work_root);
  if (excludes.empty()) excludes = UserGitFile("ignore");
  for (const std::string& file : {files::Join(answer.dirs.common_dir, "info", "exclude"), excludes}) {
    if (file.empty()) continue;
    const std::string& top = answer.dirs.work_root;
    const std::string shown = files::Within(file, top) && file != top ? files::Rel(top, file).value : file;
    if (base::Error err = RefuseEndless(file, shown)) {
      answer.err = Refuse(err.Message(), err);
      return;
    }
  }
  // (A file-system monitor is not asked: the work tree is not looked at.)
  base::RunResult r = AskGit(dir, {"-c", "core.fsmonitor=false", "diff-index", "--cached", "--quiet",
                                   "--ignore-submodules=all", "HEAD", "--"});
  if (r.started && r.exit_code == 128 && r.stderr_text.find("bad revision 'HEAD'") != std::string::npos) {
    // No commit yet (HEAD names a branch yet to be born): the index alone.
    r = AskGit(
        dir, {"-c", "core.fsmonitor=false", "diff", "--cached", "--quiet", "--no-ext-diff", "--ignore-submodules=all"});
  }
  if (base::Is(r.err, ErrConfigRefused)) {
    answer.err = r.err;
    return;
  }
  if (!r.started || !r.err || (r.exit_code == 1 && base::TrimSpace(r.stderr_text).empty())) return;
  if (base::As<base::ExitError>(r.err)) answer.err = RepositoryRefusal(r, answer.dirs);
}

bool SameDirs(const std::optional<RepositoryDirs>& found, const RepositoryDirs& git) {
  return found && RealPath(found->git_dir) == git.git_dir && RealPath(found->common_dir) == git.common_dir &&
         (git.work_root.empty() || RealPath(found->work_root) == git.work_root);
}

struct Answers {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const Answer>> by_key;
};
Answers& Kept() {
  static auto* kept = new Answers;  // kept until the process ends
  return *kept;
}

// The answer for `dir`, made once for its repository.
std::shared_ptr<const Answer> AnswerFor(const std::string& dir) {
  const std::string from = dir.empty() ? "." : dir;
  Answers& kept = Kept();
  // Held while the answer is made: a second caller waits for it rather
  // than making it again.
  std::lock_guard<std::mutex> lock(kept.mu);
  const std::optional<RepositoryDirs> found = FindRepository(from);
  const std::string key = found ? "repository " + RealPath(found->git_dir) : "folder " + RealPath(from);
  if (auto it = kept.by_key.find(key); it != kept.by_key.end()) return it->second;
  auto answer = std::make_shared<Answer>();
  if (base::Error err = CheckFirstReads(found)) {
    answer->err = Refuse(err.Message(), err);
  } else {
    AskSettings(from, *answer);
    if (!answer->err) AskWhere(from, found, *answer);
    // Git has the repository elsewhere than the finder: what git reads
    // there is looked at before anything goes on.
    if (!answer->err && answer->in_repository && !SameDirs(found, answer->dirs)) {
      if (base::Error cerr = CheckFirstReads(answer->dirs)) answer->err = Refuse(cerr.Message(), cerr);
    }
    if (!answer->err && answer->in_repository && !answer->dirs.work_root.empty()) AskReadable(from, *answer);
  }
  kept.by_key.emplace(key, answer);
  if (answer->in_repository) kept.by_key.emplace("repository " + answer->dirs.git_dir, answer);
  return answer;
}

}  // namespace

// The one place the git program is named as a child's program.
namespace {

// Git's pass once the program has reserved git (Door::ReserveGit).
base::ProgramPass& GitPass() {
  static base::ProgramPass pass;
  return pass;
}

}  // namespace

base::Command GitChild(std::vector<std::string> args) {
  base::Command cmd;
  cmd.path = "git";
  cmd.pass = GitPass();
  cmd.args = std::move(args);
  cmd.stdout_to = base::Output::Capture();
  return cmd;
}

GitCommand::GitCommand(std::vector<std::string> git_args) : args(std::move(git_args)) {}

std::string GitCommand::String() const { return Child(GitAccess::kReads).String(); }

base::Command GitCommand::Child(GitAccess access) const {
  base::Command cmd = GitChild(args);
  cmd.env = env;
  cmd.dir = dir;
  cmd.stdin_text = stdin_text;
  cmd.stdout_to = stdout_to;
  cmd.stderr_to = stderr_to;
  cmd.merge_stderr = merge_stderr;
  // A run that writes may hold a lock (the index's, a ref's): cut short by
  // the stop's signal, git leaves it behind.
  cmd.finish_on_stop = access == GitAccess::kWrites;
  return cmd;
}

base::Error Door::Check(const std::string& dir) {
  // A run found waiting on a file that never ends refuses its folder
  // from then on.
  if (base::Error err = RefusedRun(dir)) return err;
  return AnswerFor(dir)->err;
}

base::Result<GitPlace> Door::Where(const std::string& dir) {
  if (base::Error err = RefusedRun(dir)) return err;
  const std::shared_ptr<const Answer> answer = AnswerFor(dir);
  if (answer->err) return answer->err;
  GitPlace place;
  place.settings = answer->settings;
  if (!answer->in_repository) return place;
  place.in_repository = true;
  place.dirs = answer->dirs;
  const std::string here = RealPath(dir.empty() ? "." : dir);
  const std::string& top = answer->dirs.work_root;
  place.in_work_tree = !top.empty() && files::Within(here, top) && !files::Within(here, answer->dirs.git_dir);
  if (place.in_work_tree && here != top) place.prefix = files::Rel(top, here).value + "/";
  return place;
}

base::RunResult Door::Run(const GitCommand& cmd, GitAccess access) {
  if (base::Error err = Check(cmd.dir)) {
    base::RunResult refused;
    refused.err = err;
    return refused;
  }
  base::Command child = cmd.Child(access);
  // Who answers the run's questions for a credential, and the channel to
  // the program's prompt where it does: open for the length of the run.
  std::unique_ptr<CredentialQuestions> questions;
  if (cmd.may_ask) {
    auto [place, perr] = Where(cmd.dir);
    questions = CredentialQuestions::For(&child, perr ? nullptr : place.settings.get());
  }
  return RunAndWatch(child, access);
}

base::Error Door::RefuseRun(const GitCommand& cmd, const base::RunResult& r) {
  if (base::Is(r.err, ErrConfigRefused)) return r.err;
  if (!r.started || !base::As<base::ExitError>(r.err)) return r.err;
  auto [place, perr] = Where(cmd.dir);
  if (perr) return perr;
  base::Error refusal = RepositoryRefusal(r, place.dirs);
  KeepRefusal(cmd.dir, refusal);
  return refusal;
}

void Door::PinRepositoryEnvironment() {
  const char* git_dir = std::getenv("GIT_DIR");
  if (git_dir == nullptr || *git_dir == '\0') return;
  std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
  if (!here) return;
  // A relative path is git's from the folder it runs in: named in full, it
  // is the same from every folder a later run goes from.
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0' || *v == '/') continue;
    ::setenv(name, (std::string(here.get()) + "/" + v).c_str(), 1);
  }
  if (std::getenv("GIT_WORK_TREE") != nullptr) return;
  // Git alone given its folder takes the folder it runs in for the top of
  // the work tree (unless the configuration names one): the top it takes
  // here is the top of every later run.
  auto [place, err] = Where(".");
  if (err || !place.in_repository || place.dirs.work_root.empty()) return;
  ::setenv("GIT_WORK_TREE", place.dirs.work_root.c_str(), 1);
}

void Door::ReserveGit() { GitPass() = base::ReserveProgram("git"); }

void Door::SetSlowNotice(std::function<void(std::string_view)> say, std::chrono::nanoseconds after) {
  SetNotice(std::move(say), after);
}

}  // namespace git
